#include "fs/file_sort.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/list_walk.h"

namespace {

using namespace fs;

// The defaults describe a plain file, so a test spells out only the fields its key looks at. As
// the directory is the same by default, path order needs it set explicitly to differ.
struct Entry {
  const char* name;
  std::uint16_t attributes = 0x20;
  std::int64_t size = 0;
  std::uint32_t dateTime = 0;
  const char* directory = "C:\\FILES";
};

// Packs a date the DOS way into the upper 16 bits: years since 1980 from bit 25, month from bit
// 21, day from bit 16. 7 March 1994 gives 14, 3 and 7, or 0x1C670000. The time in the lower half
// stays zero and can be or-ed in.
std::uint32_t Packed(int year, int month, int day) {
  return static_cast<std::uint32_t>(year - 1980) << 25 | static_cast<std::uint32_t>(month) << 21 |
         static_cast<std::uint32_t>(day) << 16;
}

FileRecord Named(const char* name, std::uint16_t attributes = 0x20) {
  FileRecord record;
  record.name = name;
  record.attributes = attributes;
  return record;
}

FileRecord InDirectory(const char* directory) {
  FileRecord record;
  record.directory = directory;
  return record;
}

class FileSortTest : public ::testing::Test {
 protected:
  void SetUp() override { InitFileList(list); }
  void TearDown() override { FreeFileList(list); }

  // Records appended in the given (scan) order; the list owns them.
  void Fill(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
      auto* record = new FileRecord();
      record->name = entry.name;
      record->attributes = entry.attributes;
      record->size = entry.size;
      record->dateTime = entry.dateTime;
      record->directory = entry.directory;
      list.cursor = record;
      AppendRecord(list);
      ++list.count;
    }
  }

  // Sorts by the key; the names in the new order, the links checked both ways.
  std::vector<std::string> Sorted(char key) {
    ChooseComparator(key, list);
    SortFileList(list);
    return testing_support::FileListNames(list);
  }

  FileList list;
};

using Names = std::vector<std::string>;

TEST(ChooseComparatorTest, KeyLettersAndTheirRoutines) {
  const struct {
    char key;
    RecordComparator expected;
  } cases[] = {
      {'n', LessByName},       {'N', LessByName},       {'e', LessByExtension}, {'E', LessByExtension},
      {'a', LessByAttributes}, {'A', LessByAttributes}, {'d', LessByDate},      {'D', LessByDate},
      {'s', LessBySize},       {'S', LessBySize},       {'p', LessByPath},      {'P', LessByPath},
      {'x', LessByName},       {'Z', LessByName},       {'1', LessByName},      {'\x8E', LessByName},
  };
  // Unknown keys fall back to name order. '\x8E' covers a byte above 0x7F, which is negative where
  // char is signed.
  for (const auto& c : cases) {
    FileList list;
    ChooseComparator(c.key, list);
    EXPECT_EQ(list.comparator, c.expected) << c.key;
    EXPECT_EQ(list.sortKey, c.key);  // kept as given
  }
}

TEST_F(FileSortTest, NameOrderPutsDirectoriesFirst) {
  // 0DIR has 0x12, hidden plus directory, and still goes with the directories. Names compare by
  // byte value, so a.low comes after B.TXT.
  Fill({{"B.TXT"}, {"ZDIR", 0x10}, {"..", 0x10}, {"A.ZIP"}, {".", 0x10}, {"0DIR", 0x12}, {"a.low"}, {"1.ZIP"}});
  EXPECT_EQ(Sorted('n'), (Names{".", "..", "0DIR", "ZDIR", "1.ZIP", "A.ZIP", "B.TXT", "a.low"}));
}

