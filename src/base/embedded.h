#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace pyra {

// Files under data/ compiled into the binary, named by their path below data/
// ("gli2012/gli2012_male_FEV1.json"). Each file's bytes are followed by a NUL.
std::optional<std::string_view> EmbeddedFile(std::string_view name);
// Names of embedded files below a folder ("calibdata"), sorted by name.
std::vector<std::string_view> EmbeddedFiles(std::string_view folder);

}  // namespace pyra
