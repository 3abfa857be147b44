#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pyra::json {

// Where in a document a reader or writer is: a chain of stack frames, built into text only
// when an error names the place ("measurement.vub.ble.raw[3].data").
struct Path {
  const Path* parent = nullptr;
  std::string_view key;  // empty for an index step
  int64_t index = -1;

  Path Child(std::string_view k) const { return Path{this, k, -1}; }
  Path At(int64_t i) const { return Path{this, {}, i}; }
  std::string ToString() const;
};

}  // namespace pyra::json