// Hand-worked runs of the quicksort: equal keys come out as its swaps leave
// them, not in scan order.
TEST_F(FileSortTest, TiesComeOutAsTheQuicksortLeavesThem) {
  const struct {
    char key;
    std::vector<Entry> scan;
    Names expected;
  } cases[] = {
      {'s', {{"A", 0x20, 7}, {"B", 0x20, 7}}, {"B", "A"}},
      {'s', {{"A", 0x20, 7}, {"B", 0x20, 7}, {"C", 0x20, 7}}, {"C", "B", "A"}},
      {'s', {{"A", 0x20, 7}, {"B", 0x20, 7}, {"C", 0x20, 7}, {"D", 0x20, 7}}, {"C", "D", "A", "B"}},
      {'s',
       {{"P", 0x20, 5}, {"Q", 0x20, 3}, {"R", 0x20, 5}, {"S", 0x20, 1}, {"T", 0x20, 3}},
       {"S", "Q", "T", "P", "R"}},
      // The pivot record (B) moves to the end in the first pass and stays the pivot.
      {'s', {{"A", 0x20, 0}, {"B", 0x20, 1}, {"C", 0x20, 0}, {"D", 0x20, 0}}, {"C", "D", "A", "B"}},
      {'e', {{"X.ZIP"}, {"A.ARJ"}, {"B.ZIP"}, {"C.ARJ"}}, {"C.ARJ", "A.ARJ", "X.ZIP", "B.ZIP"}},
      {'d',
       {{"A", 0x20, 0, Packed(1994, 3, 7)}, {"B", 0x20, 0, Packed(1994, 3, 7)}, {"C", 0x20, 0, Packed(1994, 3, 7)}},
       {"C", "B", "A"}},
      {'a', {{"A", 0x21}, {"B", 0x20}, {"C", 0x21}, {"D", 0x01}}, {"D", "B", "A", "C"}},
  };
  // Equal keys get no second comparison by name: C.ARJ ends up before A.ARJ. Four equal sizes show
  // the swapping: A B C D is first mirrored to D C B A, then each half is swapped once more,
  // giving C D A B.
  for (const auto& c : cases) {
    // Fill only appends, so the records of the case before have to go first.
    FreeFileList(list);
    Fill(c.scan);
    EXPECT_EQ(Sorted(c.key), c.expected) << c.key << " " << c.scan.front().name << "...";
  }
}

TEST_F(FileSortTest, ExtensionIsTheTextAfterTheFirstDot) {
  Fill({{"B.ZIP"}, {"NOEXT"}, {"..", 0x10}, {"A.B.C"}, {"Y.ARJ"}});
  // NOEXT and ".." have the empty extension; "A.B.C" has "B.C".
  Names sorted = Sorted('e');
  ASSERT_EQ(sorted.size(), 5u);
  // The first two records tie on the empty extension and their order is left to the swaps, so only
  // the other three are compared.
  EXPECT_EQ(Names(sorted.begin() + 2, sorted.end()), (Names{"Y.ARJ", "A.B.C", "B.ZIP"}));
  EXPECT_TRUE(LessByExtension(Named("X.ARJ"), Named("A.ZIP")));
  EXPECT_FALSE(LessByExtension(Named("X.ZIPPED"), Named("A.ZIP")));  // three letters
  // Neither is less than the other in either direction, so ZIPPED and ZIP count as equal.
  EXPECT_FALSE(LessByExtension(Named("A.ZIP"), Named("X.ZIPPED")));
  EXPECT_FALSE(LessByExtension(Named("NOEXT"), Named("..", 0x10)));
  EXPECT_TRUE(LessByExtension(Named("..", 0x10), Named("A.A")));
  // If the leading dot started an extension, H would sort after A and this would be false.
  EXPECT_TRUE(LessByExtension(Named(".HIDDEN"), Named("A.A")));  // a leading dot
}

TEST_F(FileSortTest, DatesCompareUnsignedBeyond2043) {
  // 2044 is 64 years after 1980, and 64 shifted by 25 sets bit 31. A signed comparison would put
  // Y2044 and Y2107 before Y1980.
  Fill({{"Y2107", 0x20, 0, Packed(2107, 12, 31) | 0xBF7D},
        {"Y2044", 0x20, 0, Packed(2044, 1, 1)},
        {"Y1980", 0x20, 0, Packed(1980, 1, 1)},
        {"Y2043", 0x20, 0, Packed(2043, 12, 31) | 0xBF7D},
        {"Y1994", 0x20, 0, Packed(1994, 3, 7) | 0x4800}});
  EXPECT_EQ(Sorted('d'), (Names{"Y1980", "Y1994", "Y2043", "Y2044", "Y2107"}));
}

