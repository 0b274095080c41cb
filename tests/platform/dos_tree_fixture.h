// A temporary tree mapped as drive C:, current at its root, for the tests of
// the DOS file system view. The host working directory is given back after
// each test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/drives.h"
#include "support/test_tree.h"

class DosTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    savedDirectory_ = cwd;
    MapDrives("C=" + tree.root());
  }
  void TearDown() override { EXPECT_EQ(chdir(savedDirectory_.c_str()), 0); }

  // Replaces the drive table and makes the tree's root current.
  void MapDrives(const std::string& table) {
    std::string problem;
    ASSERT_TRUE(platform::ConfigureDrives(table, problem)) << problem;
    ASSERT_TRUE(platform::SetCurrentFromHost(tree.root(), problem)) << problem;
  }

  static mode_t ModeOf(const std::string& hostPath) {
    struct stat status {};
    EXPECT_EQ(stat(hostPath.c_str(), &status), 0) << hostPath;
    return status.st_mode & 07777;
  }

  testing_support::TempTree tree;

 private:
  std::string savedDirectory_;
};
