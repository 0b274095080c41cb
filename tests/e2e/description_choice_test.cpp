// Which description the real binary lists when an archive holds several,
// in archives made by the real zip and arj and by the LZH writer: the
// author's FILE_ID.DIZ over any other .DIZ, the shallowest over a nested
// one, and among equals the first in the archive's order.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/test_tree.h"

namespace {

using testing_support::ArchiveMember;
using testing_support::ProcessResult;
using testing_support::TempTree;

// Enough letters for the 80 bytes the typing reads, packed or not.
const std::string kPadding = [] {
  std::string text;
  std::uint32_t state = 4711;
  for (int i = 0; i < 200; ++i) {
    state = state * 1103515245u + 12345u;
    text += static_cast<char>('A' + (state >> 16) % 26);
  }
  return text;
}();

struct ChoiceCase {
  const char* stem;  // the archive's name without its extension
  std::vector<ArchiveMember> members;
  const char* listed;  // the first description line the entry shows
};

// Members in archive order; "/" between stored folders.
const std::vector<ChoiceCase> kCases = {
    {"ADFIRST",
     {{"BBSAD.DIZ", "Visit The Dragon BBS 555-1234!\r\n"}, {"FILE_ID.DIZ", "The author's text\r\n"}},
     "The author's text"},
    {"AAAFIRST",
     {{"AAA.DIZ", "Visit The Dragon BBS 555-1234!\r\n"}, {"file_id.diz", "Lower-case author\r\n"}},
     "Lower-case author"},
    {"NESTED", {{"SRC/FILE_ID.DIZ", "The nested one\r\n"}, {"FILE_ID.DIZ", "The top one\r\n"}}, "The top one"},
    {"DEEPER",
     {{"A/B/FILE_ID.DIZ", "Two folders down\r\n"}, {"C/FILE_ID.DIZ", "One folder down\r\n"}},
     "One folder down"},
    // The author's name wins over the depth of an advertisement.
    {"ADONTOP",
     {{"BBSAD.DIZ", "Visit The Dragon BBS 555-1234!\r\n"}, {"DOC/FILE_ID.DIZ", "Author below\r\n"}},
     "Author below"},
    {"EQUALS",
     {{"SECOND.DIZ", "First in the archive\r\n"}, {"FIRST.DIZ", "Second in the archive\r\n"}},
     "First in the archive"},
    {"EQUALSIN",
     {{"X/FILE_ID.DIZ", "First of two folders\r\n"}, {"A/FILE_ID.DIZ", "Second of two folders\r\n"}},
     "First of two folders"},
    // The order of the patterns stands: a nested .DIZ before a top .SDI.
    {"DIZSDI", {{"NOTES.SDI", "The sdi\r\n"}, {"DOCS/INFO.DIZ", "The nested diz\r\n"}}, "The nested diz"},
};

enum class Kind { Zip, Arj, Lzh };

struct KindCase {
  Kind kind;
  const char* extension;
};

// The work directory on a tmpfs (mapped as a drive of its own, named by
// PKTMP), when the machine has one: there the inode numbers count up with
// every file made, so the archive's order among equals is exact. On ext4
// birth times are coarse and inode numbers follow other processes'
// deletions (the parallel run's own among them).
std::string TemporaryBase() {
  std::string pattern = "/dev/shm/lvchoice-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) return pattern;
  return {};
}

class DescriptionChoiceTest : public ::testing::TestWithParam<KindCase> {
 protected:
  void SetUp() override {
    area_ = tree_.MakeDirectory("AREA");
    shm_ = TemporaryBase();
  }
  void TearDown() override {
    if (!shm_.empty()) std::filesystem::remove_all(shm_);
  }

  void Make(const ChoiceCase& c) {
    std::vector<ArchiveMember> members = c.members;
    members.push_back({"PAD.TXT", kPadding});
    const std::string name = std::string("AREA/") + c.stem + GetParam().extension;
    if (GetParam().kind == Kind::Lzh) {
      // LZH archives store DOS paths.
      for (ArchiveMember& member : members) {
        for (char& ch : member.name) ch = ch == '/' ? '\\' : ch;
      }
      tree_.Write(name, testing_support::MakeLzhArchive(members));
      return;
    }
    auto made = testing_support::MakeToolArchive(
        GetParam().kind == Kind::Zip ? testing_support::ToolArchiveKind::Zip : testing_support::ToolArchiveKind::Arj,
        members);
    ASSERT_TRUE(made.ok) << made.error;
    tree_.Write(name, made.bytes);
  }

  ProcessResult Run(const std::string& jobs) {
    return testing_support::RunProcess(LUMVEK_BINARY, {"/o"}, area_,
                                       {{"LUMVEK_DRIVES", "C=" + tree_.root() + ";T=" + shm_},
                                        {"LUMVEK_CLOCK", "1994-03-07 21:05:00"},
                                        {"LUMVEK_JOBS", jobs},
                                        {"TMPDIR", temp_.root()},
                                        {"PKTMP", shm_ + "/"}});
  }

  // The first description line of each entry, by name.
  std::map<std::string, std::string> Listed() const {
    std::map<std::string, std::string> listed;
    const std::string listing = tree_.Read("AREA/FILES.BBS");
    for (std::size_t at = 0; at < listing.size();) {
      std::size_t end = listing.find("\r\n", at);
      if (end == std::string::npos) end = listing.size();
      const std::string line = listing.substr(at, end - at);
      at = end + 2;
      if (line.size() < 33 || line[0] == ' ') continue;
      std::string name = line.substr(0, 13);
      name.erase(name.find_last_not_of(' ') + 1);
      std::string text = line.substr(33);
      text.erase(text.find_last_not_of(' ') + 1);
      listed[name] = text;
    }
    return listed;
  }

  TempTree tree_;
  TempTree temp_;
  std::string shm_;
  std::string area_;
};

TEST_P(DescriptionChoiceTest, AuthorsThenShallowestThenFirstInTheArchive) {
  if (shm_.empty()) GTEST_SKIP() << "no /dev/shm: the order among equals is exact only on a tmpfs";
  for (const ChoiceCase& c : kCases) Make(c);
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("LUMVEK_JOBS=") + jobs);
    const ProcessResult result = Run(jobs);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::map<std::string, std::string> listed = Listed();
    for (const ChoiceCase& c : kCases) {
      const std::string name = std::string(c.stem) + GetParam().extension;
      const auto found = listed.find(name);
      ASSERT_NE(found, listed.end()) << name << " not listed:\n" << tree_.Read("AREA/FILES.BBS");
      EXPECT_EQ(found->second, c.listed) << name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(temp_.root()));
    EXPECT_TRUE(std::filesystem::is_empty(shm_));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DescriptionChoiceTest,
                         ::testing::Values(KindCase{Kind::Zip, ".ZIP"}, KindCase{Kind::Arj, ".ARJ"},
                                           KindCase{Kind::Lzh, ".LZH"}),
                         [](const ::testing::TestParamInfo<KindCase>& info) {
                           return std::string(info.param.extension + 1);
                         });

}  // namespace
