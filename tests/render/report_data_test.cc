// The embedded data the analyses and reports read: every set decodes, and every file of
// their folders belongs to exactly one checked set.
#include "render/report_data.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/embedded.h"

namespace pyra::render {
namespace {

// Checks the embedded data files against a hand-written table of set names and their files. One
// test matches the table's names with those of ReportDataSets(), looks up each listed file and
// runs the loaders; the other matches the table's files with what the report folders really hold.
// Both read the same table, so a new, renamed or removed data file has to be entered there as
// well.
struct SetCase {
  std::string name;
  std::vector<std::string> files;
};

const std::vector<SetCase>& setCases() {
  // Built once on first use and then shared by reference. File names are full embedded paths, with
  // subfolders such as "render/pictures/".
  static const std::vector<SetCase> cases = {
      {"spirometry reference tables",
       {"spiro_reference/gli2012_coefficients.json",
        "spiro_reference/gli2012_lms_coefficients.json", "spiro_reference/pef_coefficients.json",
        "gli2012/gli2012_female_FEF2575.json", "gli2012/gli2012_female_FEF75.json",
        "gli2012/gli2012_female_FEV1.json", "gli2012/gli2012_female_FEV1FVC.json",
        "gli2012/gli2012_female_FVC.json", "gli2012/gli2012_male_FEF2575.json",
        "gli2012/gli2012_male_FEF75.json", "gli2012/gli2012_male_FEV1.json",
        "gli2012/gli2012_male_FEV1FVC.json", "gli2012/gli2012_male_FVC.json"}},
      {"FOT reference tables",
       {"fot_reference/berger2021_coefficients.json",
        "fot_reference/colagero2013_coefficients.json",
        "fot_reference/nowowiejska2008_coefficients.json"}},
      {"BTPS water-vapour table", {"spiro_report/water_vapour_pressure.json"}},
      {"report text catalogues",
       {"report_catalog/de-de.json", "report_catalog/en-gb.json", "report_catalog/en-us.json",
        "report_catalog/nl-nl.json", "report_catalog/zh-cn.json"}},
      {"interpretation tables",
       {"interpretation/states_fot_post.json", "interpretation/states_fot_pre.json",
        "interpretation/states_global.json", "interpretation/states_spiro_post.json",
        "interpretation/states_spiro_pre.json", "interpretation/texts_de.json",
        "interpretation/texts_en.json", "interpretation/texts_nl.json",
        "interpretation/texts_zh.json"}},
      {"interpretation pictures",
       {"render/pictures/interpretation_images.json", "render/pictures/summary_icons.json"}},
      {"page templates",
       {"render/templates/flow_volume_10.svg", "render/templates/flow_volume_12.svg",
        "render/templates/flow_volume_14.svg", "render/templates/flow_volume_4.svg",
        "render/templates/flow_volume_6.svg", "render/templates/flow_volume_8.svg",
        "render/templates/fot_graph.svg", "render/templates/fot_legend.svg",
        "render/templates/spiro_legend.svg", "render/templates/volume_time.svg",
        "render/templates/volume_time_zh_cn.svg", "render/templates/zscore_bar.svg"}},
      {"custom report headers", {"render/custom_report_headers.json"}},
      {"fallback report", {"fallback_report.pdf"}},
  };
  return cases;
}

TEST(ReportData, EverySetIsEmbeddedAndDecodes) {
  std::set<std::string> names;
  for (const ReportDataSet& set : ReportDataSets()) {
    // insert() reports false in its second member when the name is already there, which is how a
    // repeated set name shows up.
    EXPECT_TRUE(names.insert(std::string(set.name)).second) << set.name << " listed twice";
  }
  // Equal sizes plus the lookup of each expected name below rule out an extra set as well as a
  // missing one. Without the size check, a set absent from the table would pass unnoticed.
  ASSERT_EQ(names.size(), setCases().size());
  for (const SetCase& c : setCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names.count(c.name), 1u);
    for (const std::string& file : c.files) EXPECT_TRUE(EmbeddedFile(file)) << file;
  }
  // Loading the sets one by one names the set that fails to decode; LoadReportData() afterwards
  // checks the combined call.
  for (const ReportDataSet& set : ReportDataSets()) {
    const Status s = set.load();
    EXPECT_TRUE(s.ok()) << set.name << ": " << s.message();
  }
  const Status all = LoadReportData();
  EXPECT_TRUE(all.ok()) << all.message();
}

// A data file added to a report folder needs its place in a set, or no start checks it.
TEST(ReportData, EveryReportFileBelongsToOneSet) {
  // A multiset keeps duplicates: a file listed in two sets counts twice here but once among the
  // embedded files, so the comparison fails. A plain set would hide that.
  std::multiset<std::string> listed;
  for (const SetCase& c : setCases()) listed.insert(c.files.begin(), c.files.end());
  // This file lies outside the folders walked below, so it is entered by hand to match its own set
  // in the table.
  std::multiset<std::string> embedded = {"fallback_report.pdf"};
  for (const char* folder : {"spiro_reference", "gli2012", "fot_reference", "spiro_report",
                             "report_catalog", "interpretation", "render"}) {
    // emplace builds the std::string from the view; insert would not accept a string_view, as that
    // conversion is explicit.
    for (std::string_view name : EmbeddedFiles(folder)) embedded.emplace(name);
  }
  // Both sides are sorted, so the order of the table does not matter. A file missing on either
  // side fails: embedded but unlisted, or listed but not embedded.
  EXPECT_EQ(listed, embedded);
}

}  // namespace
}  // namespace pyra::render
