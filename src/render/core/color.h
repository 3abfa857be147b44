#pragma once

#include <cstdint>

namespace pyra::render {

// An RGBA colour, one byte a channel.
struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

// The colours the report pages share.
inline constexpr Color colorBlack{0x00, 0x00, 0x00, 0xff};
inline constexpr Color colorBlue{0x00, 0x00, 0xff, 0xff};
inline constexpr Color colorOrange{0xff, 0xa5, 0x00, 0xff};
inline constexpr Color colorRed{0xff, 0x00, 0x00, 0xff};
inline constexpr Color colorTransparent{0x00, 0x00, 0x00, 0x00};

}  // namespace pyra::render
