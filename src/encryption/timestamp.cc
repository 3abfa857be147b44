/*
 * Makes a text fit for a file name: "10:30/a. " becomes "10-30-a", and a text of blanks and dots
 * alone becomes empty.
 */
#include "encryption/timestamp.h"

namespace pyra::encryption {

std::string GetFilenameSafeTimestamp(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == ':' || c == '/' || c == '\\') c = '-';
  }
  size_t end = out.find_last_not_of(" .");
  out.resize(end == std::string::npos ? 0 : end + 1);
  return out;
}

}  // namespace pyra::encryption
