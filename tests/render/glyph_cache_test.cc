// Cairo's glyph cache, held, drops no glyph however many fonts and glyphs it comes to hold: the
// page a font adds never leads cairo to take another font's lock under the cache's own. Released
// between reports, it drops what it holds beyond its size, and is held again. A glyph cairo
// dropped would be drawn again by its font when measured again; the fonts here count their
// drawings.
#include "render/core/glyph_cache.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "cfg/config.h"

namespace pyra::render {
namespace {

std::atomic<int> drawn{0};

cairo_status_t countDrawing(cairo_scaled_font_t*, unsigned long, cairo_t*, cairo_text_extents_t*) {
  ++drawn;
  return CAIRO_STATUS_SUCCESS;
}

// Measures `glyphs` glyphs of each font.
void measure(const std::vector<cairo_scaled_font_t*>& fonts, int glyphs) {
  for (cairo_scaled_font_t* font : fonts) {
    for (int g = 0; g < glyphs; ++g) {
      const cairo_glyph_t glyph{static_cast<unsigned long>(g), 0, 0};
      cairo_text_extents_t extents;
      cairo_scaled_font_glyph_extents(font, &glyph, 1, &extents);
    }
  }
}

// 1,500 fonts of a face that counts its drawings, each to be measured in `glyphs` glyphs.
class countedFonts {
 public:
  countedFonts() : face_(cairo_user_font_face_create()), options_(cairo_font_options_create()) {
    cairo_user_font_face_set_render_glyph_func(face_, countDrawing);
  }
  ~countedFonts() {
    for (cairo_scaled_font_t* font : fonts_) cairo_scaled_font_destroy(font);
    cairo_font_options_destroy(options_);
    cairo_font_face_destroy(face_);
  }
  // Fonts of sizes from `first` on.
  const std::vector<cairo_scaled_font_t*>& Make(int count, double first) {
    for (int i = 0; i < count; ++i) {
      cairo_matrix_t size, identity;
      cairo_matrix_init_scale(&size, first + i, first + i);
      cairo_matrix_init_identity(&identity);
      fonts_.push_back(cairo_scaled_font_create(face_, &size, &identity, options_));
    }
    return fonts_;
  }

