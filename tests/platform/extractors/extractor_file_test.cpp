#include "platform/extractors/extractor_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::extractors::ExtractorFile;
using platform::extractors::PatternStyle;

const std::string kMark = std::string(platform::extractors::kExtractorFileMark) + "\n";

TEST(ExtractorFileTest, ChoicesInOrderWithTheirSettings) {
  ExtractorFile file;
  std::string problem;
  ASSERT_TRUE(platform::extractors::ParseExtractorFile(kMark + "# a comment\r\n"
                                                               "\n"
                                                               "tool arc\r\n"
                                                               "arguments   xo {archive}\t{patterns}\r\n"
                                                               "patterns every-case\n"
                                                               "tool /usr/bin/lhasa\n"
                                                               "archive from-lzh-header\n"
                                                               "arguments xifq {archive} {patterns}\n",
                                                       file, problem))
      << problem;
  ASSERT_EQ(file.tools.size(), 2u);
  EXPECT_EQ(file.tools[0].program, "arc");
  EXPECT_EQ(file.tools[0].arguments, (std::vector<std::string>{"xo", "{archive}", "{patterns}"}));
  EXPECT_EQ(file.tools[0].patterns, PatternStyle::EveryCase);
  EXPECT_EQ(file.tools[0].archive, platform::extractors::ArchiveForm::AsIs);
  EXPECT_EQ(file.tools[1].program, "/usr/bin/lhasa");
  EXPECT_EQ(file.tools[1].patterns, PatternStyle::AsIs);
  EXPECT_EQ(file.tools[1].archive, platform::extractors::ArchiveForm::FromLzhHeader);
}

struct BadFile {
  const char* name;
  std::string text;
};

class BadExtractorFileTest : public ::testing::TestWithParam<BadFile> {};

// A file a sysop got wrong is refused whole, never half read.
TEST_P(BadExtractorFileTest, IsRefusedWithAReason) {
  ExtractorFile file;
  std::string problem;
  EXPECT_FALSE(platform::extractors::ParseExtractorFile(GetParam().text, file, problem));
  EXPECT_FALSE(problem.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadExtractorFileTest,
    ::testing::Values(
        BadFile{"NoMark", "tool unzip\narguments {archive} {patterns}\n"},
        BadFile{"MarkNotFirst", "\n" + kMark + "tool unzip\narguments {archive} {patterns}\n"},
        BadFile{"NoTool", kMark + "# nothing\n"},
        BadFile{"SettingBeforeTool", kMark + "patterns as-is\ntool unzip\narguments {archive} {patterns}\n"},
        BadFile{"NoArguments", kMark + "tool unzip\npatterns as-is\n"},
        BadFile{"NoArchivePlace", kMark + "tool unzip\narguments -o {patterns}\n"},
        BadFile{"PatternsTwice", kMark + "tool unzip\narguments {archive} {patterns} {patterns}\n"},
        BadFile{"EarlierToolIncomplete", kMark + "tool arc\ntool nomarch\narguments {archive} {patterns}\n"},
        BadFile{"RelativePathTool", kMark + "tool bin/unzip\narguments {archive} {patterns}\n"},
        BadFile{"TwoWordTool", kMark + "tool un zip\narguments {archive} {patterns}\n"},
        BadFile{"UnknownKeyword", kMark + "tool unzip\narguments {archive} {patterns}\nshell yes\n"},
        BadFile{"UnknownStyle", kMark + "tool unzip\narguments {archive} {patterns}\npatterns upper\n"},
        BadFile{"KeywordTwice",
                kMark + "tool unzip\narguments {archive} {patterns}\narguments {archive} {patterns}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct StyleCase {
  const char* name;
  PatternStyle style;
  std::vector<std::string> written;
};

class PatternStyleTest : public ::testing::TestWithParam<StyleCase> {};

TEST_P(PatternStyleTest, PatternsAsTheToolNeedsThem) {
  EXPECT_EQ(platform::extractors::WritePatterns(GetParam().style, {"*.DIZ", "?1.s"}), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Styles, PatternStyleTest,
                         ::testing::Values(StyleCase{"AsIs", PatternStyle::AsIs, {"*.DIZ", "?1.s"}},
                                           StyleCase{"LowerCase", PatternStyle::LowerCase, {"*.diz", "?1.s"}},
                                           StyleCase{
                                               "CaseClasses", PatternStyle::CaseClasses, {"*.[Dd][Ii][Zz]", "?1.[Ss]"}},
                                           StyleCase{"EveryCase",
                                                     PatternStyle::EveryCase,
                                                     {"*.DIZ", "*.DIz", "*.DiZ", "*.Diz", "*.dIZ", "*.dIz", "*.diZ",
                                                      "*.diz", "?1.S", "?1.s"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PatternStyleTest, ManyLettersGiveUpperAndLowerOnly) {
  EXPECT_EQ(platform::extractors::WritePatterns(PatternStyle::EveryCase, {"FILE_ID.DIZ"}),
            (std::vector<std::string>{"FILE_ID.DIZ", "file_id.diz"}));
}

TEST(ExtractorFileTest, ArgumentsTakeTheArchiveAndEveryWrittenPattern) {
  platform::extractors::ExtractorTool tool{
      "arj", {"e", "-y", "{archive}", "{patterns}", "-i"}, PatternStyle::CaseClasses, {}};
  EXPECT_EQ(platform::extractors::FillArguments(tool, "/run/archive.dat", {"*.DIZ", "*.DES"}),
            (std::vector<std::string>{"e", "-y", "/run/archive.dat", "*.[Dd][Ii][Zz]", "*.[Dd][Ee][Ss]", "-i"}));
}

}  // namespace
