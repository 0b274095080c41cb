/*
 * Checks the walk that collects a drive's directories into a sorted list and hands them out one
 * path at a time. TreeFirst starts at the path set in the tree and TreeNext moves on until the
 * path is empty; WalkDirectories fills the same list directly, which the tests then read from its
 * end. The remaining tests cover what the walk leaves out: the work directory, hidden and system
 * directories, links, paths that are too long, and whatever no longer fits in the heap.
 * WorkDirName and the heap bound outlive a single test, so the tests that change them put them
 * back.
 */
#include "fs/directory_tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dos_path/path_helpers.h"
#include "fs/work_directory.h"
#include "platform/dos_tree_fixture.h"
#include "platform/file_system/attributes.h"
#include "platform/process/heap.h"

namespace {

using text::PathText;

class DirectoryTreeTest : public DosTreeTest {
 protected:
  void TearDown() override { fs::TreeReset(tree_); }

  // Every path the tree delivers from its start directory on.
  std::vector<std::string> Delivered(const std::string& start = "") {
    fs::TreeReset(tree_);
    // The start is set after the reset, which would otherwise act on it. An empty start leaves the
    // path as the reset made it, and the walk is then expected to begin at C:\.
    if (!start.empty()) tree_.path = start;
    std::vector<std::string> paths;
    for (fs::TreeFirst(tree_); !tree_.path.empty(); fs::TreeNext(tree_)) paths.push_back(tree_.path.str());
    return paths;
  }

  // The walk of one directory and everything below it, last node first.
  std::vector<std::string> Backwards(const std::string& start) {
    fs::TreeReset(tree_);
    std::uint16_t count = 0;
    fs::WalkDirectories(text::PathText(start), tree_, count);
    std::vector<std::string> paths;
    // Follows the previous links, so this also checks that the list is joined correctly in the
    // backward direction.
    for (const fs::ListNode* node = tree_.list.last; node != nullptr; node = node->previous) {
      paths.push_back(fs::NodePath(*node).str());
    }
    return paths;
  }

  fs::DirectoryTree tree_{};
};

TEST_F(DirectoryTreeTest, DeliversTheRootThenEveryDirectoryInByteOrderOfThePath) {
  for (const char* dir : {"A/X", "AB", "B"}) tree.MakeDirectory(dir);
  tree.Write("A/FILE.TXT", "not a directory");
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"C:\\", "C:\\AB\\", "C:\\A\\", "C:\\A\\X\\", "C:\\B\\"}));
  EXPECT_EQ(tree_.count, 5);
  // Past the end the path stays empty.
  fs::TreeNext(tree_);
  EXPECT_TRUE(tree_.path.empty());
}

TEST_F(DirectoryTreeTest, BackwardsEveryDirectoryComesBeforeItsParent) {
  for (const char* dir : {"W/A/X", "W/AB", "W/B"}) tree.MakeDirectory(dir);
  EXPECT_EQ(Backwards("C:\\W\\"),
            (std::vector<std::string>{"C:\\W\\B\\", "C:\\W\\A\\X\\", "C:\\W\\A\\", "C:\\W\\AB\\", "C:\\W\\"}));
}

// The name is matched as a part of the directory name, so X$$FM$$Y is left out too, and INNER goes
// with its parent.
TEST_F(DirectoryTreeTest, LeavesOutTheWorkDirectoryNameUnlessTheCleanUpChangedIt) {
  for (const char* dir : {"$$FM$$/INNER", "X$$FM$$Y", "KEEP"}) tree.MakeDirectory(dir);
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"C:\\", "C:\\KEEP\\"}));
  const auto kept = fs::WorkDirName;
  fs::WorkDirName = ";;;;";
  // Now nothing matches, and the five are the root, $$FM$$, INNER below it, X$$FM$$Y and KEEP.
  // EXPECT rather than ASSERT lets a failure go on to the line that restores the name.
  EXPECT_EQ(Delivered().size(), 5u);
  fs::WorkDirName = kept;
}

// BELOW has no attribute of its own; it is missing because its parent is not entered.
TEST_F(DirectoryTreeTest, HiddenAndSystemDirectoriesAreNotWalked) {
  for (const char* dir : {"HIDDEN/BELOW", "SYSTEM", "SHOWN"}) tree.MakeDirectory(dir);
  if (platform::file_system::SetFileAttributes("C:\\HIDDEN", platform::kAttrHidden) != platform::kNoError ||
      platform::file_system::SetFileAttributes("C:\\SYSTEM", platform::kAttrSystem) != platform::kNoError) {
    GTEST_SKIP() << "no extended attributes on this file system";
  }
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"C:\\", "C:\\SHOWN\\"}));
}

