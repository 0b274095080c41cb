// What an areas file gives each area: its words, its settings, its
// defaults. (The problems of bad files are tested through the binary.)
#include "app/areas_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_tree.h"

namespace app {
namespace {

TEST(AreasFileTest, EachAreaGetsItsCommandLineSettingsAndDefaults) {
  testing_support::TempTree tree;
  tree.MakeDirectory("BBS");
  const std::string text = "drives = { c = \"" + tree.Path("BBS") +
                           "\" }\n"
                           "jobs = 3\n"
                           "[settings]\nLUMVEK_EXTRACT_SECONDS = 120\nTZ = \"UTC\"\n"
                           "[[area]]\ndirectory = 'c:\\files\\utils\\'\nswitches = [\"/o\", \"/t\"]\n"
                           "[[area]]\nname = \"cd\"\ndirectory = 'C:\\CD'\nmask = \"*.zip\"\n"
                           "listing = 'C:\\LISTS\\CD.BBS'\nsettings = { LUMVEK_EXTRACT_SECONDS = \"30\", "
                           "LUMVEK_EXTRACT_MEMORY = 134217728, LUMVEK_EXTRACT_PROCESSES = 16 }\n";
  AreasFile file;
  std::string problem;
  ASSERT_TRUE(ReadAreasFile(text, "bbs.toml", file, problem)) << problem;
  EXPECT_EQ(file.drives, "C=" + tree.Path("BBS"));
  EXPECT_EQ(file.jobs, 3u);
  EXPECT_EQ(file.freeLetter, 'Y');
  EXPECT_EQ(file.settleSeconds, 2);  // the watch's defaults
  EXPECT_EQ(file.longestSeconds, 30);
  ASSERT_EQ(file.areas.size(), 2u);
  const FileArea& utils = file.areas[0];
  EXPECT_EQ(utils.name, "C:\\FILES\\UTILS");
  EXPECT_EQ(utils.line, 6);
  EXPECT_EQ(AreaCommandWords(utils),
            (std::vector<std::string>{"/p:C:\\FILES\\UTILS", "/f:C:\\FILES\\UTILS\\FILES.BBS", "/o", "/t"}));
  EXPECT_EQ(utils.startHost, tree.Path("BBS"));
  const FileArea& cd = file.areas[1];
  EXPECT_EQ(AreaCommandWords(cd), (std::vector<std::string>{"/p:C:\\CD\\*.ZIP", "/f:C:\\LISTS\\CD.BBS"}));
  // The area's own settings come after the file's, so they win.
  EXPECT_EQ(cd.settings, (std::vector<std::pair<std::string, std::string>>{{"LUMVEK_EXTRACT_SECONDS", "120"},
                                                                           {"TZ", "UTC"},
                                                                           {"LUMVEK_EXTRACT_MEMORY", "134217728"},
                                                                           {"LUMVEK_EXTRACT_PROCESSES", "16"},
                                                                           {"LUMVEK_EXTRACT_SECONDS", "30"}}));
}

// Neither area has /o, the switch that sets overwrite; /t on one of them does not stand in the way
// of sharing.
TEST(AreasFileTest, AreasOfOneListingMayShareItWhenNoneEmptiesIt) {
  testing_support::TempTree tree;
  const std::string area = "[[area]]\ndirectory = 'C:\\A'\nlisting = 'C:\\ALL.BBS'\n";
  AreasFile file;
  std::string problem;
  EXPECT_TRUE(ReadAreasFile("drives = { C = \"" + tree.root() + "\" }\n" + area + "name = \"a\"\n" + area +
                                "name = \"b\"\nswitches = [\"/t\"]\n",
                            "f.toml", file, problem))
      << problem;
  EXPECT_EQ(file.areas[0].listingKey, file.areas[1].listingKey);
}

TEST(AreasFileTest, TheWatchTimesAreSecondsWholeOrNot) {
  testing_support::TempTree tree;
  const std::string area = "[[area]]\ndirectory = 'C:\\A'\n";
  AreasFile file;
  std::string problem;
  ASSERT_TRUE(ReadAreasFile("drives = { C = \"" + tree.root() +
                                "\" }\n[watch]\nsettle_seconds = 0.5\n"
                                "longest_seconds = 90\n" +
                                area,
                            "f.toml", file, problem))
      << problem;
  EXPECT_EQ(file.settleSeconds, 0.5);
  EXPECT_EQ(file.longestSeconds, 90);
}

}  // namespace
}  // namespace app
