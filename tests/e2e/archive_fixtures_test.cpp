// The test archives are only worth what the real extractors make of them:
// each kind is read back by its own tool, member for member.
#include "support/archive_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_tree.h"

namespace {

using testing_support::ArchiveMember;
using testing_support::RunProcess;
using testing_support::TempTree;

const std::vector<ArchiveMember> kMembers = {
    {"FILE_ID.DIZ", "First line\r\nSecond line \xDB\xB2\xB1\r\n"},
    {"PROGRAM.DOC", std::string("bytes of every kind: \x00\x1A\xFF\n", 25)},
};

struct ReadBack {
  const char* label;
  std::vector<std::string> command;  // the tool and its words; the archive goes after them
  std::vector<std::string> patterns;
  std::string extractedName;  // the tool's name for FILE_ID.DIZ on the disk
};

std::string Tool(const std::string& name) {
  return "/usr/bin/" + name;
}

// Extracts into a fresh directory and returns FILE_ID.DIZ and PROGRAM.DOC as
// the tool wrote them.
std::vector<std::string> Extract(const ReadBack& how, const std::string& archiveBytes) {
  TempTree tree;
  std::string archive = tree.Write("in/ARCHIVE.DAT", archiveBytes);  // arj adds ".arj" to a name without one
  std::string out = tree.MakeDirectory("out");
  std::vector<std::string> words(how.command.begin() + 1, how.command.end());
  words.push_back(archive);
  words.insert(words.end(), how.patterns.begin(), how.patterns.end());
  RunProcess(how.command.front(), words, out, {{"TMPDIR", tree.MakeDirectory("tmp")}});
  std::string docName = how.extractedName == "file_id.diz" ? "program.doc" : "PROGRAM.DOC";
  return {tree.Read("out/" + how.extractedName), tree.Read("out/" + docName)};
}

const ReadBack kUnzip{"unzip", {Tool("unzip"), "-qq", "-o", "-j"}, {}, "FILE_ID.DIZ"};
const ReadBack kArj{"arj", {Tool("arj"), "e", "-+", "-y"}, {}, "FILE_ID.DIZ"};
const ReadBack kArc{"arc", {Tool("arc"), "xo"}, {}, "FILE_ID.DIZ"};
const ReadBack kLhasa{"lhasa", {Tool("lhasa"), "xfq"}, {}, "file_id.diz"};

TEST(ArchiveFixturesTest, EachKindIsReadBackByItsOwnTool) {
  using testing_support::SelfExtractorKind;
  using testing_support::ToolArchiveKind;
  auto zip = testing_support::MakeToolArchive(ToolArchiveKind::Zip, kMembers);
  auto arj = testing_support::MakeToolArchive(ToolArchiveKind::Arj, kMembers);
  auto arc = testing_support::MakeToolArchive(ToolArchiveKind::Arc, kMembers);
  ASSERT_TRUE(zip.ok) << zip.error;
  ASSERT_TRUE(arj.ok) << arj.error;
  ASSERT_TRUE(arc.ok) << arc.error;
  std::string lzh = testing_support::MakeLzhArchive(kMembers);
  struct Case {
    const char* label;
    std::string archive;
    const ReadBack& tool;
  } cases[] = {
      {"zip", zip.bytes, kUnzip},
      {"arj", arj.bytes, kArj},
      {"arc", arc.bytes, kArc},
      {"lzh", lzh, kLhasa},
      // Each tool finds the archive behind the program header.
      {"self-extracting zip", testing_support::WrapSelfExtractor(SelfExtractorKind::Zip, zip.bytes), kUnzip},
      {"self-extracting arj", testing_support::WrapSelfExtractor(SelfExtractorKind::Arj, arj.bytes), kArj},
      {"self-extracting lzh", testing_support::WrapSelfExtractor(SelfExtractorKind::Lzh, lzh), kLhasa},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " read by " + c.tool.label);
    std::vector<std::string> extracted = Extract(c.tool, c.archive);
    EXPECT_EQ(kMembers[0].bytes, extracted[0]);
    EXPECT_EQ(kMembers[1].bytes, extracted[1]);
  }
}

TEST(ArchiveFixturesTest, SelfExtractorCarriesItsKindsSignatureInTheFirst80Bytes) {
  using testing_support::SelfExtractorKind;
  struct Case {
    SelfExtractorKind kind;
    std::string signature;
  } cases[] = {
      {SelfExtractorKind::Zip, std::string("\x5A\x98\x00\x1F\x00\x0B", 6)},
      {SelfExtractorKind::Arj, std::string("\x5A\x0A\x00\x1E", 4)},
      {SelfExtractorKind::Arj, "RJSX"},
      {SelfExtractorKind::Lzh, std::string("MZ\x64\x00\x04\x00\x00\x00\x02\x00\x00\x10\xFF\xFF", 14)},
  };
  const std::string archive = testing_support::MakeLzhArchive(kMembers);
  for (const auto& c : cases) {
    std::string program = testing_support::WrapSelfExtractor(c.kind, archive);
    EXPECT_EQ(0u, program.rfind("MZ", 0));
    EXPECT_NE(std::string::npos, program.substr(0, 80).find(c.signature));
    EXPECT_EQ(archive, program.substr(program.size() - archive.size()));
  }
}

// arj stores the time it ran; the fixture pins it to the members' stamp, so
// that archives made a second apart are the same bytes.
TEST(ArchiveFixturesTest, ArjMainHeaderCarriesTheStampNotTheTimeOfTheRun) {
  testing_support::DosStamp stamp{1993, 11, 5, 14, 2, 0};
  auto arj = testing_support::MakeToolArchive(testing_support::ToolArchiveKind::Arj, kMembers, stamp, "PIN.ARJ");
  ASSERT_TRUE(arj.ok) << arj.error;
  // 14:02:00 on 1993-11-05 as a DOS time word and date word.
  const std::string pinned("\x40\x70\x65\x1B", 4);
  EXPECT_EQ(pinned, arj.bytes.substr(12, 4));
  EXPECT_EQ(pinned, arj.bytes.substr(16, 4));

  TempTree tree;
  tree.Write("PIN.ARJ", arj.bytes);
  auto test = RunProcess(Tool("arj"), {"t", "-+", "PIN.ARJ"}, tree.root());
  EXPECT_EQ(0, test.exitCode) << test.out;
}

TEST(ArchiveFixturesTest, ParseDosStampTakesOnlyADosDate) {
  auto stamp = testing_support::ParseDosStamp("1994-02-11 08:30:05");
  ASSERT_TRUE(stamp.has_value());
  EXPECT_EQ(1994, stamp->year);
  EXPECT_EQ(2, stamp->month);
  EXPECT_EQ(11, stamp->day);
  EXPECT_EQ(5, stamp->second);
  for (const char* bad : {"1979-12-31 23:59:59", "1994-13-01 00:00:00", "1994-02-11", "1994-02-11 08:30:05x"}) {
    EXPECT_FALSE(testing_support::ParseDosStamp(bad).has_value()) << bad;
  }
}

}  // namespace
