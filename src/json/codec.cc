#include "json/codec.h"

#include <charconv>

namespace pyra::json::detail {

Error KindError(const Path& path, const char* expected, const Value& v) {
  std::string got = KindName(v.kind());
  if (v.kind() == Kind::kDouble && std::string_view(expected) == "an integer") {
    got = "a fraction";
  }
  return Error("cannot read " + path.ToString() + ": expected " + expected + ", got " + got);
}

Error MessageError(const Path& path, const std::string& what) {
  return Error("cannot read " + path.ToString() + ": " + what);
}

Error WriteError(const Path& path, const std::string& what) {
  return Error("cannot write " + path.ToString() + ": " + what);
}

std::string& ScratchBuffer() {
  thread_local std::string scratch;
  return scratch;
}

std::string TakeScratch(std::string& scratch) {
  constexpr size_t kCopied = 1 << 20;
  if (scratch.size() <= kCopied) return scratch;
  std::string text;
  text.swap(scratch);
  // The next long text of this thread is likely of about this size (the same visit with one
  // item more). Room reserved takes memory only as it is written, and spares the copies of
  // growing by doubling.
  scratch.reserve(text.size() * 2);
  return text;
}

bool ParseMapKey(std::string_view key, int64_t& out) {
  if (key.empty()) return false;
  const char* b = key.data();
  const char* e = b + key.size();
  auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e;
}

}  // namespace pyra::json::detail
