#pragma once

// Hands written pages to the standard XML tool, so that a real parser judges them.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace pyra::fot_diagnostics::testing {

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

// One page on disk for the lifetime of the object.
class Page {
 public:
  Page(std::string_view name, std::string_view bytes)
      : path_(::testing::TempDir() + "fot_diagnostics_" + std::to_string(getpid()) + "_" +
              std::string(name) + ".html") {
    std::ofstream f(path_, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ~Page() { std::remove(path_.c_str()); }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Parser messages of the page read as XML; empty when it is well formed.
  std::string XmlProblems() const {
    return problems(RunCommand("xmllint --noout '" + path_ + "'"));
  }

  // Parser messages of the page read as HTML, leaving out the HTML parser's complaint about
  // SVG element names, which it does not know.
  std::string HtmlProblems() const {
    const CommandResult r = RunCommand("xmllint --noout --html '" + path_ + "'");
    static const std::regex svg_tag(
        "HTML parser error : Tag (svg|g|path|circle|rect|line|text|style) invalid");
    std::istringstream lines(r.output);
    std::string line, kept;
    bool skip_context = false;
    while (std::getline(lines, line)) {
      if (std::regex_search(line, svg_tag)) {
        skip_context = true;  // the parser follows each message with two context lines
        continue;
      }
      if (skip_context && line.find("HTML parser error") == std::string::npos) continue;
      skip_context = false;
      kept += line + "\n";
    }
    return r.status == 0 ? kept : "status " + std::to_string(r.status) + "\n" + kept;
  }

  // The value of one XPath expression on the page read as XML.
  std::string XPath(const std::string& expr) const {
    std::string out = RunCommand("xmllint --xpath \"" + expr + "\" '" + path_ + "'").output;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::string HtmlXPath(const std::string& expr) const {
    std::string out =
        RunCommand("xmllint --html --xpath \"" + expr + "\" '" + path_ + "' 2>/dev/null").output;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

 private:
  static std::string problems(const CommandResult& r) {
    return r.status == 0 && r.output.empty()
               ? ""
               : "status " + std::to_string(r.status) + "\n" + r.output;
  }
  std::string path_;
};

// An XPath expression counting elements by local name below a context ("" for the page).
inline std::string CountOf(std::string_view element, std::string_view context = "") {
  return "count(" + std::string(context) + "//*[local-name()='" + std::string(element) + "'])";
}

// The plots of a page: the i-th group (from 1) of the page's outer svg holds the i-th plot.
inline std::string PlotContext(size_t i) {
  return "/*[local-name()='html']/*[local-name()='body']/*[local-name()='svg']/"
         "*[local-name()='g'][" +
         std::to_string(i) + "]";
}

// Several values in one run of the tool, separated by blanks.
inline std::vector<std::string> XPathValues(const Page& page,
                                            const std::vector<std::string>& exprs) {
  std::string joined = "concat(";
  for (size_t i = 0; i < exprs.size(); ++i) joined += (i ? ",' '," : "") + exprs[i];
  joined += exprs.size() == 1 ? ",'')" : ")";
  std::istringstream in(page.XPath(joined));
  std::vector<std::string> out;
  for (std::string v; in >> v;) out.push_back(v);
  return out;
}

}  // namespace pyra::fot_diagnostics::testing
