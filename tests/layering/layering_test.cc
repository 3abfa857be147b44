// The layering of the service, in the order the build gives it (PYRA_LAYERS, with the analysis
// and report sub-folders in the order of their folders' CMakeLists). A folder includes only its
// own headers and those of folders before it, and a library links only libraries before it.
// A few folders need less than their place allows and are held to that: the cipher
// (encryption) and the host's limits (host) rest on base alone.
// The device simulator includes base, json and model only: never the analysis it checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> splitList(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, separator);) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// The folders of src/ from the lowest to the highest: the layers, "analysis" and "report"
// each standing for their sub-folders.
std::vector<std::string> folderOrder(const std::vector<std::string>& layers,
                                     const std::vector<std::string>& analysis,
                                     const std::vector<std::string>& report) {
  std::vector<std::string> order;
  for (const std::string& layer : layers) {
    if (layer == "analysis") {
      for (const std::string& a : analysis) order.push_back("analysis/" + a);
    } else if (layer == "report") {
      for (const std::string& r : report) order.push_back("report/" + r);
    } else {
      order.push_back(layer);
    }
  }
  return order;
}

// The folder a path below src/ belongs to: its first part, for analysis and report the
// first two, and "render/core" for the drawing layer; "main" for a file directly in src/.
// Nothing for a bare file name, which names a header beside the including file.
std::optional<std::string> folderOf(const std::string& path, bool file_in_src) {
  const std::vector<std::string> parts = splitList(path, '/');
  if (parts.size() <= 1) return file_in_src ? std::optional<std::string>("main") : std::nullopt;
  if ((parts[0] == "analysis" || parts[0] == "report") && parts.size() > 2) {
    return parts[0] + "/" + parts[1];
  }
  if (parts[0] == "render" && parts[1] == "core" && parts.size() > 2) return "render/core";
  return parts[0];
}

std::vector<std::string> includesMatching(const fs::path& file, const std::regex& include) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, include)) out.push_back(m[1]);
  }
  return out;
}

std::vector<std::string> quotedIncludes(const fs::path& file) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  return includesMatching(file, kInclude);
}

std::vector<std::string> systemIncludes(const fs::path& file) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*<([^>]+)>)re");
  return includesMatching(file, kInclude);
}

bool isSource(const fs::path& p) { return p.extension() == ".h" || p.extension() == ".cc"; }

