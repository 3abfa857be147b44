// A stored file that cannot be read fails only what needs it: a post to its visit is refused
// with a text that names the stored document (never a bare decoding error), the readable
// documents stay as they were, and the export copies every other file as stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/strings.h"
#include "base/uuid.h"
#include "encryption/encryption.h"
#include "json/codec.h"
#include "storage/test_support.h"
#include "visit/id_forms.h"
#include "visit/service.h"

namespace pyra::visit::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kOtherKey[] = "fedcba9876543210";

class DamagedDocumentsTest : public ::testing::Test {
 protected:
  fs::path visits() const { return service_.base() / "visits"; }

  // A visit of one measurement, posted, and its stored document's bytes.
  std::string posted(const std::string& id) {
    EXPECT_EQ(service_.Post("/api/v1/visit", ToJson(MakeVisit(id, {NewUuid()}))).status, 200);
    return pyra::testing::ReadAll(visits() / id);
  }

  // The entries of the only archive of the export folder, by name, as stored there.
  std::map<std::string, std::string> exported() {
    std::map<std::string, std::string> out;
    const std::vector<std::string> files = service_.Files("export");
    EXPECT_EQ(files.size(), 1u);
    if (files.size() != 1) return out;
    const std::string zip = (service_.base() / "export" / files[0]).string();
    for (const std::string& entry : Split(Shell("zipinfo -1 '" + zip + "'"), '\n')) {
      if (!entry.empty()) out[entry] = Shell("unzip -p '" + zip + "' '" + entry + "'");
    }
    return out;
  }

  bool logged(const std::string& level, const std::string& begins) const {
    for (const logging::LogStruct& e : service_.Logs()) {
      if (e.Level == level && e.Message.rfind(begins, 0) == 0) return true;
    }
    return false;
  }

  StubSteps stubs_;
  Service service_{stubs_.steps()};
};

// Beside the readable lower-case document an earlier version's document under another case
// that cannot be read: the post names it, and neither document changes.
TEST_F(DamagedDocumentsTest, APostToAVisitWithAnUnreadableEarlierDocumentNamesIt) {
  struct Case {
    const char* what;
    std::string stored;  // the earlier document's bytes
    std::string says;    // what the answer says after naming it
    bool issue_record;   // a text that does not decipher aborts the request
  };
  const Case cases[] = {
      {"not an envelope", "illegal base64 data, as junk would be",
       " is damaged: it is not a document this service enciphered (illegal base64 data)", true},
      {"another key", encryption::encrypt(R"({"id":"x","measurements":[]})", kOtherKey).value(),
       " cannot be deciphered with this service's encryption key, or it is damaged (", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string lower = NewUuid();
    const std::string earlier = named(lower, kUpper);
    const std::string readable = posted(lower);
    pyra::testing::WriteAll(visits() / earlier, c.stored);
    const size_t issues = service_.Files("issues").size();

    Reply r = service_.Post("/api/v1/visit", ToJson(MakeVisit(lower, {NewUuid()})));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body.rfind("stored visit visits\\" + earlier + c.says, 0), 0u) << r.body;
    EXPECT_EQ(r.body.find(service_.programData().string()), std::string::npos) << r.body;
    EXPECT_EQ(pyra::testing::ReadAll(visits() / lower), readable);
    EXPECT_EQ(pyra::testing::ReadAll(visits() / earlier), c.stored);
    EXPECT_EQ(service_.Files("issues").size(), issues + (c.issue_record ? 1 : 0));
  }
}

// Whatever one file holds, the export goes on: a visit whose documents cannot be read as one
// is exported file by file as stored, a file that cannot be read at all is left out, and the
// other visits are exported as ever.
TEST_F(DamagedDocumentsTest, TheExportCopiesEveryFileItCanReadAsStored) {
  const std::string good = NewUuid(), split = NewUuid(), gone = NewUuid();
  const std::string good_text = posted(good);
  const std::string lower_text = posted(split);
  const std::string junk = "not an envelope at all";
  const std::string upper = named(split, kUpper);
  pyra::testing::WriteAll(visits() / upper, junk);
  // Listed as a file, but there is nothing to read.
  fs::create_symlink(service_.base() / "nowhere", visits() / gone);

  Reply r = service_.Get("/api/v1/export");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "\"hi\"");
  const std::map<std::string, std::string> entries = exported();
  EXPECT_EQ(entries, (std::map<std::string, std::string>{{good + ".json", good_text},
                                                         {split + ".json", lower_text},
                                                         {upper + ".json", junk}}));
  EXPECT_TRUE(logged("warning", "the visit " + split +
                                    " is stored under 2 names that cannot be "
                                    "read as one (stored visit visits\\" +
                                    upper + " is damaged"));
  EXPECT_TRUE(logged("warning",
                     "left out of the archive: the visit file \"" + gone + "\" cannot be read: "));
}

}  // namespace
}  // namespace pyra::visit::testing
