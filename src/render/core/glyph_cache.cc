#include "render/core/glyph_cache.h"

#include <cairo.h>
#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <system_error>
#include <thread>

namespace pyra::render {

namespace {

constexpr auto kHoldTimeout = std::chrono::seconds(30);

// Told once the holding thread is inside the measurement; made once, never freed, as the
// thread outlives every static object.
std::promise<void>* inside = nullptr;

// Draws the holding font's one glyph: cairo calls it while it measures that glyph, with the
// glyph's new page holding the cache. It tells the starting thread so and never returns.
cairo_status_t holdInsideMeasurement(cairo_scaled_font_t*, unsigned long, cairo_t*,
                                     cairo_text_extents_t*) {
  inside->set_value();
  for (;;) ::pause();  // every signal is blocked on this thread
}

Status hold() {
  cairo_font_face_t* face = cairo_user_font_face_create();
  cairo_user_font_face_set_render_glyph_func(face, holdInsideMeasurement);
  cairo_matrix_t identity;
  cairo_matrix_init_identity(&identity);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_scaled_font_t* font = cairo_scaled_font_create(face, &identity, &identity, options);
  cairo_font_options_destroy(options);
  cairo_font_face_destroy(face);  // the font keeps its face
  if (cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) {
    return Error(fmt::format("the font that holds the glyph cache could not be made: {}",
                             cairo_status_to_string(cairo_scaled_font_status(font))));
  }
  inside = new std::promise<void>();
  std::future<void> held = inside->get_future();
  try {
    std::thread([font] {
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      const cairo_glyph_t glyph{0, 0, 0};
      cairo_text_extents_t extents;
      cairo_scaled_font_glyph_extents(font, &glyph, 1, &extents);  // never returns
    }).detach();
  } catch (const std::system_error& e) {
    return Error(
        fmt::format("cannot create the thread that holds the glyph cache: {}", e.code().message()));
  }
  if (held.wait_for(kHoldTimeout) != std::future_status::ready) {
    return Error("the glyph cache could not be held: its thread did not get there");
  }
  return Status();
}

}  // namespace

Status HoldGlyphCache() {
  static const Status held = hold();
  return held;
}

}  // namespace pyra::render
