// POST /api/v1/support with the local provider: the encrypted package, opened with the
// openssl and zip command lines.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "base/base64.h"
#include "base/hex.h"
#include "base/strings.h"
#include "base/uuid.h"
#include "storage/test_support.h"
#include "visit/file_tree.h"
#include "visit/service.h"

namespace pyra::visit::testing {
namespace {

namespace fs = std::filesystem;

// Posts support requests to an in-process service with stub steps, then opens the stored package
// with command line tools, so that the format is checked independently of the service's own code.
// The usual path is a visit post or files laid directly in the base folder, then support(),
// openPackage(), and a look at the zip's names and contents. openPackage() needs exactly one file
// in the support folder, so a test that sends several requests must empty that folder in between.
// The last test calls fileTree() directly, without a service.
class SupportTest : public ::testing::Test {
 protected:
  Reply support(const std::string& body) { return service_.Post("/api/v1/support", body); }

  // Decrypts the only package of the support folder with the openssl command line into a
  // plain zip file and answers its path.
  std::string openPackage() {
    std::vector<std::string> files = service_.Files("support");
    // An empty path stands for failure throughout this method; callers assert on it before they
    // use the zip.
    if (files.size() != 1) return "";
    const std::string& name = files[0];
    // The suffix is 14 characters long, and the strict comparison also demands a name before it.
    EXPECT_EQ(name.size() > 14 && name.substr(name.size() - 14) == ".zip.encrypted", true) << name;
    fs::path sealed = service_.base() / "support" / name;
    std::string raw = (work_.path() / "package.raw").string();
    std::string zip = (work_.path() / "package.zip").string();
    int status = 0;
    // The stored package is base64 text. Decoded, it holds a 16-byte IV followed by the
    // ciphertext.
    Shell("base64 -d '" + sealed.string() + "' > '" + raw + "'", &status);
    if (status != 0) return "";
    // Turns the first 16 bytes into 32 hex digits without blanks or line breaks, the form openssl
    // takes for -iv.
    std::string iv = Shell("head -c 16 '" + raw + "' | od -An -tx1 | tr -d ' \\n'");
    std::string key = HexEncode(kEncryptionKey);
    // tail counts from 1, so +17 starts just after the IV. The status is that of openssl, the last
    // command of the pipe. CFB carries no check value, so a wrong key shows only when the zip is
    // read.
    Shell("tail -c +17 '" + raw + "' | openssl enc -d -aes-128-cfb -K " + key + " -iv " + iv +
              " -out '" + zip + "'",
          &status);
    if (status != 0) return "";
    return zip;
  }

  // Members are initialised in the order of declaration: stubs_ must stand before service_, whose
  // initialiser calls stubs_.steps(). It is also destroyed after it.
  StubSteps stubs_;
  Service service_{stubs_.steps()};
  pyra::testing::TempDir work_;
};

TEST_F(SupportTest, ThePackageHoldsLogsTreeArchiveVisitAndDescriptionInOrder) {
  const std::string visit = NewUuid();
  ASSERT_EQ(service_.Post("/api/v1/visit", ToJson(MakeVisit(visit, {NewUuid()}))).status, 200);
  // The explicit length carries the string past its embedded zero byte, so the entry is checked
  // with bytes that are not text.
  const std::string inner("PK\x03\x04 front end archive \x00\xff", 26);
  // In the raw literals \n stays a backslash and an n, which is the JSON escape; the service
  // decodes it to the line break expected in description.md.
  std::string body = R"({"visitId":")" + visit + R"(","zip":")" + Base64Encode(inner) +
                     R"(","title":"Report missing","description":"Line one\nLine two"})";
  Reply r = support(body);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "\"ok\"");

  std::string zip = openPackage();
  ASSERT_FALSE(zip.empty());
  int status = 0;
  std::string names = Shell("zipinfo -1 '" + zip + "'", &status);
  ASSERT_EQ(status, 0) << names;
  std::string expected;
  // zipinfo lists entries in archive order, so comparing the whole listing checks the order as
  // well as the names.
  for (const std::string& log : service_.Files("logging")) expected += log + "\n";
  // Without this, a package with no logs would match an empty log folder.
  EXPECT_FALSE(expected.empty());
  expected += "fileTree.txt\noriginal.zip\n" + visit + "\ndescription.md\n";
  EXPECT_EQ(names, expected);

  EXPECT_EQ(Shell("unzip -p '" + zip + "' original.zip"), inner);
  // The visit goes in exactly as it lies on disk, still encrypted, hence the comparison with the
  // raw file and not with StoredVisitText().
  EXPECT_EQ(Shell("unzip -p '" + zip + "' " + visit),
            pyra::testing::ReadAll(service_.base() / "visits" / visit));
  EXPECT_EQ(Shell("unzip -p '" + zip + "' description.md"),
            "# Report missing\n\nLine one\nLine two");

  std::string tree = Shell("unzip -p '" + zip + "' fileTree.txt");
  // Each level is indented by two more spaces: the base folder has two, its entries four, and a
  // visit file six.
  EXPECT_EQ(tree.rfind("quenmarot\n  zuno-pyra-local\n", 0), 0u) << tree;
  EXPECT_NE(tree.find("\n    visits\n      " + visit), std::string::npos) << tree;
  EXPECT_NE(tree.find("\n    " + visit + "\n"), std::string::npos) << tree;  // the upload
  EXPECT_NE(tree.back(), '\n');
}

