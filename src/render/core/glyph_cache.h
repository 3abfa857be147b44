#pragma once

// Cairo 1.16 keeps the glyphs of all fonts in one cache of 512 pages for the process. Once it
// is full, adding a page drops a random page of another font, and takes that font's lock
// while it holds the cache's; a thread that has just taken that font's lock and then needs a
// page of the cache waits for it, and the two wait for each other for good (see fonts.h).
// The cache drops nothing while a font that added a page to it is still being measured.
// HoldGlyphCache keeps one such measurement open for the life of the process, on a thread of
// its own that waits inside it: from then on the cache never drops a page, and no thread takes
// a font's lock under the cache's. What the pages hold then grows with the glyphs the reports
// draw, kept as the fonts that own them already are.

#include "base/result.h"

namespace pyra::render {

// The threads HoldGlyphCache makes, for the life of the process.
inline constexpr unsigned kGlyphCacheThreads = 1;

// Starts the holding thread and waits until it holds the cache; once per process, later calls
// answer the first one's result. Fails when the thread cannot be made or does not get there.
Status HoldGlyphCache();

}  // namespace pyra::render