TEST_F(DirectoryTreeTest, AMissingStartPathWalksTheRootOfTheCurrentDrive) {
  tree.MakeDirectory("ONLY");
  EXPECT_EQ(Delivered("C:\\NOWHERE\\"), (std::vector<std::string>{"C:\\", "C:\\ONLY\\"}));
  EXPECT_EQ(Delivered("C:\\ONLY\\"), (std::vector<std::string>{"C:\\ONLY\\"}));
}

// Under C=/ the links of /sys would make a walk that follows them endless.
TEST_F(DirectoryTreeTest, NeverEntersADirectoryReachedThroughALink) {
  tree.MakeDirectory("REAL/SUB");
  ASSERT_EQ(symlink(tree.Path("REAL").c_str(), tree.Path("LINK").c_str()), 0);
  ASSERT_EQ(symlink(tree.root().c_str(), tree.Path("REAL/UP").c_str()), 0);
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"C:\\", "C:\\REAL\\", "C:\\REAL\\SUB\\"}));
}

// A path cut to 79 characters names another directory; walking it again
// and again would never end.
TEST_F(DirectoryTreeTest, ADirectoryWhosePathPassesSeventyNineCharactersIsNotEntered) {
  std::string host;
  std::string dos = "C:\\";
  // Each round adds nine characters to the three of C:\, so it stops after eight directories at
  // 75. TOOLONGX would make 84, and neither it nor DEEPER below it may appear.
  while (dos.size() + 9 <= 79) {
    host += "DDDDDDDD/";
    dos += "DDDDDDDD\\";
  }
  tree.MakeDirectory(host + "TOOLONGX/DEEPER");
  std::vector<std::string> paths = Delivered();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.back(), dos);
  for (const std::string& path : paths) EXPECT_LE(path.size(), 79u) << path;
}

TEST_F(DirectoryTreeTest, ShortOfHeapFurtherDirectoriesAreLeftOutSilently) {
  for (const char* dir : {"A", "B", "C", "D"}) tree.MakeDirectory(dir);
  const std::size_t bound = platform::process::HeapBound();
  // Each directory takes an 80-byte element and a 32-byte node: after the
  // root and two more, less than 80 + 1024 bytes are free.
  constexpr std::size_t kPerDirectory = 80 + 32;
  // The bound is 1104 + 336 - 16 = 1424 bytes. The root, A and B take 112 each and leave 1312,
  // 1200 and then 1088, which is below the 1104 needed, so C and D are dropped.
  ASSERT_TRUE(platform::process::SetHeapBound(1104 + 3 * kPerDirectory - 16));
  std::vector<std::string> paths = Delivered();
  fs::TreeReset(tree_);
  // The old bound is restored before the comparison, so a wrong result cannot leave later tests
  // short of heap.
  EXPECT_TRUE(platform::process::SetHeapBound(bound));
  EXPECT_EQ(paths, (std::vector<std::string>{"C:\\", "C:\\A\\", "C:\\B\\"}));
}

TEST(SortedListTest, KeepsElementsInOrderWithAnEqualOneBeforeTheOldOne) {
  fs::SortedList list;
  fs::ListInit(list, 80);
  const char* texts[] = {"C:\\B\\", "C:\\A\\", "C:\\AB\\", "C:\\", "C:\\A\\X\\", "C:\\A\\"};
  for (const char* text : texts) {
    // The element is a new local in each round, yet the list is read after the loop, so ListAdd
    // has to keep the 80 bytes themselves and not the pointer.
    text::PathText element(text);
    fs::ListAdd(list, &element);
  }
  std::vector<std::string> order;
  for (const fs::ListNode* node = list.first; node != nullptr; node = node->next) {
    order.push_back(fs::NodePath(*node).str());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"C:\\", "C:\\AB\\", "C:\\A\\", "C:\\A\\", "C:\\A\\X\\", "C:\\B\\"}));
  EXPECT_EQ(list.count, 6);
  EXPECT_EQ(fs::NodePath(*list.last).str(), "C:\\B\\");
  // The cursor is the node added last: the second "C:\A\" went before the first.
  EXPECT_EQ(list.cursor->next->element != nullptr ? fs::NodePath(*list.cursor->next).str() : "", "C:\\A\\");
  const std::size_t freeBefore = platform::process::TotalFree();
  fs::ListFree(list);
  EXPECT_GT(platform::process::TotalFree(), freeBefore);
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(list.count, 0);
  // Freeing empties the list but keeps the element size given to ListInit.
  EXPECT_EQ(list.elementSize, 80);
}

}  // namespace
