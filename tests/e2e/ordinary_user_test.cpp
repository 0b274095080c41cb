// An ordinary user's nightly run, as the cron lines have it: drive C: is
// the BBS folder, which the user may not write, and the host's temporary
// folder lies on no drive. The run's private directory must still be where
// the work directory goes, and a work directory the run cannot make or
// write must stop the run at start rather than leave every archive
// undescribed. As root the runs are made as nobody (root writes
// everywhere); the binary is copied where nobody reaches it when the
// checkout lies out of its reach.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/sandbox_modes.h"
#include "support/test_tree.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::SandboxMode;
using testing_support::TempTree;

constexpr int kNobody = 65534;
const std::string kEarlier = "EARLIER.ZIP     1234  01-02-94  A line an earlier run wrote\r\n";

// Whether the user may run the binary and read the extractor files beside it.
bool Reaches(int user, const std::string& binary) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(static_cast<gid_t>(user)) != 0 || setuid(static_cast<uid_t>(user)) != 0) _exit(2);
    const std::string extractors = std::filesystem::path(binary).parent_path().string() + "/extractors";
    _exit(access(binary.c_str(), X_OK) == 0 && access(extractors.c_str(), R_OK | X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class OrdinaryUserTest : public ::testing::TestWithParam<SandboxMode> {
 protected:
  void SetUp() override {
    asRoot_ = geteuid() == 0;
    options_.userId = asRoot_ ? kNobody : -1;
    ASSERT_EQ(chmod(tree_.root().c_str(), 0755), 0);
    binary_ = LUMVEK_BINARY;
    if (asRoot_ && !Reaches(kNobody, binary_)) {
      const std::string folder = tree_.MakeDirectory("BIN");
      std::filesystem::copy_file(binary_, folder + "/lumvek");
      std::filesystem::copy(std::filesystem::path(binary_).parent_path() / "extractors", folder + "/extractors");
      binary_ = folder + "/lumvek";
    }
    bbs_ = tree_.MakeDirectory("BBS");
    area_ = tree_.MakeDirectory("BBS/FILES/UTILS");
    for (const char* name : {"TOOL.ZIP", "OTHER.ZIP"}) {
      const auto made = testing_support::MakeToolArchive(
          testing_support::ToolArchiveKind::Zip,
          {{"FILE_ID.DIZ", std::string("Described ") + name + "\r\n"}, {"PAD.TXT", std::string(300, 'p')}});
      ASSERT_TRUE(made.ok) << made.error;
      tree_.Write(std::string("BBS/FILES/UTILS/") + name, made.bytes);
    }
    tree_.Write("BBS/FILES/UTILS/FILES.BBS", kEarlier);
    for (const char* folder : {"TMP", "VARTMP"}) Own(tree_.MakeDirectory(folder), 0700);
    Own(area_, 0755);
    Own(tree_.Path("BBS/FILES/UTILS/FILES.BBS"), 0644);
    // The BBS folder is not the user's to write: root's, or shut to its owner.
    if (!asRoot_) {
      ASSERT_EQ(chmod(bbs_.c_str(), 0555), 0);
    }

    if (GetParam() == SandboxMode::Namespaces &&
        RunProcess(binary_, {"--version"}, tree_.root(), {{"LUMVEK_SANDBOX", ""}}, options_)
                .out.find("Extractor sandbox: namespaces") == std::string::npos) {
      GTEST_SKIP() << "the kernel refuses this user the sandbox's namespaces";
    }
  }
  void TearDown() override { chmod(bbs_.c_str(), 0755); }

  // The path made the run user's, with the mode.
  void Own(const std::string& path, mode_t mode) {
    if (asRoot_) {
      ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }

  std::map<std::string, std::string> Environment(std::map<std::string, std::string> extra) const {
    extra.emplace("LUMVEK_DRIVES", "C=" + bbs_);
    extra.emplace("LUMVEK_CLOCK", "1994-03-07 21:05:00");
    extra.emplace("TMPDIR", tree_.Path("TMP"));
    extra.emplace("PKTMP", "");
    extra.emplace("LUMVEK_SANDBOX", testing_support::SandboxSetting(GetParam()));
    return extra;
  }

  // The crontab line's run: from the BBS folder, area and listing named.
  ProcessResult RunCronLine(std::map<std::string, std::string> extra = {}) {
    return RunProcess(binary_, {"/p:C:\\FILES\\UTILS", "/f:C:\\FILES\\UTILS\\FILES.BBS", "/o"}, bbs_,
                      Environment(std::move(extra)), options_);
  }

  std::string Listing() const { return tree_.Read("BBS/FILES/UTILS/FILES.BBS"); }

  bool NothingLeftIn(const std::string& relative) const { return std::filesystem::is_empty(tree_.Path(relative)); }

  TempTree tree_;
  ProcessOptions options_;
  bool asRoot_ = false;
  std::string binary_;
  std::string bbs_;
  std::string area_;
};

// The temporary folder on no drive, from TMPDIR, from the host's default,
// and from an area's settings in a many-areas run: each archive gets its
// description, and nothing is said on stderr.
TEST_P(OrdinaryUserTest, DrivesThatDoNotHoldTheTemporaryFolderStillGiveDescriptions) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> environment;
    bool areas = false;
  } cases[] = {
      {"TMPDIR outside every drive", {}},
      {"the host's default temporary folder", {{"TMPDIR", ""}}},
      {"TMPDIR in the area's settings", {}, true},
  };
  const std::string areasFile = tree_.Write(
      "bbs.toml", "drives = { C = \"" + bbs_ + "\" }\n[[area]]\nname = \"utils\"\ndirectory = 'C:\\FILES\\UTILS'\n" +
                      "switches = [\"/o\"]\nsettings = { TMPDIR = \"" + tree_.Path("VARTMP") + "\" }\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree_.Write("BBS/FILES/UTILS/FILES.BBS", kEarlier);
    const ProcessResult result =
        c.areas ? RunProcess(binary_, {"--areas", areasFile}, bbs_, Environment(c.environment), options_)
                : RunCronLine(c.environment);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    for (const char* name : {"TOOL.ZIP", "OTHER.ZIP"}) {
      EXPECT_NE(Listing().find(std::string("Described ") + name), std::string::npos) << Listing();
    }
    EXPECT_TRUE(NothingLeftIn("TMP")) << "the private directory is left";
    EXPECT_TRUE(NothingLeftIn("VARTMP")) << "the private directory is left";
  }
}

// A work directory the run can neither make nor write: the run says which
// and why, ends with 255 and leaves the listing as it was.
TEST_P(OrdinaryUserTest, AWorkDirectoryThatCannotBeMadeOrWrittenStopsTheRunAtStart) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> environment;
    bool leftover = false;  // an unwritable $$FM$$ of the user's in the drive root
    std::string message;
  } cases[] = {
      {"PKTMP names the drive root",
       {{"PKTMP", bbs_ + "/"}},
       false,
       "LUMVEK: The work directory C:\\$$FM$$ cannot be made: access denied\n"},
      {"PKTMP names no directory: the drive root",
       {{"PKTMP", bbs_ + "/NOWHERE/"}},
       false,
       "LUMVEK: The work directory C:\\$$FM$$ cannot be made: access denied\n"},
      {"a leftover the user may not write",
       {},
       true,
       "LUMVEK: The work directory C:\\$$FM$$ cannot be written: access denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string leftover = bbs_ + "/$$FM$$";
    if (c.leftover) {
      ASSERT_EQ(chmod(bbs_.c_str(), 0755), 0);
      ASSERT_TRUE(std::filesystem::create_directory(leftover));
      Own(leftover, 0500);
      if (!asRoot_) {
        ASSERT_EQ(chmod(bbs_.c_str(), 0555), 0);
      }
    }
    const ProcessResult result = RunCronLine(c.environment);
    EXPECT_EQ(result.exitCode, 255) << result.out;
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(Listing(), kEarlier);
    EXPECT_TRUE(NothingLeftIn("TMP")) << "the private directory is left";
    if (c.leftover) {
      ASSERT_EQ(chmod(bbs_.c_str(), 0755), 0);
      std::filesystem::permissions(leftover, std::filesystem::perms::owner_all);
      std::filesystem::remove(leftover);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OrdinaryUserTest, ::testing::Values(SandboxMode::Namespaces, SandboxMode::Fallback),
                         [](const auto& info) { return testing_support::SandboxModeName(info.param); });

}  // namespace
