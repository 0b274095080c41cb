// A temporary tree mapped as drive C:, current at its root, for the tests of
// the DOS file system view. The host working directory is given back after
// each test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/file_system/drives.h"
#include "support/test_tree.h"

// The host working directory at its making, given back at its end: the
// layer moves the host along with the DOS current directory.
class KeptWorkingDirectory {
 public:
  KeptWorkingDirectory() {
    char* cwd = getcwd(nullptr, 0);
    if (cwd != nullptr) directory_ = cwd;
    std::free(cwd);
  }
  ~KeptWorkingDirectory() { EXPECT_EQ(chdir(directory_.c_str()), 0) << directory_; }
  KeptWorkingDirectory(const KeptWorkingDirectory&) = delete;
  KeptWorkingDirectory& operator=(const KeptWorkingDirectory&) = delete;

 private:
  std::string directory_;
};

class DosTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { MapDrives("C=" + tree.root()); }

  // Replaces the drive table and makes the tree's root current.
  void MapDrives(const std::string& table) {
    std::string problem;
    ASSERT_TRUE(platform::file_system::ConfigureDrives(table, problem)) << problem;
    ASSERT_TRUE(platform::file_system::SetCurrentFromHost(tree.root(), problem)) << problem;
  }

  static mode_t ModeOf(const std::string& hostPath) {
    struct stat status {};
    EXPECT_EQ(stat(hostPath.c_str(), &status), 0) << hostPath;
    return status.st_mode & 07777;
  }

  testing_support::TempTree tree;

 private:
  KeptWorkingDirectory keptDirectory_;
};
