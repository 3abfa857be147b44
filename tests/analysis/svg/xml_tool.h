#pragma once

// Runs the standard XML tool on written documents, so a real parser judges them.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

namespace pyra::svg::testing {

struct CommandResult {
  int status = -1;
  std::string output;  // stdout and stderr
};

inline CommandResult RunCommand(const std::string& command) {
  CommandResult r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int raw = pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// A file under the test's temporary folder holding content; returns its path.
inline std::string WriteTemp(std::string_view name, std::string_view content) {
  const std::string path = ::testing::TempDir() + "svg_test_" + std::string(name);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
  return path;
}

// An XML document on disk, checked for well-formedness once and then queried by XPath.
class XmlDoc {
 public:
  XmlDoc(std::string_view name, std::string_view content) : path_(WriteTemp(name, content)) {
    const CommandResult r = RunCommand("xmllint --noout '" + path_ + "'");
    well_formed_ = r.status == 0;
    parser_output_ = r.output;
  }
  ~XmlDoc() { std::remove(path_.c_str()); }
  XmlDoc(const XmlDoc&) = delete;
  XmlDoc& operator=(const XmlDoc&) = delete;

  bool wellFormed() const { return well_formed_; }
  const std::string& parserOutput() const { return parser_output_; }
  const std::string& path() const { return path_; }

  // The text value of an XPath expression (count(...), string(...)); elements are matched
  // with local-name() because the documents use the SVG namespace.
  std::string XPath(const std::string& expr) const {
    std::string out = RunCommand("xmllint --xpath \"" + expr + "\" '" + path_ + "'").output;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  int Count(std::string_view element) const {
    return std::stoi(XPath("count(//*[local-name()='" + std::string(element) + "'])"));
  }
  int CountClass(std::string_view cls) const {
    return std::stoi(XPath("count(//*[@class='" + std::string(cls) + "'])"));
  }

 private:
  std::string path_;
  bool well_formed_ = false;
  std::string parser_output_;
};

}  // namespace pyra::svg::testing
