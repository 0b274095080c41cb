#include "platform/sandbox/sandbox_helper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/child_start/child_process.h"
#include "platform/sandbox/confined_child.h"
#include "platform/sandbox/sandbox_copy_out.h"
#include "support/process_probe.h"
#include "support/test_tree.h"

namespace {

using testing_support::TempTree;

// The binary's other tests run in the fallback (support/fallback_by_default.cpp);
// the tests here switch to the sandbox and back.
class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("LUMVEK_SANDBOX");
    platform::sandbox::StopSandbox();
    if (std::string(platform::sandbox::SandboxModeName()) != "namespaces")
      GTEST_SKIP() << "the kernel refuses the namespaces";
    work_ = tree_.MakeDirectory("work");
    kept_ = platform::child_start::CurrentChildLimits();
  }
  void TearDown() override {
    platform::child_start::SetChildLimits(kept_);
    setenv("LUMVEK_SANDBOX", "fallback", 1);
    platform::sandbox::StopSandbox();
  }
  // A shell script run in the sandbox's slot, as an extractor would be.
  std::uint16_t RunScript(const std::string& script) {
    const std::string path = tree_.Write("tool.sh", "#!/bin/sh\n" + script);
    EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    platform::child_start::ChildCommand command;
    command.program = path;
    command.argv = {path};
    command.confinement.workDirectory = work_;
    return platform::sandbox::RunChild(command);
  }

  TempTree tree_;
  std::string work_;
  platform::child_start::ChildLimits kept_;
};

