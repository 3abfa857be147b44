#include "render/core/glyph_cache.h"

#include <cairo.h>
#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "logging/log.h"
#include "render/core/fonts.h"

namespace pyra::render {

namespace {

constexpr auto kHoldTimeout = std::chrono::seconds(30);
constexpr uint64_t kQuietIntervals = 10;

// The holding thread's state. Made once and never freed: the thread outlives every static
// object, waiting on these.
struct holder {
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t holds = 0;    // measurements the thread has entered
  bool release = false;  // the one it is in is asked to end
};
holder& holding() {
  static holder* h = new holder;
  return *h;
}

// The reports that draw now, and whether the cache is being released.
struct gate {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<uint64_t> active;  // the reports drawing now, by the order they came in
  uint64_t next = 0;          // the next report's place in that order
  bool releasing = false;
  // After a release that gave up: the last report that was drawing then. No release is tried
  // again before it and every report before it have ended.
  std::optional<uint64_t> wait_for;
  bool held = true;       // false once a release did not see the cache held again
  uint64_t reports = 0;   // since the last release
  size_t kept_fonts = 0;  // at the last release
  std::atomic<uint64_t> per_release{kReportsPerRelease};
  std::atomic<bool> every_interval{false};  // whether or not new fonts came
  std::atomic<uint64_t> releases{0};
  std::atomic<uint64_t> given_up{0};
  std::atomic<int64_t> longest_wait_ns{0};
  std::atomic<int64_t> drain_ns{kDrainWait.count()};
};
gate& reportGate() {
  static gate* g = new gate;
  return *g;
}

// Draws the holding font's one glyph: cairo calls it while it measures that glyph, with the
// glyph's new page holding the cache. It says so and waits to be released.
cairo_status_t holdInsideMeasurement(cairo_scaled_font_t*, unsigned long, cairo_t*,
                                     cairo_text_extents_t*) {
  holder& h = holding();
  std::unique_lock<std::mutex> lock(h.mutex);
  ++h.holds;
  h.changed.notify_all();
  h.changed.wait(lock, [&] { return h.release; });
  h.release = false;
  return CAIRO_STATUS_SUCCESS;  // cairo ends the measurement and drops pages beyond its size
}

// One measurement, returning once released. Not inlined, so that a stack unwound from cairo,
// which keeps no frame pointers, reaches holdingThread, which sanitizer reports then name
// (scripts/tsan.supp).
[[gnu::noinline]] void measureHolding(cairo_scaled_font_t* font) {
  const cairo_glyph_t glyph{0, 0, 0};
  cairo_text_extents_t extents;
  cairo_scaled_font_glyph_extents(font, &glyph, 1, &extents);
  asm volatile("");  // not a tail call
}

// Each measurement is of a new font, whose first glyph needs a page of its own: the page that
// holds the cache. The fonts stay referenced, as every font that has drawn does.
[[gnu::noinline]] void holdingThread(cairo_font_face_t* face) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  cairo_font_options_t* options = cairo_font_options_create();
  for (double size = 1;; ++size) {
    cairo_matrix_t scale, identity;
    cairo_matrix_init_scale(&scale, size, size);
    cairo_matrix_init_identity(&identity);
    measureHolding(cairo_scaled_font_create(face, &scale, &identity, options));
  }
}

Status hold() {
  cairo_font_face_t* face = cairo_user_font_face_create();
  cairo_user_font_face_set_render_glyph_func(face, holdInsideMeasurement);
  if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
    return Error(fmt::format("the font that holds the glyph cache could not be made: {}",
                             cairo_status_to_string(cairo_font_face_status(face))));
  }
  try {
    std::thread(holdingThread, face).detach();
  } catch (const std::system_error& e) {
    return Error(
        fmt::format("cannot create the thread that holds the glyph cache: {}", e.code().message()));
  }
  holder& h = holding();
  std::unique_lock<std::mutex> lock(h.mutex);
  if (!h.changed.wait_for(lock, kHoldTimeout, [&] { return h.holds > 0; })) {
    return Error("the glyph cache could not be held: its thread did not get there");
  }
  return Status();
}

