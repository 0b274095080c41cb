// Whole listings of one file area, through the real binary and the real
// extractors, compared byte for byte with the listings kept under
// tests/data/listings (see tests/data/README.md for the recipe).
//
// LUMVEK_REGENERATE_GOLDEN=1 writes the listings instead of comparing them;
// review the diff before committing it. A case whose listing is missing is
// skipped, not failed, so a new case can land before its listing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/listing_checks.h"
#include "support/test_tree.h"

namespace {

using testing_support::ArchiveMember;
using testing_support::DosStamp;
using testing_support::ProcessResult;
using testing_support::TempTree;
using namespace std::string_literals;

const std::string kListings = std::string(LUMVEK_SOURCE_DIR) + "/tests/data/listings/";

bool Regenerating() {
  const char* value = std::getenv("LUMVEK_REGENERATE_GOLDEN");
  return value != nullptr && std::string_view(value) == "1";
}

using testing_support::MaskFreeSpace;

DosStamp Day(int month, int day) {
  return DosStamp{1994, month, day, 10, 30, 0};
}

// The area every case lists: C:\AREA on a drive of its own, with C:\DEFAULT.DIZ
// for /d:. Made once; the cases only add and remove the listing.
class GoldenArea {
 public:
  GoldenArea() {
    area_ = tree_.MakeDirectory("AREA");
    using testing_support::SelfExtractorKind;
    using testing_support::ToolArchiveKind;
    const std::string doc = "Read me first.\r\n";
    Tool(ToolArchiveKind::Zip, "ZIPDIZ.ZIP", Day(1, 10),
         {{"FILE_ID.DIZ",
           "ZIPDIZ 1.0 - a ZIP archive whose FILE_ID.DIZ\r\nhas three lines, the first of them exactly\r\n"
           "44 characters long.\r\n"},
          {"ZIPDIZ.DOC", doc}});
    Tool(ToolArchiveKind::Arj, "ARJDIZ.ARJ", Day(2, 20),
         {{"FILE_ID.DIZ", "\xDB\xB2\xB1\xB0 ARJDIZ 2.0 \xB0\xB1\xB2\xDB\r\n" + std::string(30, '\xC4') +
                              "\r\nAn ARJ archive with CP437 art.\r\n" + std::string(30, '\xCD') + "\r\n"},
          {"ARJDIZ.DOC", doc}});
    Lzh("LZHSDI.LZH", Day(3, 1),
        {{"LZHSDI.SDI", "LZHSDI 0.9 - an LZH archive with\r\na .SDI description.\r\n"}, {"LZHSDI.DOC", doc}});
    Tool(ToolArchiveKind::Arc, "ARCDES.ARC", Day(1, 5),
         {{"ARCDES.DES", "ARCDES 1.1 - an ARC archive with a .DES\r\ndescription.\r\n"}, {"ARCDES.DOC", doc}});
    auto zip = testing_support::MakeToolArchive(
        ToolArchiveKind::Zip, {{"FILE_ID.DIZ", "SFXZIP - a self-extracting ZIP.\r\n"}, {"SFXZIP.DOC", doc}}, Day(2, 2));
    Write("SFXZIP.EXE", Day(2, 2), testing_support::WrapSelfExtractor(SelfExtractorKind::Zip, zip.bytes), zip.ok);
    auto arj = testing_support::MakeToolArchive(
        ToolArchiveKind::Arj, {{"FILE_ID.DIZ", "SFXARJ - a self-extracting ARJ.\r\n"}, {"SFXARJ.DOC", doc}}, Day(2, 3));
    Write("SFXARJ.EXE", Day(2, 3), testing_support::WrapSelfExtractor(SelfExtractorKind::Arj, arj.bytes), arj.ok);
    Write("SFXLZH.EXE", Day(2, 4),
          testing_support::WrapSelfExtractor(
              SelfExtractorKind::Lzh,
              testing_support::MakeLzhArchive(
                  {{"FILE_ID.DIZ", "SFXLZH - a self-extracting LZH.\r\n"}, {"SFXLZH.DOC", doc}}, Day(2, 4))),
          true);
    Tool(ToolArchiveKind::Zip, "NODESC.ZIP", Day(3, 3), {{"NODESC.DOC", "No description in this one.\r\n"}});
    // Long enough for the 80 bytes the type is read from.
    Tool(ToolArchiveKind::Arc, "NODESC.ARC", Day(3, 4),
         {{"NODESC.DOC",
           "Nor in this one, an ARC archive of one member. Its text is long enough\r\n"
           "for the archive to reach the eighty bytes that tell its type.\r\n"}});
    // Read-only, so that the order by attributes differs from the others.
    std::filesystem::permissions(tree_.Path("AREA/NODESC.ARC"), std::filesystem::perms::owner_read |
                                                                    std::filesystem::perms::group_read |
                                                                    std::filesystem::perms::others_read);
    // The description lines the rules treat apart: a line past 44 characters,
    // empty lines and a line of stripped characters alone (one-liner joins),
    // a lone LF (a line end once extracted), a line past 255 characters, and a
    // Ctrl-Z that ends the text.
    Tool(ToolArchiveKind::Zip, "EDGES.ZIP", Day(1, 20),
         {{"FILE_ID.DIZ",
           "EDGES 3.1\r\n\r\n\r\n\x00\x01\x1B\x7E\xB0\xB1\xFF\r\nTab\tand~tilde vanish from one-liners.\r\n"s
           "This line of forty-nine characters keeps only 44.\r\n"
           "A lone LF\nstarts a line of its own.\r\n" +
               std::string(300, '=') +
               "\r\nThe line after the long one.\r\nLast line.\r\n\x1A"
               "Hidden behind the Ctrl-Z.\r\n"},
          {"EDGES.DOC", doc}});
    // A description without a line: the head alone, but counted as described.
    Tool(ToolArchiveKind::Zip, "EMPTY.ZIP", Day(1, 21), {{"FILE_ID.DIZ", ""}, {"EMPTY.DOC", doc}});
    // Named like an archive but none: no entry, nor for an archive below 80 bytes.
    Write("FAKE.ZIP", Day(1, 3), "Not an archive, although its name ends in .ZIP.\r\n" + doc, true);
    Tool(ToolArchiveKind::Arc, "TINY.ARC", Day(1, 4), {{"TINY.DOC", "Tiny.\r\n"}});
    Write("README.TXT", Day(1, 1),
          "Welcome to the test area. This text file is no archive and gets no entry\r\nin the listing.\r\n", true);
    Write("PICTURE.GIF", Day(1, 2),
          std::string("GIF89a\x02\x00\x02\x00\xF3\x00\x00", 13) + std::string(96, '\x40') + ";", true);
    // An empty line and a line of stripped characters: the one-liner of a
    // default description keeps no space for them.
    tree_.Write("DEFAULT.DIZ", "No description came with this file.\r\n\r\n\x01~\xDB\r\nAsk the uploader for one.\r\n");
    // As a Linux editor writes it: LF alone ends each line.
    tree_.Write("UNIXLF.DIZ", "Described by a Linux editor,\nLF alone ends each line.\n");
  }

