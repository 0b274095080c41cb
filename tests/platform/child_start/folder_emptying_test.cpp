// The emptying of a folder a hostile child filled: nothing is left at any
// depth (far below the folders the walk holds open at once), shut folders
// are opened to be emptied, and no link leads the walk or a removal out.
#include "platform/child_start/folder_emptying.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/test_tree.h"

namespace platform::child_start {
namespace {

using testing_support::TempTree;

std::string Down(int levels) {
  std::string path = "JOB";
  for (int level = 0; level < levels; ++level) path += "/D";
  return path;
}

struct EmptyingCase {
  const char* name;
  std::function<void(TempTree&)> fill;
  KeptAtTop kept;
  std::vector<std::string> left;   // at the top, sorted
  std::vector<std::string> there;  // below it, still there
};

TEST(FolderEmptyingTest, NothingButWhatIsKeptStaysAtAnyDepth) {
  const int past = child_start::kMostHeldFolders * 3 + 5;
  const std::vector<EmptyingCase> cases = {
      {"a chain far deeper than the folders held",
       [past](TempTree& tree) {
         tree.Write(Down(past) + "/BOTTOM.DAT", "bottom\n");
         tree.Write(Down(child_start::kMostHeldFolders) + "/AT.DAT", "at the bound\n");
         tree.Write(Down(kMostHeldFolders) + "/E/F.DAT", "beside the chain\n");
       },
       {},
       {},
       {}},
      {"folders shut at every depth",
       [past](TempTree& tree) {
         tree.Write(Down(past) + "/X.DAT", "x\n");
         for (int level = past; level >= 1; level -= 7) chmod(tree.Path(Down(level)).c_str(), 0);
       },
       {},
       {},
       {}},
      {"links deep down to a folder and a file outside",
       [past](TempTree& tree) {
         tree.MakeDirectory(Down(past));
         for (const int level : {3, child_start::kMostHeldFolders + 1, past}) {
           symlink(tree.Path("OUTSIDE").c_str(), tree.Path(Down(level) + "/TO_FOLDER").c_str());
           symlink(tree.Path("OUTSIDE/KEEP.DAT").c_str(), tree.Path(Down(level) + "/TO_FILE").c_str());
         }
       },
       {},
       {},
       {}},
      {"kept names and plain files at the top only",
       [](TempTree& tree) {
         tree.Write("JOB/JOB1/INNER.DAT", "a job folder's\n");
         tree.Write("JOB/FILE_ID.DIZ", "plain\n");
         tree.Write("JOB/.HIDDEN", "a dot-file\n");
         tree.Write("JOB/SUB/NESTED.DIZ", "one down\n");
         symlink(tree.Path("OUTSIDE/KEEP.DAT").c_str(), tree.Path("JOB/LINK.DIZ").c_str());
       },
       {{"JOB1"}, true},
       {"FILE_ID.DIZ", "JOB1"},
       {"JOB/JOB1/INNER.DAT"}},
      {"links and dot-files only, at any depth",
       [past](TempTree& tree) {
         tree.Write("JOB/SUB/DEEP/KEEP.DES", "kept\n");
         tree.Write("JOB/SUB/.cache/y", "a dot-folder's\n");
         tree.Write("JOB/.hidden", "a dot-file\n");
         tree.Write(Down(child_start::kMostHeldFolders - 1) + "/LAST.DAT", "at the deepest kept level\n");
         tree.Write(Down(past) + "/TOO.DAT", "below it\n");
         for (const int level : {2, kMostHeldFolders - 1}) {
           symlink(tree.Path("OUTSIDE").c_str(), tree.Path(Down(level) + "/TO_FOLDER").c_str());
         }
         tree.Write("JOB/JOB1/INNER.DAT", "a job folder's\n");
         symlink(tree.Path("OUTSIDE").c_str(), tree.Path("JOB/JOB1/LEFT_ALONE").c_str());
       },
       {{"JOB1"}, false, true},
       {"D", "JOB1", "SUB"},
       {"JOB/SUB/DEEP/KEEP.DES", Down(child_start::kMostHeldFolders - 1) + "/LAST.DAT", "JOB/JOB1/LEFT_ALONE"}},
  };
  for (const EmptyingCase& one : cases) {
    SCOPED_TRACE(one.name);
    TempTree tree;
    tree.Write("OUTSIDE/KEEP.DAT", "the host's\n");
    struct stat before;
    ASSERT_EQ(stat(tree.Path("OUTSIDE").c_str(), &before), 0);
    const std::string folder = tree.MakeDirectory("JOB");
    one.fill(tree);
    EXPECT_TRUE(child_start::EmptyFolderAt(folder, one.kept));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, one.left);
    for (const std::string& path : one.there) EXPECT_TRUE(std::filesystem::exists(tree.Path(path))) << path;
    std::size_t found = 0;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder); entry != decltype(entry)(); ++entry) {
      const std::string name = entry->path().filename();
      const bool alone = entry->path().string().find("/JOB1/") != std::string::npos;
      EXPECT_TRUE(alone || (name.front() != '.' && !entry->is_symlink())) << entry->path();
      found += name == "TOO.DAT";
    }
    EXPECT_EQ(found, 0u) << "a file below the deepest folder kept";
    EXPECT_EQ(tree.Read("OUTSIDE/KEEP.DAT"), "the host's\n");
    struct stat after;
    ASSERT_EQ(stat(tree.Path("OUTSIDE").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode) << "a mode changed through a link";
  }
}

TEST(FolderEmptyingTest, ALinkInPlaceOfTheFolderIsNotEmptied) {
  TempTree tree;
  tree.Write("OUTSIDE/KEEP.DAT", "the host's\n");
  const std::string link = tree.Path("JOB");
  ASSERT_EQ(symlink(tree.Path("OUTSIDE").c_str(), link.c_str()), 0);
  EXPECT_FALSE(child_start::EmptyFolderAt(link));
  EXPECT_EQ(tree.Read("OUTSIDE/KEEP.DAT"), "the host's\n");
}

}  // namespace
}  // namespace platform::child_start
