/*
 * Loads a model fixture whole and unaltered from the source tree; a file that cannot be opened
 * comes back as empty text.
 */
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace pyra::model::testing {

// A file of tests/fixtures/model.
inline std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(PYRA_SOURCE_DIR) + "/tests/fixtures/model/" + name,
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace pyra::model::testing