  // Whatever went wrong while the area was made; empty when nothing did.
  const std::string& problems() const { return problems_; }

  ProcessResult Run(const std::vector<std::string>& arguments) {
    return testing_support::RunProcess(LUMVEK_BINARY, arguments, area_,
                                       {{"LUMVEK_DRIVES", "C=" + tree_.root()},
                                        {"LUMVEK_CLOCK", "1994-03-07 21:05:00"},
                                        {"TZ", "UTC"},
                                        {"LC_ALL", "C"},
                                        {"TMPDIR", temp_.root()},
                                        {"PKTMP", ""}});
  }

  void SetListing(const std::string* content) {
    std::filesystem::remove(tree_.Path("AREA/FILES.BBS"));
    if (content != nullptr) tree_.Write("AREA/FILES.BBS", *content);
  }

  std::string Listing() const { return tree_.Read("AREA/FILES.BBS"); }

 private:
  void Write(const std::string& name, const DosStamp& stamp, const std::string& bytes, bool made) {
    std::string path = tree_.Path("AREA/" + name);
    if (!made || !testing_support::WriteHostFile(path, bytes) || !testing_support::SetHostFileTime(path, stamp)) {
      problems_ += "cannot make " + name + "\n";
    }
  }

  void Tool(testing_support::ToolArchiveKind kind, const std::string& name, const DosStamp& stamp,
            const std::vector<ArchiveMember>& members) {
    auto made = testing_support::MakeToolArchive(kind, members, stamp, name);
    if (!made.ok) problems_ += name + ": " + made.error + "\n";
    Write(name, stamp, made.bytes, made.ok);
  }

