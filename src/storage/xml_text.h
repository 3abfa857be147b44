#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pyra::storage {

// The texts of the elements named tag in the small XML answers of an object store (error
// records, listings), in document order, with the character references decoded. Elements
// are matched by name at any depth; an element <tag/> gives an empty text.
std::vector<std::string> XmlTexts(std::string_view xml, std::string_view tag);
// The first of them, or an empty text.
std::string XmlText(std::string_view xml, std::string_view tag);

}  // namespace pyra::storage
