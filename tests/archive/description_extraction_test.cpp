// Which entries are candidates, the converted copy of a description, and
// the temporary names, on a real tree mapped as drive C:.
#include "archive/description_extraction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "archive/extractor_location.h"
#include "dos_path/path_helpers.h"
#include "fs/work_directory.h"
#include "platform/dos_tree_fixture.h"
#include "platform/file_system/attributes.h"
#include "platform/process/clock.h"
#include "run_state/current_file.h"

namespace {

// Exercises three steps of getting a description out of an archive: IsCandidate picks the entries,
// ConvertDescriptionFile makes the converted copy and MakeTempName draws a free name. The fixture
// maps a real tree as drive C: with a work directory and an area. The code under test keeps its
// state in globals such as WorkDirPath, ArchiverPaths and CurrentArchivePath, so the set-up gives
// them known values. The conversion and naming tests first change into the work directory, because
// the names they create carry no path.
const std::string kZip = std::string("PK\x03\x04", 4) + std::string(76, '\0');

class ExtractionTest : public DosTreeTest {
 protected:
  void SetUp() override {
    DosTreeTest::SetUp();
    // WorkDirPath is a global that outlives the test, so its old value is kept here and put back
    // in TearDown.
    keptWorkDir_ = fs::WorkDirPath;
    tree.MakeDirectory("$$FM$$");
    tree.MakeDirectory("AREA");
    fs::WorkDirPath = "C:\\$$FM$$";
    archive::ArchiverPaths = {};
    // Only the zip extractor counts as found. The path is mere text here; these tests write no
    // such program into the tree.
    archive::ArchiverPaths.zip = "C:\\UTIL\\PKUNZIP.EXE";
    // A marker: a test that still finds it knows that IsCandidate said no before it stored a path.
    run_state::CurrentArchivePath = "untouched";
  }
  void TearDown() override {
    fs::WorkDirPath = keptWorkDir_;
    archive::ArchiverPaths = {};
  }

  // Builds a directory entry with a name and attributes only. The file behind it has to be written
  // to the tree separately, or IsCandidate will not find it.
  static fs::FileRecord Entry(const char* name, std::uint16_t attributes = platform::kAttrArchive) {
    fs::FileRecord record;
    record.name = name;
    record.attributes = attributes;
    return record;
  }

