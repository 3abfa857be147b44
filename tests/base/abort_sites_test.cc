// Where the service's sources start aborts: only through Panic and PYRA_CHECK, and Panic only
// where the service's contract makes a failure abort instead of being returned. A new panic
// is a change of what clients and the logs see, so it is added here on purpose; a broken
// invariant takes PYRA_CHECK.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The code of a line, without a comment that takes the rest of it.
std::string codeOf(const std::string& line) {
  const size_t comment = line.find("//");
  return comment == std::string::npos ? line : line.substr(0, comment);
}

// For each source below src, the lines that match, as "file:line".
std::map<std::string, std::vector<std::string>> matches(const std::regex& pattern) {
  const fs::path src = fs::path(PYRA_SOURCE_DIR) / "src";
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const fs::path& p = entry.path();
    if (!entry.is_regular_file() || (p.extension() != ".h" && p.extension() != ".cc")) continue;
    const std::string file = fs::relative(p, src).generic_string();
    if (file == "base/abort.h" || file == "base/check.h") continue;  // where both are made
    std::ifstream in(p);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      if (std::regex_search(codeOf(line), pattern)) {
        out[file].push_back(file + ":" + std::to_string(number));
      }
    }
  }
  return out;
}

TEST(AbortSitesTest, NoAbortIsThrownButThroughPanicOrACheck) {
  const auto thrown = matches(std::regex(R"(\bthrow\s+(::)?(pyra::)?(Abort|BrokenInvariant)\b)"));
  std::string lines;
  for (const auto& [file, at] : thrown) {
    for (const std::string& line : at) lines += "  " + line + "\n";
  }
  EXPECT_TRUE(thrown.empty()) << "aborts thrown directly:\n" << lines;
}

TEST(AbortSitesTest, PanicsStandWhereTheContractAborts) {
  const std::map<std::string, size_t> expected = {
      {"base/uuid.cc", 1},              // no random UUID can be made
      {"calib/store.cc", 1},            // the calibration lookup
      {"cfg/config.cc", 1},             // the secrets, at start
      {"logging/log.cc", 1},            // a failed log write
      {"report/spiro/btps.cc", 1},      // the water-vapour table, logged first
      {"storage/local_storage.cc", 1},  // AppendObject cannot open its file
      {"storage/oss_storage.cc", 1},    // a missing OSS variable
      // Neither a measurement nor a verification (twice), a stored visit that does not
      // decrypt, the weather lookup and its answer.
      {"visit/handler.cc", 5},
  };
  std::map<std::string, size_t> found;
  for (const auto& [file, at] : matches(std::regex(R"((^|[^\w:.>])(pyra::)?Panic\()"))) {
    found[file] = at.size();
  }
  EXPECT_EQ(found, expected);
}

}  // namespace
