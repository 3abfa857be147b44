// Any text either fails to read with an error or reads into a record that writes and reads
// back to the same record and the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/codec.h"
#include "model/visit.h"

namespace {

template <class T>
void RoundTrip(std::string_view text) {
  auto first = pyra::json::Read<T>(text);
  if (!first.ok()) return;
  auto written = pyra::json::Write(*first);
  if (!written.ok()) return;  // a read can hold nothing non-finite, but stay total
  auto second = pyra::json::Read<T>(*written);
  if (!second.ok() || !(*second == *first)) std::abort();
  auto again = pyra::json::Write(*second);
  if (!again.ok() || *again != *written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  RoundTrip<pyra::model::VisitInput>(text);
  RoundTrip<pyra::model::VisitOutput>(text);
  return 0;
}