// Every include of a source below `src` that names a folder which is not before the
// including file's own, as "file: included (why)".
std::vector<std::string> includeViolations(const fs::path& src,
                                           const std::vector<std::string>& order) {
  std::map<std::string, size_t> rank;
  for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file() || !isSource(entry.path())) continue;
    const std::string file = fs::relative(entry.path(), src).generic_string();
    const std::string own = *folderOf(file, true);
    if (!rank.contains(own)) {
      out.push_back(file + ": lies in no folder of the layering");
      continue;
    }
    for (const std::string& included : quotedIncludes(entry.path())) {
      const std::optional<std::string> folder = folderOf(included, false);
      if (!folder || *folder == own) continue;
      if (!rank.contains(*folder)) {
        out.push_back(file + ": " + included + " (no folder of src)");
      } else if (rank[*folder] > rank[own]) {
        out.push_back(file + ": " + included + " (" + *folder + " comes after " + own + ")");
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct Library {
  std::string folder;
  std::string target;
  std::vector<std::string> links;
};

std::vector<Library> readLibraries(const std::string& path) {
  std::vector<Library> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> words = splitList(line, ' ');
    if (words.size() < 3 || words[0] != "library") continue;
    out.push_back({words[1], words[2], std::vector<std::string>(words.begin() + 3, words.end())});
  }
  return out;
}

// Every link of a library to a library of this tree that is not before its own folder.
std::vector<std::string> linkViolations(const std::vector<Library>& libraries,
                                        const std::vector<std::string>& order) {
  std::map<std::string, size_t> rank;
  for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
  std::map<std::string, size_t> target_rank;
  for (const Library& l : libraries) target_rank[l.target] = rank.at(l.folder);
  // pyra_report links every report library: it ranks as the last of them.
  for (const std::string& f : order) {
    if (f.rfind("report/", 0) == 0) target_rank["pyra_report"] = rank.at(f);
  }
  std::vector<std::string> out;
  for (const Library& l : libraries) {
    for (const std::string& link : l.links) {
      auto it = target_rank.find(link);
      if (it == target_rank.end()) {
        if (link.rfind("pyra_", 0) == 0) out.push_back(l.target + ": " + link + " (no folder)");
        continue;
      }
      if (it->second >= rank.at(l.folder)) out.push_back(l.target + ": " + link);
    }
  }
  return out;
}

// Every include of the sources of `folder` and every link of its library that names a folder
// of this tree other than its own and those `allowed`, as "file: included" and "target: link".
std::vector<std::string> usesBeyond(const fs::path& src, const std::vector<Library>& libraries,
                                    const std::string& folder,
                                    const std::set<std::string>& allowed) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(src / folder)) {
    if (!entry.is_regular_file() || !isSource(entry.path())) continue;
    const std::string file = fs::relative(entry.path(), src).generic_string();
    for (const std::string& included : quotedIncludes(entry.path())) {
      const std::optional<std::string> used = folderOf(included, false);
      if (used && *used != folder && !allowed.contains(*used)) {
        out.push_back(file + ": " + included);
      }
    }
  }
  std::map<std::string, std::string> folder_of_target;
  for (const Library& l : libraries) folder_of_target[l.target] = l.folder;
  for (const Library& l : libraries) {
    if (l.folder != folder) continue;
    for (const std::string& link : l.links) {
      if (link.rfind("pyra_", 0) != 0) continue;  // a system library
      auto it = folder_of_target.find(link);
      if (it == folder_of_target.end()) {
        out.push_back(l.target + ": " + link + " (no folder)");
      } else if (it->second != folder && !allowed.contains(it->second)) {
        out.push_back(l.target + ": " + link);
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every include below `src` of a system header that `rooms` gives to one folder, from a
// file outside that folder, as "file: header".
std::vector<std::string> headersOutsideTheirRooms(const fs::path& src,
                                                  const std::map<std::string, std::string>& rooms) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file() || !isSource(entry.path())) continue;
    const std::string file = fs::relative(entry.path(), src).generic_string();
    const std::string own = *folderOf(file, true);
    for (const std::string& header : systemIncludes(entry.path())) {
      auto room = rooms.find(header);
      if (room != rooms.end() && room->second != own) out.push_back(file + ": " + header);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string lines(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += "  " + s + "\n";
  return out;
}

const fs::path kSource = PYRA_SOURCE_DIR;
const std::vector<std::string> kLayers = splitList(PYRA_LAYERS, ',');
const std::vector<std::string> kAnalysis = splitList(PYRA_ANALYSIS_ORDER, ',');
const std::vector<std::string> kReport = splitList(PYRA_REPORT_ORDER, ',');

TEST(LayeringTest, EveryFolderOfSrcIncludesOnlyFoldersBeforeIt) {
  ASSERT_FALSE(kAnalysis.empty());
  const std::vector<std::string> v =
      includeViolations(kSource / "src", folderOrder(kLayers, kAnalysis, kReport));
  EXPECT_TRUE(v.empty()) << "includes against the layering:\n" << lines(v);
}

TEST(LayeringTest, EveryLibraryLinksOnlyLibrariesBeforeIt) {
  const std::vector<Library> libraries = readLibraries(PYRA_LAYERING_LIBRARIES);
  std::set<std::string> folders;
  for (const Library& l : libraries) folders.insert(l.folder);
  for (const char* f :
       {"base", "net", "json", "model", "host", "analysis/numeric", "visit", "api", "main"}) {
    EXPECT_TRUE(folders.contains(f)) << f;  // the file lists the libraries of this build
  }
  const std::vector<std::string> v =
      linkViolations(libraries, folderOrder(kLayers, kAnalysis, kReport));
  EXPECT_TRUE(v.empty()) << "links against the layering:\n" << lines(v);
}

// The folders that use fewer folders than their place allows, and the only ones they use.
// The cipher rests on base alone: whatever encrypts may use it without taking storage along.
// So does what the host allows: reading its limits needs nothing else of the service.
const std::map<std::string, std::set<std::string>> kNarrowFolders = {
    {"encryption", {"base"}},
    {"host", {"base"}},
};

TEST(LayeringTest, NarrowFoldersUseOnlyTheirOwnFolders) {
  const std::vector<Library> libraries = readLibraries(PYRA_LAYERING_LIBRARIES);
  for (const auto& [folder, allowed] : kNarrowFolders) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(std::any_of(libraries.begin(), libraries.end(),
                            [&](const Library& l) { return l.folder == folder; }));
    const std::vector<std::string> v = usesBeyond(kSource / "src", libraries, folder, allowed);
    EXPECT_TRUE(v.empty()) << lines(v);
  }
}

// The libraries that one folder wraps, by their headers: the rest of the service reaches them
// through that folder's own interface only.
const std::map<std::string, std::string> kHeaderRooms = {
    {"zip.h", "archive"},
};

TEST(LayeringTest, WrappedLibrariesAreIncludedInTheirFolderOnly) {
  const std::vector<std::string> v = headersOutsideTheirRooms(kSource / "src", kHeaderRooms);
  EXPECT_TRUE(v.empty()) << lines(v);
}

// The device simulator never includes the analysis it checks, so a shared mistake cannot
// hide; the report art generator fills the templates on its own for the same reason, so
// that its test compares what the renderer draws with an independent filling.
TEST(LayeringTest, ToolsIncludeOnlyBaseJsonAndModel) {
  for (const char* tool : {"devsim", "report_art"}) {
    SCOPED_TRACE(tool);
    std::vector<std::string> v;
    for (const auto& entry : fs::recursive_directory_iterator(kSource / "tools" / tool)) {
      if (!entry.is_regular_file() || !isSource(entry.path())) continue;
      for (const std::string& included : quotedIncludes(entry.path())) {
        const std::optional<std::string> folder = folderOf(included, false);
        if (folder && *folder != "base" && *folder != "json" && *folder != "model" &&
            *folder != tool) {
          v.push_back(entry.path().filename().string() + ": " + included);
        }
      }
    }
    EXPECT_TRUE(v.empty()) << lines(v);
  }
}

// The checks themselves, on a small tree with known faults.
class LayeringCheckTest : public ::testing::Test {
 protected:
  LayeringCheckTest() {
    root_ = fs::temp_directory_path() / ("pyra-layering-" + std::to_string(::getpid()));
    fs::remove_all(root_);
  }
  ~LayeringCheckTest() override { fs::remove_all(root_); }
  void write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path) << text;
  }
  fs::path root_;
};

