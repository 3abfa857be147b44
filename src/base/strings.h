/*
 * Small ASCII helpers for comparing, lower-casing and splitting text; arguments are only viewed,
 * while results own their memory.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pyra {

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string ToLower(std::string_view s);
std::vector<std::string> Split(std::string_view s, char sep);
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);

}  // namespace pyra