TEST_F(SandboxTest, OnlyPlainDescriptionFilesComeOut) {
  EXPECT_EQ(RunScript("printf text > FILE_ID.DIZ\n"
                      "printf other > README.TXT\n"
                      "printf dot > .HIDDEN.DIZ\n"
                      "printf sdi > lower.sdi\n"
                      "ln -s /etc/passwd LINK.DIZ\n"
                      "mkdir FOLDER.DES\n"
                      "mkfifo PIPE.DES || true\n"),
            0);
  EXPECT_EQ(tree_.Read("work/FILE_ID.DIZ"), "text");
  EXPECT_EQ(tree_.Read("work/lower.sdi"), "sdi");
  for (const char* name : {"README.TXT", ".HIDDEN.DIZ", "LINK.DIZ", "FOLDER.DES", "PIPE.DES"}) {
    struct stat info;
    EXPECT_NE(lstat(tree_.Path(std::string("work/") + name).c_str(), &info), 0) << name;
  }
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// Handed back in memory, the descriptions follow the copy's rules and
// nothing of them reaches the work directory.
TEST_F(SandboxTest, DescriptionsHandedBackInMemoryFollowTheCopysRules) {
  struct Case {
    const char* what;
    std::string script;
    std::uint64_t cap;
    std::vector<std::pair<std::string, std::string>> handed;  // by host name, sorted
    bool atCap;
  };
  const std::vector<Case> cases = {
      {"plain files only",
       "printf text > FILE_ID.DIZ\nprintf other > README.TXT\nprintf dot > .HIDDEN.DIZ\nprintf sdi > lower.sdi\n"
       "ln -s /etc/passwd LINK.DIZ\nmkdir FOLDER.DES\nmkfifo PIPE.DES || true\n",
       1u << 20,
       {{"FILE_ID.DIZ", "text"}, {"lower.sdi", "sdi"}},
       false},
      {"a file past what is left of the bound is left out whole",
       "head -c 3000 /dev/zero > A.DIZ\nhead -c 3000 /dev/zero > B.SDI\n",
       4096,
       {{"?", std::string(3000, '\0')}},
       false},
      {"a file at the cap is one the tool may have cut",
       "head -c 4096 /dev/zero > FILE_ID.DIZ\n",
       4096,
       {{"FILE_ID.DIZ", std::string(4096, '\0')}},
       true},
      {"a folder filled past the cap hands back nothing",
       "printf text > FILE_ID.DIZ\nfor n in 1 2 3 4 5 6; do head -c 60000 /dev/zero > F$n.BIN; done\n",
       64 * 1024,
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::child_start::SetChildLimits({60, c.cap});
    platform::sandbox::HandDescriptionsBackInMemory(true);
    RunScript(c.script);
    platform::sandbox::HandDescriptionsBackInMemory(false);
    bool atCap = false;
    EXPECT_TRUE(platform::sandbox::HoldsHandedBack(0, c.cap, atCap));
    EXPECT_EQ(atCap, c.atCap);
    std::vector<platform::sandbox::HandedFile> files;
    ASSERT_TRUE(platform::sandbox::TakeHandedBack(0, files));
    std::vector<std::pair<std::string, std::string>> handed;
    // "?": either name, by the slot's listing order.
    for (const auto& file : files) {
      handed.emplace_back(c.handed.size() == 1 && c.handed[0].first == "?" ? "?" : file.name, file.bytes);
    }
    std::sort(handed.begin(), handed.end());
    EXPECT_EQ(handed, c.handed);
    EXPECT_EQ(NamesIn(work_), std::vector<std::string>{});
    // Taken once: the next look finds none.
    EXPECT_FALSE(platform::sandbox::TakeHandedBack(0, files));
  }
}

TEST_F(SandboxTest, ChildEndedAtTheLimitGivesNothingAndLeavesNothing) {
  platform::child_start::SetChildLimits({1, 1u << 20});
  const std::string sleeper = "sleep 300." + std::to_string(getpid());
  EXPECT_EQ(RunScript("printf text > FILE_ID.DIZ\n" + sleeper + " &\nsetsid " + sleeper + " &\nwait\n"), 0x0209);
  EXPECT_FALSE(tree_.Exists("work/FILE_ID.DIZ"));
  for (const pid_t left : testing_support::ProcessesRunning(sleeper)) {
    EXPECT_TRUE(testing_support::IsGoneOrZombie(left)) << left;
  }
}

TEST_F(SandboxTest, FolderFilledPastTheCapGivesNothing) {
  platform::child_start::SetChildLimits({60, 64 * 1024});
  // Files each under the cap, all together past four caps: the slot's
  // tmpfs is full, so what is there may be cut.
  EXPECT_NE(RunScript("printf text > FILE_ID.DIZ\n"
                      "for n in 1 2 3 4 5 6; do head -c 60000 /dev/zero > F$n.BIN; done\n"),
            0x0100);
  EXPECT_FALSE(tree_.Exists("work/FILE_ID.DIZ"));
}

TEST_F(SandboxTest, SlotIsEmptyForTheNextChild) {
  EXPECT_EQ(RunScript("mkdir -p a/b/c && printf x > a/b/c/deep.txt && printf y > FILE_ID.DIZ\n"), 0);
  // Each child after the first finds the slot empty and leaves it full
  // again: the slot is emptied every time, not only the first.
  for (int child = 2; child <= 4; ++child) {
    std::filesystem::remove(tree_.Path("work/STATE.DIZ"));
    EXPECT_EQ(RunScript("test -z \"$(ls -A)\" && printf empty > STATE.DIZ && mkdir -p d && printf x > d/left.txt\n"), 0)
        << "child " << child;
    EXPECT_EQ(tree_.Read("work/STATE.DIZ"), "empty") << "child " << child;
  }
}

TEST_F(SandboxTest, MissingProgramIsNotFound) {
  platform::child_start::ChildCommand command;
  command.program = tree_.Path("nothing-here");
  command.argv = {command.program};
  command.confinement.workDirectory = work_;
  EXPECT_EQ(platform::sandbox::RunChild(command), platform::kFileNotFound);
}

TEST(SandboxSettingTest, BadValueIsAStartUpError) {
  setenv("LUMVEK_SANDBOX", "maybe", 1);
  platform::sandbox::StopSandbox();
  std::string problem;
  EXPECT_FALSE(platform::sandbox::StartSandbox(problem));
  EXPECT_NE(problem.find("LUMVEK_SANDBOX"), std::string::npos) << problem;
  setenv("LUMVEK_SANDBOX", "fallback", 1);
  platform::sandbox::StopSandbox();
  EXPECT_TRUE(platform::sandbox::StartSandbox(problem));
  EXPECT_STREQ(platform::sandbox::SandboxModeName(), "fallback");
}

// The choice of names on a host folder, as a slot would hold them.
// The archive a child gets is a sealed copy of the caller's: made from the
// descriptor the caller holds (which stays the caller's, open and
// unmoved) or from the path, never the caller's descriptor itself.
struct HandedArchiveCase {
  const char* name;
  bool byDescriptor;
};

class HandedArchiveTest : public ::testing::TestWithParam<HandedArchiveCase> {};

TEST_P(HandedArchiveTest, IsASealedCopyAndTheCallersDescriptorStaysOpen) {
  TempTree tree;
  const std::string bytes = "PK\x03\x04 an archive's bytes";
  const std::string path = tree.Write("UP.ZIP", bytes);
  platform::child_start::ChildCommand command;
  command.archivePath = path;
  const int held = GetParam().byDescriptor ? open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (GetParam().byDescriptor) {
    ASSERT_GE(held, 0);
  }
  command.archiveDescriptor = held;
  bool unguarded = true;
  const int handed = platform::sandbox::ArchiveForChild(command, unguarded);
  ASSERT_GE(handed, 0);
  EXPECT_FALSE(unguarded);
  EXPECT_NE(handed, held);
  EXPECT_NE(fcntl(handed, F_GET_SEALS) & F_SEAL_WRITE, 0);
  std::string copied(bytes.size() + 1, '\0');
  EXPECT_EQ(pread(handed, copied.data(), copied.size(), 0), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(copied.substr(0, bytes.size()), bytes);
  close(handed);
  if (held >= 0) {
    // Still the caller's: open, read from the start.
    EXPECT_EQ(lseek(held, 0, SEEK_CUR), 0);
    char first[2] = {};
    EXPECT_EQ(read(held, first, 2), 2);
    EXPECT_EQ(std::string(first, 2), "PK");
    close(held);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, HandedArchiveTest,
                         ::testing::Values(HandedArchiveCase{"ByDescriptor", true}, HandedArchiveCase{"ByPath", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CopyOutTest, ChoosesRegularDescriptionFilesAndCopiesThem) {
  TempTree tree;
  tree.Write("slot/FILE_ID.DIZ", "diz");
  tree.Write("slot/X.des", "des");
  tree.Write("slot/NOTE.TXT", "txt");
  tree.Write("slot/.DOT.DIZ", "dot");
  tree.Write("slot/.DIZ", "bare");
  tree.MakeDirectory("slot/SUB.SDI");
  ASSERT_EQ(symlink("/etc/passwd", tree.Path("slot/LINK.SDI").c_str()), 0);
  tree.MakeDirectory("out");
  const int folder = open(tree.Path("slot").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  std::vector<std::string> names = platform::sandbox::DescriptionFilesAtTop(folder);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"FILE_ID.DIZ", "X.des"}));
  // A byte limit leaves out the file that would pass it, whole.
  EXPECT_FALSE(platform::sandbox::CopyFilesOut(folder, {"FILE_ID.DIZ", "X.des"}, tree.Path("out"), 4));
  EXPECT_EQ(tree.Read("out/FILE_ID.DIZ"), "diz");
  EXPECT_FALSE(tree.Exists("out/X.des"));
  close(folder);
}

}  // namespace
