#include "fs/file_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fs/file_sort.h"
#include "platform/dos_tree_fixture.h"
#include "platform/file_system/attributes.h"
#include "platform/process/heap.h"
#include "support/list_walk.h"

namespace {

using namespace fs;

class FileListTest : public DosTreeTest {
 protected:
  // The label given to C: is the UPLOADS entry that the root scans expect to find.
  void SetUp() override {
    DosTreeTest::SetUp();
    MapDrives("C=" + tree.root() + ":label=UPLOADS");
    InitFileList(list);
  }
  // Runs also after tests that have freed the list themselves, which is fine because a second free
  // finds nothing. The default bound is put back because two tests lower it.
  void TearDown() override {
    FreeFileList(list);
    EXPECT_TRUE(platform::process::SetHeapBound(platform::process::kDefaultHeapBytes));
  }

  // The names in list order, checking the links both ways and the count.
  std::vector<std::string> Names() const { return testing_support::FileListNames(list); }

  // Returns the first record of that name, or null. The scan stores B.txt as B.TXT, so look names
  // up in upper case.
  const FileRecord* Find(const std::string& name) const {
    for (const FileRecord* record = list.head; record != nullptr; record = record->next)
      if (record->name == name) return record;
    return nullptr;
  }

  // An upload area with every kind of entry.
  void MakeArea() {
    tree.Write("AREA/A.ZIP", "PK");
    tree.Write("AREA/B.txt", "12345");
    tree.Write("AREA/README", "");
    tree.Write("AREA/H.DAT", "");
    tree.Write("AREA/S.SYS", "");
    tree.MakeDirectory("AREA/INNER");
    // This directory and A$$FM$$.ZIP must stay out of the lists, even where the mask fits them.
    // DEEP.ZIP, a level further down, would show up only if a scan entered subdirectories.
    tree.MakeDirectory("AREA/$$FM$$");
    tree.Write("AREA/A$$FM$$.ZIP", "");
    tree.Write("AREA/INNER/DEEP.ZIP", "");
    ASSERT_EQ(platform::file_system::SetFileAttributes("C:\\AREA\\H.DAT", platform::kAttrHidden), platform::kNoError);
    ASSERT_EQ(platform::file_system::SetFileAttributes("C:\\AREA\\S.SYS", platform::kAttrSystem), platform::kNoError);
  }

  FileList list;
};

TEST_F(FileListTest, APathWithoutAMaskListsEveryEntryButTheWorkDirectory) {
  MakeArea();
  ScanDirectory("C:\\AREA", list);
  EXPECT_EQ(Names(), (std::vector<std::string>{".", "..", "A.ZIP", "B.TXT", "H.DAT", "INNER", "README", "S.SYS"}));
  EXPECT_EQ(list.masks, "*.*");
  const FileRecord* b = Find("B.TXT");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->size, 5);
  EXPECT_EQ(b->attributes, 0x20);
  EXPECT_EQ(b->directory, "C:\\AREA");
  EXPECT_NE(b->dateTime, 0u);
  EXPECT_EQ(Find("H.DAT")->attributes, 0x02);
  EXPECT_EQ(Find(".")->type, file_type::Directory);
  EXPECT_EQ(Find("INNER")->type, file_type::Directory);
  EXPECT_EQ(Find("A.ZIP")->type, file_type::Zip);
  EXPECT_EQ(Find("S.SYS")->type, file_type::SystemFile);
  EXPECT_EQ(Find("README")->type, file_type::Other);
  // ".." joined to C:\AREA is the root, which has no attributes.
  EXPECT_EQ(Find("..")->type, file_type::Other);
}

TEST_F(FileListTest, TheRootListsItsLabelAndNoDotEntries) {
  tree.Write("X.ARJ", "");
  tree.MakeDirectory("FILES");
  ScanDirectory("C:\\", list);
  EXPECT_EQ(Names(), (std::vector<std::string>{"UPLOADS", "FILES", "X.ARJ"}));
  EXPECT_EQ(Find("UPLOADS")->type, file_type::VolumeLabel);
  EXPECT_EQ(Find("X.ARJ")->directory, "C:\\");
}

TEST_F(FileListTest, AMaskIsSplitOffAndMatchesWithoutRegardToCase) {
  MakeArea();
  ScanDirectory("C:\\AREA\\*.zip", list);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A.ZIP"}));  // A$$FM$$.ZIP never
  EXPECT_EQ(list.masks, "*.zip");
  EXPECT_EQ(list.head->directory, "C:\\AREA");

  FreeFileList(list);
  tree.Write("TOP.ZIP", "");
  ScanDirectory("C:\\*.ZIP", list);
  EXPECT_EQ(Names(), (std::vector<std::string>{"TOP.ZIP"}));
  EXPECT_EQ(list.head->directory, "C:\\");  // a root keeps its backslash
}

TEST_F(FileListTest, StarDotSelectsDirectoriesAndTheLabel) {
  MakeArea();
  tree.Write("NOEXT", "");
  ScanDirectory("C:\\AREA\\*.", list);
  // "*." goes by the attribute, not by a missing extension, so the file README is left out
  // although its name has no dot.
  EXPECT_EQ(Names(), (std::vector<std::string>{".", "..", "INNER"}));
  FreeFileList(list);
  ScanDirectory("C:\\*.", list);
  EXPECT_EQ(Names(), (std::vector<std::string>{"UPLOADS", "AREA"}));
}