bool& insideReport() {
  thread_local bool inside = false;  // an outer scope of this thread has entered
  return inside;
}

// Lets no report start and waits a bounded time for the reports in progress to end; then ends
// the measurement that holds the cache and waits until the next one holds it. When they do
// not end in time the gate opens again and the cache stays as it is: a report that never ends
// costs the reports that waited for it once, not at every interval.
void releaseAndHoldAgain() {
  gate& g = reportGate();
  {
    std::unique_lock<std::mutex> lock(g.mutex);
    const auto drain = std::chrono::nanoseconds(g.drain_ns.load());
    if (!g.changed.wait_for(lock, drain, [&] { return g.active.empty(); })) {
      g.wait_for = *g.active.rbegin();
      g.releasing = false;
      ++g.given_up;
      g.changed.notify_all();
      lock.unlock();
      logging::Warning("PrintMeasurementReport.GlyphCache",
                       "the glyph cache was not released: a report did not end in time");
      return;
    }
  }
  holder& h = holding();
  bool held = true;
  {
    std::unique_lock<std::mutex> lock(h.mutex);
    if (h.holds > 0) {
      const uint64_t before = h.holds;
      h.release = true;
      h.changed.notify_all();
      // Cairo drops the pages beyond its size before the thread measures again, with every
      // report kept out: a few milliseconds, however many reports are waiting.
      held = h.changed.wait_for(lock, kHoldTimeout, [&] { return h.holds > before; });
    }
  }
  // A cache that is not held again is released no more: the next release would end no
  // measurement, and the reports go on as cairo alone lets them.
  if (!held) {
    logging::Error("PrintMeasurementReport.GlyphCache",
                   "the glyph cache was released and not held again");
  }
  std::lock_guard<std::mutex> lock(g.mutex);
  g.held = held;
  g.releasing = false;
  ++g.releases;
  g.changed.notify_all();
}

}  // namespace

const Status& HoldGlyphCache() {
  static const Status held = hold();
  return held;
}

ReportScope::ReportScope() {
  if (insideReport()) return;
  gate& g = reportGate();
  const auto asked = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(g.mutex);
  g.changed.wait(lock, [&] { return !g.releasing; });
  const int64_t waited =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - asked)
          .count();
  if (waited > g.longest_wait_ns) g.longest_wait_ns = waited;
  place_ = g.next++;
  g.active.insert(place_);
  insideReport() = true;
  owner_ = true;
}

ReportScope::~ReportScope() {
  if (!owner_) return;
  insideReport() = false;
  gate& g = reportGate();
  bool release = false;
  {
    std::lock_guard<std::mutex> lock(g.mutex);
    g.active.erase(place_);
    if (g.wait_for && (g.active.empty() || *g.active.begin() > *g.wait_for)) g.wait_for.reset();
    // Reports that bring no new font bring few new glyphs, if any: they release the cache at
    // a tenth of the rate, and pause no report for nothing while the same texts come again.
    if (++g.reports >= g.per_release && !g.releasing && !g.wait_for && g.held) {
      const size_t fonts = KeptScaledFonts();
      if (g.every_interval || fonts != g.kept_fonts ||
          g.reports >= kQuietIntervals * g.per_release) {
        g.kept_fonts = fonts;
        g.reports = 0;
        g.releasing = true;
        release = true;
      }
    }
    if (g.active.empty()) g.changed.notify_all();
  }
  if (release) releaseAndHoldAgain();
}

uint64_t GlyphCacheReleases() { return reportGate().releases; }

void SetReportsPerReleaseForTests(uint64_t reports) {
  reportGate().per_release = reports != 0 ? reports : kReportsPerRelease;
  reportGate().every_interval = reports != 0;
}

GlyphCacheGate GlyphCacheGateFigures() {
  const gate& g = reportGate();
  return GlyphCacheGate{g.releases, g.given_up, std::chrono::nanoseconds(g.longest_wait_ns)};
}

void SetReleaseDrainForTests(std::chrono::nanoseconds drain) {
  reportGate().drain_ns = (drain.count() > 0 ? drain : kDrainWait).count();
}

}  // namespace pyra::render
