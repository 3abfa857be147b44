#pragma once

// The report code's per-thread caches: what one report made (laid-out texts, read template
// parts) kept for the reports that follow, each cache bounded by the bytes it holds. The
// budgets are named here, together; an entry's size is an estimate of what it keeps alive.
//
// Every visit brings texts of its own (report and visit ids, dates, most figures) that
// never recur, while the labels and units recur in every report. A new entry therefore
// waits in a probation segment, and only a use by a later report than the one that made it
// moves it to the protected segment: one-off entries push out one another, not what
// recurs. (Within a report a text is often set twice, measured and then drawn, or fitted
// and then set: that is no recurrence.) Each segment drops its least recently used entry
// first; one dropped from the protected segment gets a second chance in probation.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace pyra::render {

// The budgets of one thread's caches: laid-out text boxes (each keeping its layouts alive),
// layouts shared by boxes of other widths, the trials page's filled grids, the z-score
// bars' scales and the templates' neutral attribute values. A text box table holds the
// recurring texts of every report kind in every language; a read grid or scale is large
// (kDrawingBytesPerSvgByte) and of few kinds.
inline constexpr size_t kTextBoxCacheBytes = size_t{4} << 20;
inline constexpr size_t kTextLayoutCacheBytes = size_t{1} << 20;
inline constexpr size_t kTrialGridCacheBytes = size_t{2} << 20;
inline constexpr size_t kBarScaleCacheBytes = size_t{768} << 10;
inline constexpr size_t kNeutralValueCacheBytes = size_t{256} << 10;
inline constexpr size_t kThreadCacheBytes = kTextBoxCacheBytes + kTextLayoutCacheBytes +
                                            kTrialGridCacheBytes + kBarScaleCacheBytes +
                                            kNeutralValueCacheBytes;

// What the fonts of one thread's pango font maps may hold. Every size of every face that a
// text asks for is a font of its own, and a font in use stands for more: its fontset loads
// a font of each face tried before the one that has a character. Measured with names fitted
// in many scripts, about 48 kB a font in use (the patterns, glyph and character caches and
// shaping fonts of the fonts it brings); reports with Latin names use up to about 80 fonts
// a thread. Past the budget, the thread's font maps are made anew between two reports,
// together with the texts laid out through them.
inline constexpr size_t kPangoFontCacheBytes = size_t{4608} << 10;
inline constexpr size_t kPangoFontBytes = size_t{48} << 10;

// The part of a cache's budget that probation holds: room for what a few reports bring new,
// and for the texts that the reports printed at start-up left there, which the first
// visits should find.
inline constexpr size_t kProbationPercent = 40;
// Drawings are few and all recur; a report reads several new ones at once.
inline constexpr size_t kDrawingProbationPercent = 50;
// What an entry costs beyond its key and its value's estimate: the list node, its slot in
// the index and the allocator's headers.
inline constexpr size_t kCacheEntryBytes = 128;
// What the SVG reader holds for a read template, per byte of its text, as measured.
inline constexpr size_t kDrawingBytesPerSvgByte = 36;

namespace thread_cache_internal {
inline thread_local uint64_t reports = 0;
}  // namespace thread_cache_internal

// Tells this thread's caches that a new report begins.
inline void BeginReport() { ++thread_cache_internal::reports; }

template <class Value>
class ThreadCache {
 public:
  explicit ThreadCache(size_t budget, size_t probation_percent = kProbationPercent)
      : probation_budget_(budget * probation_percent / 100),
        protected_budget_(budget - probation_budget_) {}
  ThreadCache(const ThreadCache&) = delete;
  ThreadCache& operator=(const ThreadCache&) = delete;

  // The value kept for `key`, else make()'s, kept at `measure(value)` bytes plus the key's.
  // The reference holds until the next Get.
  template <class Make, class Measure>
  const Value& Get(std::string_view key, const Make& make, const Measure& measure) {
    if (auto found = index_.find(key); found != index_.end()) {
      const auto it = found->second;
      if (it->kept) {
        protected_.splice(protected_.begin(), protected_, it);
        return it->value;
      }
      if (it->report == thread_cache_internal::reports) {
        probation_.splice(probation_.begin(), probation_, it);
        return it->value;
      }
      it->kept = true;
      probation_bytes_ -= it->bytes;
      protected_bytes_ += it->bytes;
      protected_.splice(protected_.begin(), probation_, it);
      // The protected segment's oldest go back to probation, the newest stays.
      while (protected_bytes_ > protected_budget_ && protected_.size() > 1) {
        const auto last = std::prev(protected_.end());
        last->kept = false;
        protected_bytes_ -= last->bytes;
        probation_bytes_ += last->bytes;
        probation_.splice(probation_.begin(), protected_, last);
      }
      trimProbation(0);
      return it->value;
    }
    Value value = make();
    const size_t bytes = key.size() + measure(value) + kCacheEntryBytes;
    probation_.push_front(
        entry{std::string(key), std::move(value), bytes, false, thread_cache_internal::reports});
    probation_bytes_ += bytes;
    index_.emplace(probation_.front().key, probation_.begin());
    trimProbation(1);
    return probation_.front().value;
  }

  // Drops every entry.
  void Clear() {
    index_.clear();
    probation_.clear();
    protected_.clear();
    probation_bytes_ = protected_bytes_ = 0;
  }

  // What the cache holds (for tests and benchmarks).
  size_t Bytes() const { return probation_bytes_ + protected_bytes_; }
  size_t Entries() const { return index_.size(); }
  size_t Budget() const { return probation_budget_ + protected_budget_; }

 private:
  struct entry {
    std::string key;
    Value value;
    size_t bytes;
    bool kept;        // in the protected segment
    uint64_t report;  // the report that made it
  };
  using list = std::list<entry>;

  // Drops probation's oldest entries until it fits its budget, keeping its newest `keep`.
  void trimProbation(size_t keep) {
    while (probation_bytes_ > probation_budget_ && probation_.size() > keep) {
      const auto last = std::prev(probation_.end());
      probation_bytes_ -= last->bytes;
      index_.erase(std::string_view(last->key));
      probation_.erase(last);
    }
  }

  size_t probation_budget_, protected_budget_;
  size_t probation_bytes_ = 0, protected_bytes_ = 0;
  list probation_, protected_;                                           // newest first
  std::unordered_map<std::string_view, typename list::iterator> index_;  // keys in the entries
};

}  // namespace pyra::render
