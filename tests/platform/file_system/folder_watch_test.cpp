// What a watched folder says when files land in it: an upload written in
// place is Begun, Written and Completed; one moved in whole, a directory
// or a link Arrived; a folder that goes says so once.
#include "platform/file_system/folder_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/test_tree.h"

namespace {

using platform::file_system::FolderChange;
using platform::file_system::FolderChangeKind;
using Kind = FolderChangeKind;

// Every change of the folder until none comes for a while.
std::vector<FolderChange> ChangesOf(int folder) {
  std::vector<FolderChange> all;
  std::vector<FolderChange> got;
  while (platform::file_system::WaitForFolderChanges(got, 300)) {
  }
  for (const FolderChange& change : got) {
    if (change.folder == folder) all.push_back(change);
  }
  return all;
}

void WriteIn(const std::string& path, int pieces) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  for (int i = 0; i < pieces; ++i) ASSERT_EQ(write(file, "piece", 5), 5);
  close(file);
}

struct Case {
  const char* what;
  std::function<void(const std::string& folder)> act;
  std::vector<std::pair<Kind, std::string>> expected;
};

TEST(FolderWatchTest, EachChangeNamesItsEntryAndWhatHappened) {
  std::string problem;
  if (!platform::file_system::StartFolderWatch(problem))
    GTEST_SKIP() << "the kernel gives no folder watch: " << problem;
  const std::vector<Case> cases = {
      {"an upload written in place",
       [](const std::string& folder) { WriteIn(folder + "/UP.ZIP", 1); },
       {{Kind::Begun, "UP.ZIP"}, {Kind::Written, "UP.ZIP"}, {Kind::Completed, "UP.ZIP"}}},
      {"an upload written elsewhere and moved in",
       [](const std::string& folder) {
         WriteIn(folder + "/../MOVED.ZIP", 2);
         std::rename((folder + "/../MOVED.ZIP").c_str(), (folder + "/MOVED.ZIP").c_str());
       },
       {{Kind::Arrived, "MOVED.ZIP"}}},
      {"a file renamed within the folder",
       [](const std::string& folder) {
         WriteIn(folder + "/.part", 0);
         std::rename((folder + "/.part").c_str(), (folder + "/DONE.ZIP").c_str());
       },
       {{Kind::Begun, ".part"}, {Kind::Completed, ".part"}, {Kind::Left, ".part"}, {Kind::Arrived, "DONE.ZIP"}}},
      {"a directory and a link made",
       [](const std::string& folder) {
         mkdir((folder + "/SUB").c_str(), 0755);
         ASSERT_EQ(symlink("SUB", (folder + "/LINK").c_str()), 0);
       },
       {{Kind::Arrived, "SUB"}, {Kind::Arrived, "LINK"}}},
      {"an upload touched and removed",
       [](const std::string& folder) {
         WriteIn(folder + "/../OLD.ZIP", 1);
         std::rename((folder + "/../OLD.ZIP").c_str(), (folder + "/OLD.ZIP").c_str());
         const timespec times[2] = {{1000000, 0}, {1000000, 0}};
         utimensat(AT_FDCWD, (folder + "/OLD.ZIP").c_str(), times, 0);
         unlink((folder + "/OLD.ZIP").c_str());
       },
       {{Kind::Arrived, "OLD.ZIP"}, {Kind::Changed, "OLD.ZIP"}, {Kind::Left, "OLD.ZIP"}}},
      {"the folder removed", [](const std::string& folder) { rmdir(folder.c_str()); }, {{Kind::FolderGone, ""}}},
      {"the folder moved away",
       [](const std::string& folder) { std::rename(folder.c_str(), (folder + ".away").c_str()); },
       {{Kind::FolderGone, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempTree tree;
    const std::string folder = tree.MakeDirectory("AREA/UP");
    const int id = platform::file_system::WatchFolder(folder, problem);
    ASSERT_GE(id, 0) << problem;
    c.act(folder);
    std::vector<std::pair<Kind, std::string>> seen;
    for (const FolderChange& change : ChangesOf(id)) seen.emplace_back(change.kind, change.name);
    EXPECT_EQ(seen, c.expected);
  }
}

TEST(FolderWatchTest, AFolderIsWatchedOnceWhateverPathLeadsToIt) {
  std::string problem;
  if (!platform::file_system::StartFolderWatch(problem))
    GTEST_SKIP() << "the kernel gives no folder watch: " << problem;
  testing_support::TempTree tree;
  const std::string folder = tree.MakeDirectory("AREA");
  ASSERT_EQ(symlink(folder.c_str(), tree.Path("LINKED").c_str()), 0);
  const int id = platform::file_system::WatchFolder(folder, problem);
  ASSERT_GE(id, 0) << problem;
  EXPECT_EQ(platform::file_system::WatchFolder(tree.Path("LINKED"), problem), id);
  EXPECT_EQ(platform::file_system::WatchedFolderId(tree.Path("LINKED/.")), id);
  EXPECT_EQ(platform::file_system::WatchedFolderId(tree.root()), -1);
  EXPECT_EQ(platform::file_system::WatchFolder(tree.Path("MISSING"), problem), -1);
  EXPECT_NE(problem.find("MISSING"), std::string::npos) << problem;
  EXPECT_EQ(platform::file_system::RealHostPath(tree.Path("LINKED")), platform::file_system::RealHostPath(folder));
}

}  // namespace