TEST_F(LayeringCheckTest, FindsEveryIncludeAgainstTheOrder) {
  write("base/a.h", "#include \"base/b.h\"\n#include <vector>\n#include \"near.h\"\n");
  write("model/m.h", "#include \"base/a.h\"\n  #  include \"visit/handler.h\"\n");
  write("analysis/fot/x.cc",
        "#include \"analysis/numeric/fft.h\"\n#include \"analysis/spiro/s.h\"\n");
  write("analysis/spiro/s.h", "#include \"analysis/fot/x.h\"\n#include \"report/fot/fot.h\"\n");
  write("visit/v.cc", "#include \"render/r.h\"\n#include \"devsim/scenario.h\"\n");
  write("main.cc", "#include \"api/init.h\"\n");
  write("stray/s.h", "");
  const std::vector<std::string> order = folderOrder(kLayers, {"numeric", "fot", "spiro"}, {"fot"});
  EXPECT_EQ(includeViolations(root_, order),
            (std::vector<std::string>{
                "analysis/fot/x.cc: analysis/spiro/s.h (analysis/spiro comes after analysis/fot)",
                "analysis/spiro/s.h: report/fot/fot.h (report/fot comes after analysis/spiro)",
                "model/m.h: visit/handler.h (visit comes after model)",
                "stray/s.h: lies in no folder of the layering",
                "visit/v.cc: devsim/scenario.h (no folder of src)",
            }));
}

TEST_F(LayeringCheckTest, FindsEveryLinkAgainstTheOrder) {
  const std::vector<std::string> order = folderOrder(kLayers, {"numeric", "fot"}, {"model", "fot"});
  const std::vector<Library> libraries = {
      {"base", "pyra_base", {"fmt::fmt", "OpenSSL::Crypto"}},
      {"json", "pyra_json", {"pyra_base", "pyra_model"}},
      {"model", "pyra_model", {"pyra_json"}},
      {"analysis/fot", "pyra_fot", {"pyra_numeric", "pyra_model"}},
      {"analysis/numeric", "pyra_numeric", {"pyra_model", "pyra_report"}},
      {"render", "pyra_render", {"pyra_report", "pyra_unknown"}},
  };
  EXPECT_EQ(linkViolations(libraries, order),
            (std::vector<std::string>{"pyra_json: pyra_model", "pyra_numeric: pyra_report",
                                      "pyra_render: pyra_unknown (no folder)"}));
}

TEST_F(LayeringCheckTest, FindsEveryUseBeyondANarrowFolder) {
  write("encryption/e.cc",
        "#include \"encryption/e.h\"\n#include \"base/result.h\"\n#include \"storage/paths.h\"\n");
  write("encryption/sub/f.h", "#include \"cfg/config.h\"\n#include \"near.h\"\n");
  write("storage/p.h", "#include \"visit/v.h\"\n");  // not the narrow folder's business
  const std::vector<Library> libraries = {
      {"base", "pyra_base", {"fmt::fmt"}},
      {"storage", "pyra_storage", {"pyra_base", "pyra_visit"}},
      {"encryption",
       "pyra_encryption",
       {"pyra_base", "pyra_storage", "pyra_gone", "OpenSSL::Crypto"}},
  };
  EXPECT_EQ(usesBeyond(root_, libraries, "encryption", {"base"}),
            (std::vector<std::string>{
                "encryption/e.cc: storage/paths.h", "encryption/sub/f.h: cfg/config.h",
                "pyra_encryption: pyra_gone (no folder)", "pyra_encryption: pyra_storage"}));
}

TEST_F(LayeringCheckTest, FindsEveryWrappedHeaderOutsideItsFolder) {
  write("archive/a.cc", "#include <zip.h>\n");
  write("archive/sub/b.h", "  #  include <zip.h>\n");
  write("logging/l.h", "#include <zip.h>\n#include <zipper.h>\n#include \"zip.h\"\n");
  write("visit/v.cc", "#include <cstdint>\n#include <zip.h>  // for zip_t\n");
  write("main.cc", "#include <zip.h>\n");
  EXPECT_EQ(
      headersOutsideTheirRooms(root_, {{"zip.h", "archive"}}),
      (std::vector<std::string>{"logging/l.h: zip.h", "main.cc: zip.h", "visit/v.cc: zip.h"}));
}

}  // namespace
