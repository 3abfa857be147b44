// POST /api/v1/support with the local provider: the encrypted package, opened with the
// openssl and zip command lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/base64.h"
#include "base/hex.h"
#include "base/uuid.h"
#include "storage/test_support.h"
#include "visit/file_tree.h"
#include "visit/service.h"

namespace pyra::visit::testing {
namespace {

namespace fs = std::filesystem;

class SupportTest : public ::testing::Test {
 protected:
  Reply support(const std::string& body) { return service_.Post("/api/v1/support", body); }

  // Decrypts the only package of the support folder with the openssl command line into a
  // plain zip file and answers its path.
  std::string openPackage() {
    std::vector<std::string> files = service_.Files("support");
    if (files.size() != 1) return "";
    const std::string& name = files[0];
    EXPECT_EQ(name.size() > 14 && name.substr(name.size() - 14) == ".zip.encrypted", true) << name;
    fs::path sealed = service_.base() / "support" / name;
    std::string raw = (work_.path() / "package.raw").string();
    std::string zip = (work_.path() / "package.zip").string();
    int status = 0;
    Shell("base64 -d '" + sealed.string() + "' > '" + raw + "'", &status);
    if (status != 0) return "";
    std::string iv = Shell("head -c 16 '" + raw + "' | od -An -tx1 | tr -d ' \\n'");
    std::string key = HexEncode(kEncryptionKey);
    Shell("tail -c +17 '" + raw + "' | openssl enc -d -aes-128-cfb -K " + key + " -iv " + iv +
              " -out '" + zip + "'",
          &status);
    if (status != 0) return "";
    return zip;
  }

  StubSteps stubs_;
  Service service_{stubs_.steps()};
  pyra::testing::TempDir work_;
};

TEST_F(SupportTest, ThePackageHoldsLogsTreeArchiveVisitAndDescriptionInOrder) {
  const std::string visit = NewUuid();
  ASSERT_EQ(service_.Post("/api/v1/visit", ToJson(MakeVisit(visit, {NewUuid()}))).status, 200);
  const std::string inner("PK\x03\x04 front end archive \x00\xff", 26);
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
  for (const std::string& log : service_.Files("logging")) expected += log + "\n";
  EXPECT_FALSE(expected.empty());
  expected += "fileTree.txt\noriginal.zip\n" + visit + "\ndescription.md\n";
  EXPECT_EQ(names, expected);

  EXPECT_EQ(Shell("unzip -p '" + zip + "' original.zip"), inner);
  EXPECT_EQ(Shell("unzip -p '" + zip + "' " + visit),
            pyra::testing::ReadAll(service_.base() / "visits" / visit));
  EXPECT_EQ(Shell("unzip -p '" + zip + "' description.md"), "# Report missing\n\nLine one\nLine two");

  std::string tree = Shell("unzip -p '" + zip + "' fileTree.txt");
  EXPECT_EQ(tree.rfind("quenmarot\n  zuno-pyra-local\n", 0), 0u) << tree;
  EXPECT_NE(tree.find("\n    visits\n      " + visit), std::string::npos) << tree;
  EXPECT_NE(tree.find("\n    " + visit + "\n"), std::string::npos) << tree;  // the upload
  EXPECT_NE(tree.back(), '\n');
}

TEST_F(SupportTest, EntriesThatCannotBeHadAreLeftOutAndTheRequestStillSucceeds) {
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
    EXPECT_NE(names.find("fileTree.txt\ndescription.md\n"), std::string::npos) << names;
  }
  bool decoding = false, finding = false;
  for (const logging::LogStruct& e : service_.Logs()) {
    if (e.FunctionName != "support.Post" || e.Level != "error") continue;
    decoding |= e.Message.rfind("error decoding base64 zip data: ", 0) == 0;
    finding |= e.Message.rfind("error while finding the visit file: ", 0) == 0;
  }
  EXPECT_TRUE(decoding);
  EXPECT_TRUE(finding);
  EXPECT_EQ(support("{\"title\": ").status, 500);
  EXPECT_EQ(service_.Post("/api/v1/support", "{}", "text/plain").status, 422);
}

TEST(FileTreeTest, ListsEveryEntryInPreOrderSortedByName) {
  pyra::testing::TempDir tmp;
  fs::path root = tmp.path() / "quenmarot";
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::string tree;
  };
  const Case cases[] = {
      {{"zuno-pyra-local/logging/2025-07-25"},
       {"zuno-pyra-local/calib"},
       "quenmarot\n  zuno-pyra-local\n    calib\n    logging\n      2025-07-25"},
      {{"b", "a/z", "B"}, {"a/y"}, "quenmarot\n  B\n  a\n    y\n    z\n  b"},
      {{}, {}, "quenmarot"},
  };
  for (const Case& c : cases) {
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
  EXPECT_FALSE(fileTree((tmp.path() / "missing").string()).ok());
}

}  // namespace
}  // namespace pyra::visit::testing
