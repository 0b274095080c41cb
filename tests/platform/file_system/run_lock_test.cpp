// The locks that keep two runs apart: a listing or work directory another
// run holds is waited for or given up on, never shared, and a directory
// that was replaced while we waited is not the one we lock.
#include "platform/file_system/run_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/dos_tree_fixture.h"
#include "platform/file_system/files.h"

namespace {

// Another run's lock: an open file of its own (flock locks belong to the
// open file, so one process can stand for two runs).
class OtherRun {
 public:
  explicit OtherRun(const std::string& hostPath) : descriptor_(open(hostPath.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_EQ(flock(descriptor_, LOCK_EX | LOCK_NB), 0) << hostPath;
  }
  ~OtherRun() { Release(); }
  void Release() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
  }

 private:
  int descriptor_;
};

bool Locked(const std::string& hostPath) {
  const int probe = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  const bool locked = flock(probe, LOCK_EX | LOCK_NB) != 0;
  close(probe);
  return locked;
}

class RunLockTest : public DosTreeTest {
 protected:
  void TearDown() override { platform::file_system::SetLockWaitSeconds(3600); }
};

int Notices = 0;
void CountNotice() {
  ++Notices;
}

TEST_F(RunLockTest, FileHeldByAnotherRunIsGivenUpWithoutWaitAndTakenWhenFree) {
  const std::string host = tree.Write("FILES.BBS", "x");
  platform::file_system::FileHandle handle = 0;
  ASSERT_EQ(platform::file_system::OpenFile("C:\\FILES.BBS", platform::file_system::AccessMode::Read, handle),
            platform::kNoError);
  OtherRun other(host);
  platform::file_system::SetLockWaitSeconds(0);
  Notices = 0;
  EXPECT_EQ(platform::file_system::LockOpenFile(handle, CountNotice), platform::file_system::LockOutcome::TimedOut);
  EXPECT_EQ(Notices, 0);
  other.Release();
  EXPECT_EQ(platform::file_system::LockOpenFile(handle, CountNotice), platform::file_system::LockOutcome::Held);
  EXPECT_TRUE(Locked(host));
  platform::file_system::CloseFile(handle);
  EXPECT_FALSE(Locked(host)) << "the lock outlives its handle";
}

TEST_F(RunLockTest, WaitEndsWhenTheOtherRunLetsGo) {
  const std::string host = tree.Write("FILES.BBS", "x");
  platform::file_system::FileHandle handle = 0;
  ASSERT_EQ(platform::file_system::OpenFile("C:\\FILES.BBS", platform::file_system::AccessMode::Read, handle),
            platform::kNoError);
  OtherRun other(host);
  Notices = 0;
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.Release();
  });
  EXPECT_EQ(platform::file_system::LockOpenFile(handle, CountNotice), platform::file_system::LockOutcome::Held);
  release.join();
  EXPECT_EQ(Notices, 1) << "the wait is said once";
  platform::file_system::CloseFile(handle);
}

TEST_F(RunLockTest, DirectoryRemovedAndMadeAnewWhileWaitingIsLockedAsTheNewOne) {
  const std::string work = tree.MakeDirectory("$$FM$$");
  OtherRun other(work);
  // The other run ends: its work directory goes, a third run makes it anew.
  std::thread finish([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::filesystem::remove(work);
    std::filesystem::create_directory(work);
    other.Release();
  });
  EXPECT_EQ(platform::file_system::LockDirectory("C:\\$$FM$$", nullptr), platform::file_system::LockOutcome::Held);
  finish.join();
  EXPECT_TRUE(Locked(work)) << "the lock stayed on the removed directory, not the one that stands there";
  EXPECT_TRUE(platform::file_system::HoldDirectoryLock("C:\\$$FM$$")) << "this run's own lock counts as held";
}

TEST_F(RunLockTest, DirectoryAnotherRunHoldsIsNotHeldHere) {
  const std::string work = tree.MakeDirectory("WORK");
  OtherRun other(work);
  EXPECT_FALSE(platform::file_system::HoldDirectoryLock("C:\\WORK"));
  platform::file_system::SetLockWaitSeconds(0);
  EXPECT_EQ(platform::file_system::LockDirectory("C:\\WORK", nullptr), platform::file_system::LockOutcome::TimedOut);
  EXPECT_EQ(platform::file_system::LockDirectory("C:\\GONE", nullptr), platform::file_system::LockOutcome::Gone);
  other.Release();
  EXPECT_TRUE(platform::file_system::HoldDirectoryLock("C:\\WORK"));
  EXPECT_TRUE(Locked(work));
}

}  // namespace