 private:
  cairo_font_face_t* face_;
  cairo_font_options_t* options_;
  std::vector<cairo_scaled_font_t*> fonts_;
};

TEST(GlyphCacheTest, HeldItKeepsEveryGlyphAndReleasedBetweenReportsItDropsWhatItHoldsOver) {
  ASSERT_TRUE(HoldGlyphCache().ok()) << HoldGlyphCache().message();
  ASSERT_TRUE(HoldGlyphCache().ok());  // once per process; later calls answer the same

  // A page holds 32 glyphs of one font and the cache 512 pages: 1,500 fonts of 40 glyphs
  // need 3,000.
  constexpr int kFonts = 1500, kGlyphs = 40, kAll = kFonts * kGlyphs;
  countedFonts counted;
  const std::vector<cairo_scaled_font_t*>& fonts = counted.Make(kFonts, 1);
  for (cairo_scaled_font_t* font : fonts) {
    ASSERT_EQ(cairo_scaled_font_status(font), CAIRO_STATUS_SUCCESS);
  }
  drawn = 0;
  measure(fonts, kGlyphs);
  EXPECT_EQ(drawn, kAll);
  measure(fonts, kGlyphs);
  EXPECT_EQ(drawn, kAll) << "glyphs dropped from the held cache were drawn again";

  // The report that ends an interval releases the cache, once no other is drawing.
  SetReportsPerReleaseForTests(2);
  const uint64_t releases = GlyphCacheReleases();
  { const ReportScope first; }
  EXPECT_EQ(GlyphCacheReleases(), releases);
  {
    const ReportScope second;
    const ReportScope inner;  // within a report: not a report of its own
  }
  EXPECT_EQ(GlyphCacheReleases(), releases + 1);
  SetReportsPerReleaseForTests(0);

  measure(fonts, kGlyphs);
  EXPECT_GE(drawn, 2 * kAll - 512 * 32) << "at most 512 pages were kept";
  const int after_release = drawn;
  measure(fonts, kGlyphs);
  EXPECT_EQ(drawn, after_release) << "the cache was not held again";
}

// Threads that print "reports" of new glyphs while the cache is released every few reports
// all get through: the release waits for the reports in progress and lets none start.
TEST(GlyphCacheTest, ReleasesBetweenReportsOfManyThreadsLetThemAllThrough) {
  ASSERT_TRUE(HoldGlyphCache().ok());
  SetReportsPerReleaseForTests(3);
  const uint64_t releases = GlyphCacheReleases();
  constexpr int kThreads = 8, kReports = 60;
  std::vector<std::future<void>> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.push_back(std::async(std::launch::async, [t] {
      countedFonts counted;
      const std::vector<cairo_scaled_font_t*>& fonts = counted.Make(20, 1000 + 100 * t);
      for (int r = 0; r < kReports; ++r) {
        const ReportScope report;
        for (cairo_scaled_font_t* font : fonts) {
          const cairo_glyph_t glyph{static_cast<unsigned long>(r), 0, 0};
          cairo_text_extents_t extents;
          cairo_scaled_font_glyph_extents(font, &glyph, 1, &extents);
        }
      }
    }));
  }
  for (auto& t : threads) {
    ASSERT_EQ(t.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "a report waits for good";
  }
  SetReportsPerReleaseForTests(0);
  // One every three reports that ended with no release under way.
  EXPECT_GE(GlyphCacheReleases() - releases, 10u);
  EXPECT_LE(GlyphCacheReleases() - releases, static_cast<uint64_t>(kThreads * kReports / 3));
}

// A report that never ends (stopped in a debugger, say) beside threads that print reports of
// new glyphs, released every three reports: the release waits for it a bounded time once,
// gives up and lets every waiting report in, and tries no more until it has ended; no release
// ever runs while it draws. Let go, it ends, and the releases come again.
TEST(GlyphCacheTest, AReportThatNeverEndsDelaysTheOthersOnceAndNoReleaseRunsWhileItDraws) {
  // The release that gives up says so in the log, here on standard output alone.
  cfg::Config config;
  config.App.StorageProvider = "s3";
  cfg::Set(config);
  ASSERT_TRUE(HoldGlyphCache().ok());
  SetReportsPerReleaseForTests(3);
  const GlyphCacheGate before = GlyphCacheGateFigures();
  std::promise<void> let_go;
  std::promise<void> drawing;
  std::thread stopped([&] {
    const ReportScope report;
    drawing.set_value();
    let_go.get_future().wait();
  });
  drawing.get_future().wait();

  constexpr int kThreads = 8, kReports = 60;
  std::atomic<int64_t> slowest_start_ns{0};
  auto print = [&](int t, int first_size) {
    countedFonts counted;
    const std::vector<cairo_scaled_font_t*>& fonts = counted.Make(5, first_size + 10 * t);
    for (int r = 0; r < kReports; ++r) {
      const auto asked = std::chrono::steady_clock::now();
      const ReportScope report;
      const int64_t waited = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - asked)
                                 .count();
      int64_t seen = slowest_start_ns;
      while (waited > seen && !slowest_start_ns.compare_exchange_weak(seen, waited)) {
      }
      for (cairo_scaled_font_t* font : fonts) {
        const cairo_glyph_t glyph{static_cast<unsigned long>(r), 0, 0};
        cairo_text_extents_t extents;
        cairo_scaled_font_glyph_extents(font, &glyph, 1, &extents);
      }
    }
  };
  auto printAll = [&](int first_size) {
    std::vector<std::future<void>> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.push_back(std::async(std::launch::async, print, t, first_size));
    }
    for (auto& t : threads) {
      ASSERT_EQ(t.wait_for(std::chrono::seconds(60)), std::future_status::ready)
          << "a report waits for good";
    }
  };
  printAll(3000);
  const GlyphCacheGate stuck = GlyphCacheGateFigures();
  EXPECT_EQ(stuck.releases, before.releases) << "released while a report was drawing";
  // One attempt, at the first interval; a machine too busy to end the others' reports in
  // time may cost one or two more.
  EXPECT_GE(stuck.given_up - before.given_up, 1u);
  EXPECT_LE(stuck.given_up - before.given_up, 3u);
  EXPECT_LT(std::chrono::nanoseconds(slowest_start_ns.load()), std::chrono::seconds(1));
  EXPECT_LT(stuck.longest_wait, std::chrono::seconds(1));

  let_go.set_value();
  stopped.join();
  printAll(4000);
  SetReportsPerReleaseForTests(0);
  EXPECT_GE(GlyphCacheGateFigures().releases - stuck.releases, 10u)
      << "the releases did not come again once the report ended";
}

}  // namespace
}  // namespace pyra::render