TEST_F(SupportTest, EntriesThatCannotBeHadAreLeftOutAndTheRequestStillSucceeds) {
  // In turn: an id that is no UUID with a zip that does not decode, a well-formed id with no
  // stored visit, and no fields whatever.
  const char* bodies[] = {
      R"({"visitId":"../visits/x","zip":"not base64!","title":"T","description":"D"})",
      R"({"visitId":"0b0e5a6c-2f4d-4e8a-9c1b-7d6e5f4a3b2c","title":"T","description":"D"})",
      R"({})",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    fs::remove_all(service_.base() / "support");
    fs::create_directories(service_.base() / "support");
    Reply r = support(body);
    ASSERT_EQ(r.status, 200) << r.body;
    std::string zip = openPackage();
    ASSERT_FALSE(zip.empty());
    std::string names = Shell("zipinfo -1 '" + zip + "'");
    EXPECT_EQ(names.find("original.zip"), std::string::npos) << names;
    // The description follows the tree directly, which shows that no visit entry was written
    // between them.
    EXPECT_NE(names.find("fileTree.txt\ndescription.md\n"), std::string::npos) << names;
  }
  // The flags gather over the log of all three requests. Only the start of each message is
  // compared, as the cause follows it.
  bool decoding = false, finding = false;
  for (const logging::LogStruct& e : service_.Logs()) {
    if (e.FunctionName != "support.Post" || e.Level != "error") continue;
    decoding |= e.Message.rfind("error decoding base64 zip data: ", 0) == 0;
    finding |= e.Message.rfind("error while finding the visit file: ", 0) == 0;
  }
  EXPECT_TRUE(decoding);
  EXPECT_TRUE(finding);
  // A body that cannot be read is refused, unlike one with absent fields: JSON that breaks off
  // gives 500, another content type 422.
  EXPECT_EQ(support("{\"title\": ").status, 500);
  EXPECT_EQ(service_.Post("/api/v1/support", "{}", "text/plain").status, 422);
}

// A visit an earlier version stored under its id in upper case is found by the id in any
// case: the package holds it, as stored, under the id as asked.
TEST_F(SupportTest, AVisitStoredUnderItsIdInUpperCaseIsInThePackage) {
  const std::string upper = "D0C5A7E2-3B4F-4C6D-8E9F-0A1B2C3D4E5F";
  ASSERT_EQ(service_.Post("/api/v1/visit", ToJson(MakeVisit(upper, {NewUuid()}))).status, 200);
  const fs::path visits = service_.base() / "visits";
  // The post has stored the visit under the lower-case name although the id was sent in upper
  // case; the rename throws if that file is not there.
  fs::rename(visits / ToLower(upper), visits / upper);
  const std::string stored = pyra::testing::ReadAll(visits / upper);

  const std::string asked = ToLower(upper);
  ASSERT_EQ(support(R"({"visitId":")" + asked + R"(","title":"T","description":"D"})").status, 200);
  std::string zip = openPackage();
  ASSERT_FALSE(zip.empty());
  EXPECT_EQ(Shell("unzip -p '" + zip + "' " + asked), stored);
  for (const logging::LogStruct& e : service_.Logs()) {
    EXPECT_NE(e.Message.rfind("error while finding the visit file: ", 0), 0u) << e.Message;
  }
}

// The package carries the newest log files up to its limit and names the older ones in an
// entry of their own; the rest of it is as always.
TEST_F(SupportTest, OldLogFilesBeyondTheLimitAreLeftOutAndListed) {
  const fs::path logs = service_.base() / "logging";
  // One such file is 20971520 bytes and fits under 33554432; two make 41943040 and do not.
  const std::string big(20 << 20, '\0');  // two of these pass the 32 MiB limit
  pyra::testing::WriteAll(logs / "2020-01-01", big);
  pyra::testing::WriteAll(logs / "2020-01-02", big);
  pyra::testing::WriteAll(logs / "2020-01-03", "small and recent");

  ASSERT_EQ(support(R"({"title":"T","description":"D"})").status, 200);
  std::string zip = openPackage();
  ASSERT_FALSE(zip.empty());
  std::vector<std::string> files = service_.Files("logging");
  // The three files written above and at least one from the service itself.
  ASSERT_GE(files.size(), 4u);
  // The loop below skips index 0 as the omitted file, so the oldest must come first.
  ASSERT_EQ(files[0], "2020-01-01");
  std::string expected;
  for (size_t i = 1; i < files.size(); ++i) expected += files[i] + "\n";
  expected += "omittedLogs.txt\nfileTree.txt\ndescription.md\n";
  EXPECT_EQ(Shell("zipinfo -1 '" + zip + "'"), expected);
  EXPECT_EQ(Shell("unzip -p '" + zip + "' omittedLogs.txt"),
            "Log files left out of this package: it carries only the newest, up to 33554432 "
            "bytes in all.\n2020-01-01\n");
  EXPECT_EQ(Shell("unzip -p '" + zip + "' 2020-01-03"), "small and recent");
  // cmp reads the entry from the pipe and "same" is printed only if no byte differs.
  EXPECT_EQ(Shell("unzip -p '" + zip + "' 2020-01-02 | cmp - '" + (logs / "2020-01-02").string() +
                  "' && echo same"),
            "same\n");
  // The tree still shows every log file.
  EXPECT_NE(Shell("unzip -p '" + zip + "' fileTree.txt").find("\n      2020-01-01\n"),
            std::string::npos);
  // Nothing of the build is left among the temporaries.
  EXPECT_TRUE(service_.Files(".tmp").empty());
}

