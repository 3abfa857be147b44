#pragma once

// The most characters of each text sent with a visit that a report page shows. A longer
// text is cut with "…" (ShownText) before it is measured, so that a field of any length
// costs the page no more than one that fills its box; the stored visit keeps the text as
// sent. Each limit is well beyond what its box shows at its smallest size, so a text that
// fits its box is never cut by it.

#include <cstddef>

namespace pyra::render {

// The patient band's identifier (then fitted to its 50 mm at 8 pt at the least).
inline constexpr size_t kShownIdentifierCharacters = 256;
// An ethnicity printed as sent (one the catalogue does not name), and a unit sent with the
// patient or the verification's conditions; in the patient band then cut to the lines and
// the width the band holds (kBandValueLines, k...ShownWidth).
inline constexpr size_t kShownEthnicityCharacters = 64;
inline constexpr size_t kShownUnitCharacters = 32;
// The device's serial, in the footer's legend and the verification report's body.
inline constexpr size_t kShownSerialCharacters = 64;

// The lines of a column value that fit between the patient band's labels and its bottom
// edge: the ethnicity box is 16 mm tall, but below 10 mm it would cross the band's rule.
inline constexpr int kBandValueLines = 2;
// How wide a line of a column value may run over its 20 mm box, centred on it (mm): the
// height's up to the age and weight values beside it, the ethnicity's up to the band's
// right edge.
inline constexpr double kHeightShownWidth = 30;
inline constexpr double kEthnicityShownWidth = 36;

}  // namespace pyra::render