TEST_F(FileListTest, MaskListsAreWordsSeparatedBySingleSpaces) {
  const struct {
    const char* masks;
    std::uint8_t attribute;
    const char* name;
    bool accepted;
  } cases[] = {
      {"*.*", 0x20, "NOEXT", true},  // exactly "*.*" takes all, dotless names too
      {"*.ZIP *.ARJ", 0x20, "X.ARJ", true},
      {"*.ZIP *.ARJ", 0x20, "X.LZH", false},
      {"*.zip", 0x20, "X.ZIP", true},
      {"*.ZIP ", 0x20, "X.ZIP", true},
      {" *.ZIP", 0x20, "X.ZIP", false},  // an empty word ends the list
      {"*.TXT  *.ZIP", 0x20, "X.ZIP", false},
      {"*.TXT  *.ZIP", 0x20, "X.TXT", true},
      {"*.TXT *.*", 0x20, "NOEXT", true},
      {"*.", 0x10, "INNER", true},
      {"*.", 0x08, "UPLOADS", true},
      {"*.", 0x20, "NOEXT", false},
      {"*.ZIP *.", 0x12, "HIDDEN.DIR", true},
      {"X?.ZIP", 0x20, "X.ZIP", false},
      {"", 0x20, "X.ZIP", false},
  };
  // The masks are tried word by word until one fits or an empty word ends the list. "*.TXT  *.ZIP"
  // has an empty word between its two spaces, so X.TXT is accepted but *.ZIP is not reached. For
  // "*." the attribute bits count: 0x12 is directory plus hidden and still passes, while 0x20
  // fails.
  for (const auto& c : cases) {
    list.masks = c.masks;
    EXPECT_EQ(MatchesMasks(list, c.attribute, c.name), c.accepted) << '"' << c.masks << "\" " << c.name;
  }
}

TEST_F(FileListTest, SeveralMasksInAListSetBefore) {
  MakeArea();
  list.masks = "*.TXT *.DAT";
  // The path has no mask of its own, so the one already in the list applies. An empty one would
  // have become "*.*", as in the first test.
  ScanDirectory("C:\\AREA", list);
  EXPECT_EQ(Names(), (std::vector<std::string>{"B.TXT", "H.DAT"}));
}

TEST_F(FileListTest, NothingToListGivesAnEmptyList) {
  tree.MakeDirectory("EMPTY");
  for (const char* path : {"C:\\EMPTY\\*.ZIP", "C:\\MISSING", "C:\\MISSING\\*.*", "Q:\\"}) {
    ScanDirectory(path, list);
    EXPECT_EQ(list.count, 0) << path;
    EXPECT_EQ(list.head, nullptr) << path;
    // A scan leaves its mask in the list. Without this, C:\MISSING would be looked up with the
    // *.ZIP of the round before.
    list.masks.clear();
  }
}

// Past the DOS program's 4096 records every matching entry is read, in
// DOS order, and sorted.
TEST_F(FileListTest, EveryMatchingEntryIsListedWhateverTheCount) {
  constexpr int kFiles = 4200;
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "BIG/F%04d.ZIP", kFiles - 1 - i);
    tree.Write(name, std::string(static_cast<std::size_t>(i % 7), 'x'));
  }
  tree.Write("BIG/Z1.TXT", "");  // not matching
  tree.Write("BIG/ZZ.ZIP", "");
  ScanDirectory("C:\\BIG\\*.ZIP", list);
  EXPECT_EQ(list.count, kFiles + 1);
  EXPECT_EQ(list.head->name, "F0000.ZIP");
  EXPECT_EQ(list.tail->name, "ZZ.ZIP");
  ChooseComparator('s', list);
  SortFileList(list);
  const std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kFiles + 1));
  for (const FileRecord* r = list.head; r->next != nullptr; r = r->next) EXPECT_LE(r->size, r->next->size);
}

// The records and the sort take nothing from the program's heap, so a
// small LUMVEK_HEAP drops no entry.
TEST_F(FileListTest, ASmallHeapListsAndSortsEveryEntry) {
  FreeFileList(list);
  ASSERT_TRUE(platform::process::SetHeapBound(8192));
  InitFileList(list);
  for (int i = 0; i < 100; ++i) tree.Write("AREA/F" + std::to_string(1000 - i) + ".ZIP", std::string(i, 'x'));
  ScanDirectory("C:\\AREA\\*.ZIP", list);
  EXPECT_EQ(list.count, 100);
  EXPECT_EQ(platform::process::TotalFree(), platform::process::HeapBound());

  ChooseComparator('s', list);
  SortFileList(list);
  ASSERT_EQ(Names().size(), 100u);
  for (const FileRecord* r = list.head; r->next != nullptr; r = r->next) EXPECT_LT(r->size, r->next->size);
  FreeFileList(list);
  EXPECT_EQ(platform::process::TotalFree(), platform::process::HeapBound());
}

TEST_F(FileListTest, FreeingTwiceIsHarmlessAndKeepsTheSettings) {
  MakeArea();
  // 'X' is no known key: it selects the name comparator but is stored as given, so both values can
  // be checked after the free.
  ChooseComparator('X', list);
  ScanDirectory("C:\\AREA\\*.ZIP", list);
  ASSERT_EQ(list.count, 1);
  FreeFileList(list);
  FreeFileList(list);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  EXPECT_EQ(list.cursor, nullptr);
  EXPECT_EQ(list.masks, "*.ZIP");
  EXPECT_EQ(list.sortKey, 'X');
  EXPECT_EQ(list.comparator, &LessByName);
}

TEST(FileListInitTest, StartsEmptyInNameOrder) {
  FileList list;
  // Stale values, set by hand to show that InitFileList overwrites them.
  list.count = 3;
  list.masks = "*.ZIP";
  InitFileList(list);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_TRUE(list.masks.empty());
  EXPECT_EQ(list.sortKey, 'n');
  EXPECT_EQ(list.comparator, &LessByName);
  // No fixture cleans up here, so the sort array taken by InitFileList is given back by hand.
  FreeFileList(list);
}

}  // namespace
