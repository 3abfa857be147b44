#pragma once

// A visit id in the cases earlier versions may have stored it under.

#include <string>

namespace pyra::visit::testing {

enum Form { kLower, kUpper, kMixed, kOtherMixed };

// The UUID `lower` with its letters in the case of `form`.
inline std::string named(const std::string& lower, Form form) {
  std::string id = lower;
  int letter = 0;
  for (char& c : id) {
    if (c < 'a' || c > 'f') continue;
    const bool up = form == kUpper || (form == kMixed && letter % 2 == 0) ||
                    (form == kOtherMixed && letter % 3 == 1);
    if (up) c = static_cast<char>(c - 'a' + 'A');
    ++letter;
  }
  return id;
}

}  // namespace pyra::visit::testing
