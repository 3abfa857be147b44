#pragma once

// Cairo 1.16 keeps the glyphs of all fonts in one cache of 512 pages for the process. Once it
// is full, adding a page drops a random page of another font, and takes that font's lock
// while it holds the cache's; a thread that has just taken that font's lock and then needs a
// page of the cache waits for it, and the two wait for each other for good (see fonts.h).
// The cache drops nothing while a font that added a page to it is still being measured.
// HoldGlyphCache keeps one such measurement open, on a thread of its own that waits inside
// it: while it is held, the cache drops no page and no thread takes a font's lock under the
// cache's. What the pages hold then grows with the glyphs the reports draw. So after
// kReportsPerRelease reports (ReportScope) that brought new fonts, or ten times as many that
// did not, once no report is being printed and before the next one starts, the measurement
// ends, the cache drops what it holds beyond its 512 pages, and a new measurement holds it
// again: with no other thread inside cairo then, the lock order cannot turn. A release waits
// for the reports in progress only so long (kDrainWait); one that does not end, stopped in a
// debugger for instance, leaves the cache held, and every other report goes on.

#include <chrono>
#include <cstdint>

#include "base/result.h"

namespace pyra::render {

// The threads HoldGlyphCache makes, for the life of the process.
inline constexpr unsigned kGlyphCacheThreads = 1;

inline constexpr uint64_t kReportsPerRelease = 500;
// How long a release keeps new reports waiting for those in progress to end. When they do
// not, it gives up and lets the waiting reports in; no release is tried again before every
// report that was drawing then has ended, so a report that never ends delays the others once.
inline constexpr std::chrono::nanoseconds kDrainWait = std::chrono::milliseconds(500);

// Starts the holding thread and waits until it holds the cache; once per process, later calls
// answer the first one's result. Fails when the thread cannot be made or does not get there.
const Status& HoldGlyphCache();

// Held by a report's printer for as long as it draws text (a report at a time per thread).
// Waits while the cache is being released (at most kDrainWait and the release itself); the
// report that ends an interval releases it.
class ReportScope {
 public:
  ReportScope();
  ~ReportScope();
  ReportScope(const ReportScope&) = delete;
  ReportScope& operator=(const ReportScope&) = delete;

 private:
  bool owner_ = false;  // the thread's outermost scope
  uint64_t place_ = 0;  // in the order the reports came in
};

// How many times the cache has been released and held again (for tests).
uint64_t GlyphCacheReleases();

// What the gate has done so far (for tests and benchmarks): the releases, those given up
// because reports did not end in time, and the longest a report waited to start.
struct GlyphCacheGate {
  uint64_t releases = 0;
  uint64_t given_up = 0;
  std::chrono::nanoseconds longest_wait{0};
};
GlyphCacheGate GlyphCacheGateFigures();
// Gives releases `drain` to wait for the reports in progress (for tests; 0 restores
// kDrainWait).
void SetReleaseDrainForTests(std::chrono::nanoseconds drain);
// Releases the cache every `reports` reports from now on, new fonts or not (for tests; 0
// restores the default).
void SetReportsPerReleaseForTests(uint64_t reports);

}  // namespace pyra::render