 private:
  text::PathText keptWorkDir_;
};

TEST_F(ExtractionTest, CandidatesAreArchivesWhoseExtractorWasFound) {
  tree.Write("AREA/GOOD.ZIP", kZip);
  tree.Write("AREA/README.TXT", "plain text");
  tree.Write("AREA/.HIDDEN", kZip);
  // Each of these names is a substring of C:\$$FM$$. The files hold the same bytes as GOOD.ZIP, so
  // only the name can be the reason for a refusal.
  for (const char* name : {"FM", "$$", "$$FM$$", "C", "M"}) tree.Write(std::string("AREA/") + name, kZip);
  tree.MakeDirectory("AREA/SUBDIR");
  struct Case {
    fs::FileRecord entry;
    bool candidate;
    const char* why;
  } cases[] = {
      {Entry("GOOD.ZIP"), true, "a zip, and PKUNZIP was found"},
      {Entry("README.TXT"), false, "no archive"},
      {Entry(".HIDDEN"), false, "a name beginning with a dot"},
      {Entry("SUBDIR", platform::kAttrDirectory), false, "exactly a directory"},
      {Entry("SUBDIR", platform::kAttrDirectory | platform::kAttrArchive), false, "a directory cannot be read"},
      {Entry("FM"), false, "a part of C:\\$$FM$$"},
      {Entry("$$"), false, "a part of C:\\$$FM$$"},
      {Entry("$$FM$$"), false, "the work directory's own name"},
      {Entry("C"), false, "the drive letter of C:\\$$FM$$"},
      {Entry("M"), false, "a letter of C:\\$$FM$$"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(archive::IsCandidate("C:\\AREA", c.entry), c.candidate) << c.entry.name.str() << ": " << c.why;
  }

  // Past the find, the path is kept even when the answer is no.
  ASSERT_TRUE(archive::IsCandidate("C:\\AREA", Entry("GOOD.ZIP")));
  EXPECT_EQ(run_state::CurrentArchivePath, "C:\\AREA\\GOOD.ZIP");
  EXPECT_EQ(run_state::FoundFile.name, "GOOD.ZIP");
  // kZip is 4 signature bytes and 76 zeros, 80 in all. Entry sets no size, so this one comes from
  // the file that was found.
  EXPECT_EQ(run_state::FoundFile.size, 80);
  EXPECT_EQ(run_state::CurrentArchiveType, file_type::Zip);
  // An empty path means that no extractor was found, so the archive accepted just above is now
  // refused.
  archive::ArchiverPaths.zip = "";
  EXPECT_FALSE(archive::IsCandidate("C:\\AREA", Entry("GOOD.ZIP")));
  EXPECT_FALSE(archive::IsCandidate("C:\\AREA", Entry("README.TXT")));
  EXPECT_EQ(run_state::CurrentArchivePath, "C:\\AREA\\README.TXT");
  // An entry gone since the scan changes nothing.
  EXPECT_FALSE(archive::IsCandidate("C:\\AREA", Entry("GONE.ZIP")));
  EXPECT_EQ(run_state::CurrentArchivePath, "C:\\AREA\\README.TXT");
}

// Cut to 79 characters, C:\...\ARCHIVE1.ZIP would be C:\...\ARCHIVE1, and
// that file's name, size and date would be listed for the archive.
TEST_F(ExtractionTest, AnEntryWhosePathPassesSeventyNineCharactersIsNoCandidate) {
  std::string host = "AREA";
  std::string dos = "C:\\AREA";
  // C:\AREA has 7 characters and each round adds 9, so seven rounds reach 70 exactly.
  while (dos.size() + 9 <= 70) {
    host += "/DDDDDDDD";
    dos += "\\DDDDDDDD";
  }
  // Fills any gap the first loop leaves, and there is none while the start has 7 characters. A new
  // directory needs two characters, so a gap of one would lengthen the last name instead.
  while (dos.size() < 70) {
    host += dos.size() + 2 <= 70 ? "/D" : "D";
    dos += dos.size() + 2 <= 70 ? "\\D" : "D";
  }
  ASSERT_EQ(dos.size(), 70u);
  tree.Write(host + "/ARCHIVE1.ZIP", kZip);
  tree.Write(host + "/ARCHIVE1", kZip + "another file");
  tree.Write(host + "/S.ZIP", kZip);
  // The path has 70 + 1 + 12 = 83 characters. Its first 79 end right after ARCHIVE1, which is the
  // other file written above.
  EXPECT_FALSE(archive::IsCandidate(dos, Entry("ARCHIVE1.ZIP")));
  EXPECT_EQ(run_state::CurrentArchivePath, "untouched");
  // 70 + 1 + 5 = 76 characters fit, so the depth of the directory alone is no reason to refuse.
  EXPECT_TRUE(archive::IsCandidate(dos, Entry("S.ZIP")));
  EXPECT_EQ(run_state::CurrentArchivePath, dos + "\\S.ZIP");
}

// Two rules explain the table: a CR is dropped, and an LF is written as CR LF. So a, LF, CR, b
// becomes a, CR, LF, b, and a text with CR alone runs together into one line without an end.
TEST_F(ExtractionTest, ConversionGivesCrLfLineEndsAndKeepsEveryOtherByte) {
  struct Case {
    const char* what;
    // A std::string built with an explicit length can hold the zero byte of the control bytes
    // case, where a plain literal would end.
    std::string source;
    std::string expected;
  } cases[] = {
      {"LF only", "one\ntwo\n", "one\r\ntwo\r\n"},
      {"CR only: one line", "one\rtwo\r", "onetwo"},
      {"CR LF", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"final line without LF", "one\ntwo", "one\r\ntwo"},
      {"control bytes and Ctrl-Z", std::string("a\x1A\tb\0c\n", 7), std::string("a\x1A\tb\0c\r\n", 8)},
      {"LF CR", "a\n\rb", "a\r\nb"},
      {"empty", "", ""},
  };
  // NEW.DIZ is given without a path and lands in the current directory, so that must be the work
  // directory for the reads below to find it.
  ASSERT_TRUE(dos_path::ChangeDriveAndDirectory("C:\\$$FM$$"));
  for (const Case& c : cases) {
    tree.Write("$$FM$$/FILE_ID.DIZ", c.source);
    EXPECT_EQ(archive::ConvertDescriptionFile("C:\\$$FM$$\\FILE_ID.DIZ", "NEW.DIZ"), platform::kNoError) << c.what;
    EXPECT_EQ(tree.Read("$$FM$$/NEW.DIZ"), c.expected) << c.what;
    // A successful conversion removes its source. NEW.DIZ stays from round to round and has to be
    // replaced, not added to.
    EXPECT_FALSE(tree.Exists("$$FM$$/FILE_ID.DIZ")) << c.what;
  }
  // A long description is copied whole.
  std::string large;
  for (int i = 0; i < 20000; ++i) large += "line\n";
  tree.Write("$$FM$$/BIG.DIZ", large);
  EXPECT_EQ(archive::ConvertDescriptionFile("C:\\$$FM$$\\BIG.DIZ", "NEW.DIZ"), platform::kNoError);
  // 20000 lines of 5 bytes are 100000 bytes, and each LF gains a CR, which makes 120000.
  EXPECT_EQ(tree.Read("$$FM$$/NEW.DIZ").size(), large.size() + 20000);
}

TEST_F(ExtractionTest, ReadOnlyDescriptionIsCopiedAndStaysBehind) {
  ASSERT_TRUE(dos_path::ChangeDriveAndDirectory("C:\\$$FM$$"));
  tree.Write("$$FM$$/FILE_ID.DIZ", "read only\n");
  ASSERT_EQ(platform::file_system::SetFileAttributes("C:\\$$FM$$\\FILE_ID.DIZ", platform::kAttrReadOnly),
            platform::kNoError);
  // The result speaks for the copy alone: the source cannot be deleted, yet that is not reported
  // as an error.
  EXPECT_EQ(archive::ConvertDescriptionFile("C:\\$$FM$$\\FILE_ID.DIZ", "NEW.DIZ"), platform::kNoError);
  EXPECT_EQ(tree.Read("$$FM$$/NEW.DIZ"), "read only\r\n");
  EXPECT_TRUE(tree.Exists("$$FM$$/FILE_ID.DIZ"));
  // DeleteFile respects the read-only attribute. It also returns false for a file that is already
  // gone, as the second try at NEW.DIZ shows.
  EXPECT_FALSE(archive::DeleteFile("C:\\$$FM$$\\FILE_ID.DIZ"));
  EXPECT_TRUE(archive::DeleteFile("C:\\$$FM$$\\NEW.DIZ"));
  EXPECT_FALSE(archive::DeleteFile("C:\\$$FM$$\\NEW.DIZ"));
}

// What an extractor left is read only as a plain file of the work
// directory: through a link or from elsewhere, a secret of the host would
// end up in the public listing.
TEST_F(ExtractionTest, ConversionRefusesLinksAndFilesOutsideTheWorkDirectory) {
  ASSERT_TRUE(dos_path::ChangeDriveAndDirectory("C:\\$$FM$$"));
  tree.Write("AREA/SECRET.TXT", "secret");
  ASSERT_EQ(symlink(tree.Path("AREA/SECRET.TXT").c_str(), tree.Path("$$FM$$/FILE_ID.DIZ").c_str()), 0);
  // A plain open of a FIFO for reading waits for a writer, and none comes here, so a conversion
  // that opened it that way would hang the test.
  ASSERT_EQ(mkfifo(tree.Path("$$FM$$/PIPE.DIZ").c_str(), 0600), 0);
  for (const char* source : {"C:\\$$FM$$\\FILE_ID.DIZ", "C:\\AREA\\SECRET.TXT", "C:\\$$FM$$\\PIPE.DIZ"}) {
    EXPECT_NE(archive::ConvertDescriptionFile(source, "NEW.DIZ"), platform::kNoError) << source;
    // A refusal must not leave even an empty target behind.
    EXPECT_FALSE(tree.Exists("$$FM$$/NEW.DIZ")) << source;
  }
  // The source outside the work directory must survive, although a successful conversion deletes
  // its source.
  EXPECT_TRUE(tree.Exists("AREA/SECRET.TXT"));
}

TEST_F(ExtractionTest, TempNamesAreXxxAndFiveColumnsFreeInTheCurrentDirectory) {
  ASSERT_TRUE(dos_path::ChangeDriveAndDirectory("C:\\$$FM$$"));
  // Seeds that make the generator's next number 41 and 63998.
  auto seedFor = [](std::uint32_t wanted) {
    for (std::uint32_t seed = 0;; ++seed) {
      platform::process::SeedRandom(seed);
      if (platform::process::Random(63999) == wanted) return seed;
    }
  };
  const std::uint32_t seed42 = seedFor(41);
  platform::process::SeedRandom(seed42);
  // The name holds the drawn number plus one, set to the right in five columns: 41 gives three
  // blanks and 42, while 63998 gives 63999 and fills them.
  EXPECT_EQ(archive::MakeTempName(), "xxx   42.$$$");
  platform::process::SeedRandom(seedFor(63998));
  EXPECT_EQ(archive::MakeTempName(), "xxx63999.$$$");

  // A name in use is drawn again.
  tree.Write("$$FM$$/XXX   42.$$$", "");
  // The same seed draws 42 first again and meets the file just written. Its XXX is in upper case,
  // so the check for a free name ignores case.
  platform::process::SeedRandom(seed42);
  const text::PathText next = archive::MakeTempName();
  EXPECT_NE(next, "xxx   42.$$$");
  // 3 letters, 5 columns and the 4 characters of .$$$ make 12.
  EXPECT_EQ(next.size(), 12u);
  EXPECT_EQ(next.view().substr(0, 3), "xxx");
  EXPECT_EQ(next.view().substr(8), ".$$$");
}

}  // namespace
