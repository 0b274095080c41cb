// What an areas file gives each area: its words, its settings, its
// defaults. (The problems of bad files are tested through the binary.)
#include "areas/areas_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_tree.h"

namespace areas {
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
                           "listing = 'C:\\LISTS\\CD.BBS'\noptional = true\n"
                           "settings = { LUMVEK_EXTRACT_SECONDS = \"30\", LUMVEK_CACHE = \"off\", "
                           "LUMVEK_SANDBOX = \"fallback\", LUMVEK_EXTRACT_MEMORY = 134217728, "
                           "LUMVEK_EXTRACT_PROCESSES = 16 }\n";
  AreasFile file;
  std::string problem;
  ASSERT_TRUE(ReadAreasFile(text, "bbs.toml", file, problem)) << problem;
  EXPECT_EQ(file.drives, "C=" + tree.Path("BBS"));
  EXPECT_EQ(file.areasAtOnce, 3u);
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
  EXPECT_FALSE(utils.optional);
  const FileArea& cd = file.areas[1];
  EXPECT_EQ(AreaCommandWords(cd), (std::vector<std::string>{"/p:C:\\CD\\*.ZIP", "/f:C:\\LISTS\\CD.BBS"}));
  // The area's own settings come after the file's, so they win.
  EXPECT_EQ(cd.settings, (std::vector<std::pair<std::string, std::string>>{{"LUMVEK_EXTRACT_SECONDS", "120"},
                                                                           {"TZ", "UTC"},
                                                                           {"LUMVEK_CACHE", "off"},
                                                                           {"LUMVEK_EXTRACT_MEMORY", "134217728"},
                                                                           {"LUMVEK_EXTRACT_PROCESSES", "16"},
                                                                           {"LUMVEK_EXTRACT_SECONDS", "30"},
                                                                           {"LUMVEK_SANDBOX", "fallback"}}));
  EXPECT_TRUE(cd.optional);
}

// Beyond ASCII, in the texts of values and in comments (the settings in
// the order of their names, as TOML tables keep them).
TEST(AreasFileTest, NamesAndSettingsMayHoldAnyPrintableCharacter) {
  testing_support::TempTree tree;
  const std::string text = "drives = { C = \"" + tree.root() +
                           "\" }  # f\xc3\xbcr alle\n"
                           "[[area]]\nname = \"Spiele f\xc3\xbcr Kinder \xe2\x98\xba\"\ndirectory = 'C:\\SPIELE'\n"
                           "settings = { TZ = '''Europe/Z\xc3\xbcrich''', LUMVEK_CLOCK = \"\"\"\\\n  1994\"\"\" }\n"
                           "switches = [\n  \"/c:\xc3\xa9\",  # \xc3\xa9\n]\n";
  AreasFile file;
  std::string problem;
  ASSERT_TRUE(ReadAreasFile(text, "bbs.toml", file, problem)) << problem;
  ASSERT_EQ(file.areas.size(), 1u);
  EXPECT_EQ(file.areas[0].name, "Spiele f\xc3\xbcr Kinder \xe2\x98\xba");
  EXPECT_EQ(file.areas[0].switches, (std::vector<std::string>{"/c:\xc3\xa9"}));
  EXPECT_EQ(file.areas[0].settings, (std::vector<std::pair<std::string, std::string>>{{"LUMVEK_CLOCK", "1994"},
                                                                                      {"TZ", "Europe/Z\xc3\xbcrich"}}));
}

// Appended to by all, or rebuilt by the first with /o (a later one's /o
// then changes nothing).
TEST(AreasFileTest, AreasOfOneListingShareItAppendedOrRebuiltByTheFirst) {
  testing_support::TempTree tree;
  const std::string area = "[[area]]\ndirectory = 'C:\\A'\nlisting = 'C:\\ALL.BBS'\n";
  for (const char* first : {"[\"/t\"]", "[\"/o\"]"}) {
    for (const char* second : {"[\"/t\"]", "[\"/o\", \"/t\"]"}) {
      if (std::string(first) == "[\"/t\"]" && std::string(second) != "[\"/t\"]") continue;
      SCOPED_TRACE(std::string(first) + " then " + second);
      AreasFile file;
      std::string problem;
      EXPECT_TRUE(ReadAreasFile("drives = { C = \"" + tree.root() + "\" }\n" + area + "name = \"a\"\nswitches = " +
                                    first + "\n" + area + "name = \"b\"\nswitches = " + second + "\n",
                                "f.toml", file, problem))
          << problem;
      ASSERT_EQ(file.areas.size(), 2u);
      EXPECT_EQ(file.areas[0].listingKey, file.areas[1].listingKey);
      EXPECT_EQ(file.areas[0].overwrites, std::string(first) == "[\"/o\"]");
    }
  }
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
}  // namespace areas