  void Lzh(const std::string& name, const DosStamp& stamp, const std::vector<ArchiveMember>& members) {
    Write(name, stamp, testing_support::MakeLzhArchive(members, stamp), true);
  }

  TempTree tree_;
  TempTree temp_;
  std::string area_;
  std::string problems_;
};

struct GoldenCase {
  const char* name;  // also the listing's file name, NAME.BBS
  std::vector<std::string> arguments;
  const char* existingListing = nullptr;  // the listing before the run; none when null
};

const GoldenCase kCases[] = {
    {"Normal", {}},
    {"OneLiner", {"/1"}},
    {"OneLinerOf40", {"/1:40"}},
    {"ContinuationPrefix", {"/c:|"}},
    {"DefaultDescription", {"/d:C:\\DEFAULT.DIZ"}},
    {"DefaultDescriptionOneLiner", {"/d:C:\\DEFAULT.DIZ", "/1"}},
    // Below 38 the trimmed text reads on past the empty lines.
    {"DefaultDescriptionOneLinerOf38", {"/d:C:\\DEFAULT.DIZ", "/1:38"}},
    {"DefaultDescriptionLineFeeds", {"/d:C:\\UNIXLF.DIZ"}},
    {"LeaveOutUndescribed", {"/x"}},
    {"OnlyUndescribed", {"/e"}},
    {"LeaveOutAndOnlyUndescribed", {"/x", "/e"}},
    {"Title", {"/t"}},
    {"SortByName", {"/s:n"}},
    {"SortByExtension", {"/s:e"}},
    {"SortByDate", {"/s:d"}},
    {"SortBySize", {"/s:s"}},
    {"SortByAttributes", {"/s:a"}},
    {"SortByPath", {"/s:p"}},
    {"MaskInFilePath", {"/p:C:\\AREA\\*.ZIP"}},
    {"AppendToExisting", {"/t"}, "Earlier block\r\nOLD.ZIP          1234  01-01-94  An entry kept\r\n\x1A"},
    // Cut at the first Ctrl-Z; the last line kept has no line end, so one comes first.
    {"AppendAfterLineWithoutEnd",
     {},
     "Kept line\r\nA last line without its end\x1A\x1A"
     "dropped behind the mark\r\n"},
};

class GoldenTest : public ::testing::TestWithParam<GoldenCase> {
 protected:
  static void SetUpTestSuite() { area_ = std::make_unique<GoldenArea>(); }
  static void TearDownTestSuite() { area_.reset(); }
  static std::unique_ptr<GoldenArea> area_;
};

std::unique_ptr<GoldenArea> GoldenTest::area_;

TEST_P(GoldenTest, ListingMatchesTheKeptOne) {
  const GoldenCase& c = GetParam();
  ASSERT_EQ("", area_->problems());
  std::string goldenPath = kListings + c.name + ".BBS";
  bool regenerate = Regenerating();
  if (!regenerate && !std::filesystem::exists(goldenPath)) {
    GTEST_SKIP() << "no kept listing " << goldenPath << "; make it with LUMVEK_REGENERATE_GOLDEN=1";
  }

  std::string existing = c.existingListing ? c.existingListing : "";
  area_->SetListing(c.existingListing ? &existing : nullptr);
  ProcessResult result = area_->Run(c.arguments);
  ASSERT_EQ(0, result.exitCode) << result.err;
  std::string listing = MaskFreeSpace(area_->Listing());
  area_->SetListing(nullptr);

  if (regenerate) {
    std::filesystem::create_directories(kListings);
    ASSERT_TRUE(testing_support::WriteHostFile(goldenPath, listing)) << goldenPath;
    return;
  }
  EXPECT_EQ(testing_support::ReadHostFile(goldenPath), listing) << "listing differs from " << goldenPath;
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

}  // namespace