// The folder tree shows the data, not the service's own temporaries of writes in progress;
// a folder of that name elsewhere is data like any other.
TEST_F(SupportTest, TheTreeLeavesOutTheServicesTemporaryFolder) {
  ASSERT_EQ(service_.Post("/api/v1/visit", ToJson(MakeVisit(NewUuid(), {NewUuid()}))).status, 200);
  fs::create_directories(service_.base() / ".tmp");
  pyra::testing::WriteAll(service_.base() / ".tmp" / "put-123.partial", "half a write");
  // These two show that neither the name .tmp at a deeper level nor a leading dot alone hides a
  // folder.
  fs::create_directories(service_.base() / "visits" / ".tmp");
  fs::create_directories(service_.base() / ".other");

  ASSERT_EQ(support(R"({"title":"T","description":"D"})").status, 200);
  std::string zip = openPackage();
  ASSERT_FALSE(zip.empty());
  std::string tree = Shell("unzip -p '" + zip + "' fileTree.txt");
  // Four spaces are the level of the base folder's entries. The .tmp below visits has six, so this
  // search does not hit it.
  EXPECT_EQ(tree.find("\n    .tmp"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("put-123.partial"), std::string::npos) << tree;
  EXPECT_NE(tree.find("\n    .other\n"), std::string::npos) << tree;
  EXPECT_NE(tree.find("\n    visits\n      .tmp\n"), std::string::npos) << tree;
}

// With the local provider the file browser is shown the support folder once the package is
// stored.
TEST_F(SupportTest, TheFileBrowserIsStartedOnTheSupportFolderAfterThePackageIsStored) {
  const std::string record = (work_.path() / "record").string();
  const std::string script = (work_.path() / "browser.sh").string();
  // The record is written under another name and then moved, so once it exists it is complete.
  pyra::testing::WriteAll(script, "#!/bin/sh\n{ echo \"$1\"; ls \"$1\"; } > '" + record +
                                      ".part' && mv '" + record + ".part' '" + record + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  pyra::testing::ScopedEnv browser("ZUNO_PYRA_FILE_BROWSER", script);
  ASSERT_EQ(support(R"({"title":"T","description":"D"})").status, 200);
  // The request may be answered before the script has finished, so wait for its record, at most
  // 200 times 50 ms, or 10 seconds.
  for (int i = 0; i < 200 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string seen = pyra::testing::ReadAll(record);
  std::vector<std::string> packages = service_.Files("support");
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(fs::path(seen.substr(0, seen.find('\n'))).lexically_normal(),
            (service_.base() / "support").lexically_normal())
      << seen;
  // The script's own listing names the package, so it was already stored when the browser started.
  EXPECT_NE(seen.find("\n" + packages[0] + "\n"), std::string::npos) << seen;
}

TEST(FileTreeTest, ListsEveryEntryInPreOrderSortedByName) {
  pyra::testing::TempDir tmp;
  fs::path root = tmp.path() / "quenmarot";
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::string tree;
  };
  // The second case fixes the order: by byte value "B" comes before "a" and "b", and the folder y
  // and the file z are sorted together, directly below their parent.
  const Case cases[] = {
      {{"zuno-pyra-local/logging/2025-07-25"},
       {"zuno-pyra-local/calib"},
       "quenmarot\n  zuno-pyra-local\n    calib\n    logging\n      2025-07-25"},
      {{"b", "a/z", "B"}, {"a/y"}, "quenmarot\n  B\n  a\n    y\n    z\n  b"},
      {{}, {}, "quenmarot"},
  };
  for (const Case& c : cases) {
    // Entries of the previous case would otherwise appear in this tree.
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& f : c.folders) fs::create_directories(root / f);
    for (const auto& f : c.files) {
      fs::create_directories((root / f).parent_path());
      pyra::testing::WriteAll(root / f, "x");
    }
    auto tree = fileTree(root.string());
    ASSERT_TRUE(tree.ok()) << tree.message();
    EXPECT_EQ(*tree, c.tree);
  }
  // A missing root is an error, while an empty one gives just its own name.
  EXPECT_FALSE(fileTree((tmp.path() / "missing").string()).ok());
}

}  // namespace
}  // namespace pyra::visit::testing