TEST_F(FileSortTest, SizesCompareAs64BitNumbers) {
  // Cut to 32 bits, 0x1'0000'0001 would be 1 and FOURGB1 would land before TWO.
  Fill({{"FIVEGB", 0x20, 5'000'000'000}, {"FOURGB1", 0x20, 0x1'0000'0001}, {"TWO", 0x20, 2}, {"ZERO", 0x20, 0}});
  EXPECT_EQ(Sorted('S'), (Names{"ZERO", "TWO", "FOURGB1", "FIVEGB"}));
}

TEST_F(FileSortTest, PathOrderWithSeveralDirectories) {
  Fill({{"N1", 0x20, 0, 0, "C:\\B"}, {"N2", 0x20, 0, 0, "C:\\A"}, {"N3", 0x20, 0, 0, "C:\\A\\X"}});
  EXPECT_EQ(Sorted('p'), (Names{"N2", "N3", "N1"}));
  EXPECT_FALSE(list.sameDirectory);
  // B is 0x42 and the backslash 0x5C, so C:\AB comes before C:\A\X although C:\A is the shorter
  // directory.
  EXPECT_TRUE(LessByPath(InDirectory("C:\\AB"), InDirectory("C:\\A\\X")));  // bytes
}

TEST_F(FileSortTest, PathOrderInOneDirectoryIsNameOrder) {
  std::vector<Entry> scan = {{"B.TXT"}, {"SUB", 0x10}, {"A.ZIP"}, {"..", 0x10}, {"C.ARJ"}, {".", 0x10}};
  Fill(scan);
  Names byPath = Sorted('P');
  EXPECT_TRUE(list.sameDirectory);
  EXPECT_EQ(list.comparator, &LessByPath);  // the switch is for this sort only
  FreeFileList(list);
  // The same scan order again, so that both sorts start from equal lists.
  Fill(scan);
  EXPECT_EQ(byPath, Sorted('n'));
  EXPECT_EQ(byPath, (Names{".", "..", "SUB", "A.ZIP", "B.TXT", "C.ARJ"}));
}

TEST_F(FileSortTest, AnUnknownKeySortsByNameAndStays) {
  Fill({{"B"}, {"A"}, {"DIR", 0x10}});
  EXPECT_EQ(Sorted('x'), (Names{"DIR", "A", "B"}));
  EXPECT_EQ(list.sortKey, 'x');
}

TEST_F(FileSortTest, OneRecordAndNoRecordsStayAsTheyAre) {
  EXPECT_EQ(Sorted('n'), Names{});
  EXPECT_EQ(list.head, nullptr);
  Fill({{"ONLY.ZIP"}});
  FileRecord* only = list.head;
  EXPECT_EQ(Sorted('s'), Names{"ONLY.ZIP"});
  EXPECT_EQ(list.head, only);
  EXPECT_EQ(list.tail, only);
  EXPECT_EQ(only->next, nullptr);
  EXPECT_EQ(only->previous, nullptr);

  // FreeFileList keeps the comparator, so the null is still in place when B and A are added. Any
  // name sort would put A first.
  list.comparator = nullptr;  // without a routine nothing moves
  FreeFileList(list);
  Fill({{"B"}, {"A"}});
  SortFileList(list);
  EXPECT_EQ(list.head->name, "B");
}

// More records than a 16-bit index reaches, the sizes in an order that
// makes the middle pivot a poor one: every record comes out, in order.
TEST_F(FileSortTest, SortsMoreRecordsThanA16BitCountHolds) {
  constexpr int kRecords = 40000;
  std::vector<Entry> entries;
  entries.reserve(kRecords);
  std::vector<std::string> names;
  names.reserve(kRecords);
  for (int i = 0; i < kRecords; ++i) names.push_back("F" + std::to_string(i));
  for (int i = 0; i < kRecords; ++i) {
    Entry entry{names[static_cast<std::size_t>(i)].c_str()};
    entry.size = i % 2 == 0 ? i : kRecords - i;  // a saw: up and down again
    entries.push_back(entry);
  }
  Fill(entries);
  ChooseComparator('s', list);
  SortFileList(list);
  ASSERT_EQ(list.count, kRecords);
  int seen = 0;
  for (const FileRecord* record = list.head; record != nullptr; record = record->next, ++seen) {
    if (record->next != nullptr) {
      EXPECT_LE(record->size, record->next->size);
    }
  }
  EXPECT_EQ(seen, kRecords);
}

}  // namespace
