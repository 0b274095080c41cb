// The sample area as scripts/make-samples makes it: every file is what the
// area's README says it is, by the same first-80-bytes test the program
// applies, with the dates of the recipe and the same bytes on every run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_type/archive_type.h"
#include "platform/dos_tree_fixture.h"
#include "support/test_tree.h"

namespace {

using testing_support::ProcessResult;
using testing_support::RunProcess;

const std::string kMakeSamples = std::string(LUMVEK_SOURCE_DIR) + "/scripts/make-samples";
const std::string kFixtureMaker = std::string(LUMVEK_BUILD_DIR) + "/tests/lumvek-fixture";

class SampleAreaTest : public DosTreeTest {
 protected:
  ProcessResult Make(const std::string& folder) {
    return RunProcess(kMakeSamples, {tree.Path(folder), kFixtureMaker}, tree.root());
  }
};

TEST_F(SampleAreaTest, EveryFileIsOfTheKindItStandsFor) {
  ProcessResult made = Make("AREA");
  ASSERT_EQ(0, made.exitCode) << made.err;
  const struct {
    const char* name;
    file_type::ArchiveType type;
  } files[] = {
      {"DOOMEDIT.ZIP", file_type::Zip},    {"CHESSNUT.ZIP", file_type::Zip},   {"SRCCODE.ZIP", file_type::Zip},
      {"PKTOOLS.ARJ", file_type::Arj},     {"TERMINUS.LZH", file_type::Lzh},   {"OLDMODEM.LZH", file_type::Lzh},
      {"ANSIPACK.ARC", file_type::Arc},    {"QWKMAIL.EXE", file_type::SfxZip}, {"SPACEWAR.EXE", file_type::SfxArj},
      {"TEXTVIEW.EXE", file_type::SfxLzh}, {"README.TXT", file_type::Other},   {"BBSLOGO.GIF", file_type::Other},
  };
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tree.Path("AREA"))) {
    (void)entry;
    ++count;
  }
  EXPECT_EQ(std::size(files), count) << "a file of the area is not in this table";
  for (const auto& file : files) {
    EXPECT_EQ(file_type::ArchiveTypeName(file.type),
              file_type::ArchiveTypeName(file_type::ArchiveTypeByContent(std::string("C:\\AREA\\") + file.name)))
        << file.name;
  }
}

// The listing shows each archive's own date: the recipe's, in UTC, whatever
// the time zone of the machine that made the area.
TEST_F(SampleAreaTest, DatesAreTheRecipesAndBytesTheSameOnEveryRun) {
  ProcessResult first = RunProcess(kMakeSamples, {tree.Path("ONE"), kFixtureMaker}, tree.root(), {{"TZ", "EST5"}});
  ASSERT_EQ(0, first.exitCode) << first.err;
  ProcessResult second = Make("TWO");
  ASSERT_EQ(0, second.exitCode) << second.err;
  const struct {
    const char* name;
    time_t seconds;
  } dates[] = {
      {"DOOMEDIT.ZIP", 760955400},  // 1994-02-11 08:30:00
      {"TEXTVIEW.EXE", 750457200},  // 1993-10-12 20:20:00
      {"BBSLOGO.GIF", 754768800},   // 1993-12-01 18:00:00
  };
  for (const auto& date : dates) {
    struct stat status {};
    ASSERT_EQ(0, stat(tree.Path(std::string("ONE/") + date.name).c_str(), &status)) << date.name;
    EXPECT_EQ(date.seconds, status.st_mtime) << date.name;
  }
  for (const auto& entry : std::filesystem::directory_iterator(tree.Path("ONE"))) {
    std::string name = entry.path().filename().string();
    EXPECT_EQ(testing_support::ReadHostFile(entry.path().string()),
              testing_support::ReadHostFile(tree.Path("TWO/" + name)))
        << name;
  }
}

}  // namespace
