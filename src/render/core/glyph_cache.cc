#include "render/core/glyph_cache.h"

#include <cairo.h>
#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "logging/log.h"
#include "render/core/fonts.h"

namespace pyra::render {

namespace {

constexpr auto kHoldTimeout = std::chrono::seconds(30);
constexpr uint64_t kQuietIntervals = 10;
constexpr auto kReleaseWait = std::chrono::seconds(60);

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
  int active = 0;
  bool releasing = false;
  uint64_t reports = 0;   // since the last release
  size_t kept_fonts = 0;  // at the last release
  std::atomic<uint64_t> per_release{kReportsPerRelease};
  std::atomic<bool> every_interval{false};  // whether or not new fonts came
  std::atomic<uint64_t> releases{0};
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

// With no report drawing and none let in: ends the measurement that holds the cache and waits
// until the next one holds it.
void releaseAndHoldAgain() {
  gate& g = reportGate();
  {
    std::unique_lock<std::mutex> lock(g.mutex);
    // A report that does not end keeps the cache as it is rather than every report waiting.
    if (!g.changed.wait_for(lock, kReleaseWait, [&] { return g.active == 0; })) {
      g.releasing = false;
      g.changed.notify_all();
      lock.unlock();
      logging::Error("PrintMeasurementReport.GlyphCache",
                     "the glyph cache was not released: a report did not end");
      return;
    }
  }
  holder& h = holding();
  {
    std::unique_lock<std::mutex> lock(h.mutex);
    if (h.holds > 0) {
      const uint64_t before = h.holds;
      h.release = true;
      h.changed.notify_all();
      if (!h.changed.wait_for(lock, kHoldTimeout, [&] { return h.holds > before; })) {
        logging::Error("PrintMeasurementReport.GlyphCache",
                       "the glyph cache was released and not held again");
      }
    }
  }
  std::lock_guard<std::mutex> lock(g.mutex);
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
  std::unique_lock<std::mutex> lock(g.mutex);
  g.changed.wait(lock, [&] { return !g.releasing; });
  ++g.active;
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
    --g.active;
    // Reports that bring no new font bring few new glyphs, if any: they release the cache at
    // a tenth of the rate, and pause no report for nothing while the same texts come again.
    if (++g.reports >= g.per_release && !g.releasing) {
      const size_t fonts = KeptScaledFonts();
      if (g.every_interval || fonts != g.kept_fonts ||
          g.reports >= kQuietIntervals * g.per_release) {
        g.kept_fonts = fonts;
        g.reports = 0;
        g.releasing = true;
        release = true;
      }
    }
    if (g.active == 0) g.changed.notify_all();
  }
  if (release) releaseAndHoldAgain();
}

uint64_t GlyphCacheReleases() { return reportGate().releases; }

void SetReportsPerReleaseForTests(uint64_t reports) {
  reportGate().per_release = reports != 0 ? reports : kReportsPerRelease;
  reportGate().every_interval = reports != 0;
}

}  // namespace pyra::render
