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

void ReleaseScratchIfLarge(std::string& scratch) {
  constexpr size_t kKeep = 64 << 20;
  if (scratch.capacity() > kKeep) std::string().swap(scratch);
}

bool ParseMapKey(std::string_view key, int64_t& out) {
  if (key.empty()) return false;
  const char* b = key.data();
  const char* e = b + key.size();
  auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e;
}

}  // namespace pyra::json::detail
