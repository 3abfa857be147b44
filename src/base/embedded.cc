/*
 * Finds files in a table linked into the program under C names. Both functions scan it from the
 * start and need no order in it; what they return are views of the table's own memory, not copies.
 */
#include "base/embedded.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

struct EmbeddedEntry {
  const char* name;
  const char* data;
  uint64_t size;
};

}  // namespace

extern "C" const EmbeddedEntry pyra_embedded_table[];
extern "C" const uint64_t pyra_embedded_count;

namespace pyra {

std::optional<std::string_view> EmbeddedFile(std::string_view name) {
  for (uint64_t i = 0; i < pyra_embedded_count; ++i) {
    if (name == pyra_embedded_table[i].name) {
      return std::string_view(pyra_embedded_table[i].data, pyra_embedded_table[i].size);
    }
  }
  return std::nullopt;
}

std::vector<std::string_view> EmbeddedFiles(std::string_view folder) {
  std::string prefix(folder);
  // The slash keeps "calibdata" from matching a name such as "calibdata2/x"; an empty folder stays
  // an empty prefix, which matches every name.
  if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
  std::vector<std::string_view> out;
  for (uint64_t i = 0; i < pyra_embedded_count; ++i) {
    std::string_view n = pyra_embedded_table[i].name;
    if (n.substr(0, prefix.size()) == prefix) out.push_back(n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace pyra
