/*
 * Rewrites a copy of the text in two passes, separators first, then the tail.
 */
#include "storage/timestamp.h"

namespace pyra::storage {

std::string GetFilenameSafeTimestamp(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == ':' || c == '/' || c == '\\') c = '-';
  }
  size_t end = out.find_last_not_of(" .");
  // A text of only spaces and dots becomes empty.
  out.resize(end == std::string::npos ? 0 : end + 1);
  return out;
}

}  // namespace pyra::storage
