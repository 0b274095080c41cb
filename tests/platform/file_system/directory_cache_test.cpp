// The kept listings against changes by the layer, by its children and
// behind it: a search never shows a file that is gone nor misses one made.
#include "platform/file_system/directory_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_tree_fixture.h"
#include "platform/extractors/program_exec.h"
#include "platform/file_system/attributes.h"
#include "platform/file_system/directory_search.h"
#include "platform/file_system/drives.h"
#include "platform/file_system/files.h"
#include "platform/process/clock.h"
#include "platform/sandbox/sandbox_helper.h"
#include "support/list_walk.h"

namespace {

using namespace platform;

namespace extractors = platform::extractors;
using namespace platform::file_system;
using namespace platform::process;

class DirectoryCacheTest : public DosTreeTest {
 protected:
  // The names a search of the pattern finds, files and directories.
  static std::vector<std::string> Found(const std::string& pattern) {
    std::vector<std::string> names;
    SearchRecord record;
    for (DosError error = FindFirst(pattern, kAttrDirectory, record); error == kNoError; error = FindNext(record)) {
      if (record.name != "." && record.name != "..") names.push_back(record.name);
    }
    return names;
  }
  static void Create(const std::string& dosPath) {
    FileHandle handle = 0;
    ASSERT_EQ(CreateNewFile(dosPath, 0, handle), kNoError) << dosPath;
    ASSERT_EQ(CloseFile(handle), kNoError);
  }
  // The DOS names of a directory as a fresh read shows them.
  std::vector<std::string> FreshlyListed(const std::string& relative) {
    ForgetDirectory(tree.Path(relative));
    return Listed(relative);
  }
  std::vector<std::string> Listed(const std::string& relative) {
    return testing_support::ListedDosNames(tree.Path(relative));
  }
  // A trusted host script on the drive, started as a child.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = tree.Write("BIN/" + name, "#!/bin/sh\n" + body);
    EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    return "C:\\BIN\\" + name;
  }
  // Waits out the file system's clock tick: the listings read next are
  // settled, so the layer's changes update them in place.
  static void AfterTheTick() { std::this_thread::sleep_for(std::chrono::milliseconds(120)); }
};

TEST_F(DirectoryCacheTest, TheLayersOwnChangesShowAtTheNextCall) {
  tree.MakeDirectory("work");
  tree.Write("work/OLD.TXT", "");
  AfterTheTick();
  EXPECT_EQ(Found("C:\\WORK\\*.*"), (std::vector<std::string>{"OLD.TXT"}));
  Create("C:\\WORK\\NEW.TXT");
  EXPECT_EQ(Found("C:\\WORK\\*.TXT"), (std::vector<std::string>{"NEW.TXT", "OLD.TXT"}));
  ASSERT_EQ(DeleteFile("C:\\WORK\\OLD.TXT"), kNoError);
  EXPECT_EQ(Found("C:\\WORK\\*.*"), (std::vector<std::string>{"NEW.TXT"}));
  FileHandle handle = 0;
  EXPECT_EQ(OpenFile("C:\\WORK\\OLD.TXT", AccessMode::Read, handle), kFileNotFound);
  ASSERT_EQ(MakeDirectory("C:\\WORK\\SUB"), kNoError);
  EXPECT_EQ(Found("C:\\WORK\\S*"), (std::vector<std::string>{"SUB"}));
  Create("C:\\WORK\\SUB\\INNER.DIZ");
  EXPECT_EQ(Found("C:\\WORK\\SUB\\*.DIZ"), (std::vector<std::string>{"INNER.DIZ"}));
  ASSERT_EQ(DeleteFile("C:\\WORK\\SUB\\INNER.DIZ"), kNoError);
  ASSERT_EQ(RemoveDirectory("C:\\WORK\\SUB"), kNoError);
  EXPECT_EQ(Found("C:\\WORK\\*.*"), (std::vector<std::string>{"NEW.TXT"}));
  EXPECT_EQ(Found("C:\\WORK\\SUB\\*.*"), (std::vector<std::string>{}));
  // A delete through a file control block, in the current directory.
  ASSERT_EQ(ChangeDirectory("C:\\WORK"), kNoError);
  FileControlBlock fcb;
  ASSERT_EQ(ParseFileName("NEW.TXT", fcb), 0x00);
  ASSERT_EQ(DeleteWithFcb(fcb), 0x00);
  EXPECT_EQ(Found("C:\\WORK\\*.*"), (std::vector<std::string>{}));
}

// Aliases hang on every name of a directory: the listing the layer keeps
// after its change is the one a fresh read gives.
TEST_F(DirectoryCacheTest, AListingUpdatedInPlaceIsTheOneAFreshReadGives) {
  tree.Write("area/long name one.txt", "");
  tree.Write("area/long name two.txt", "");
  tree.Write("area/LONGNA~1.TXT", "");
  AfterTheTick();
  EXPECT_EQ(Listed("area"), (std::vector<std::string>{"LONGNA~1.TXT", "LONGNA~2.TXT", "LONGNA~3.TXT"}));
  Create("C:\\AREA\\LONG NA.TXT");  // blanks kept: an alias of the same base
  EXPECT_EQ(Listed("area"), FreshlyListed("area"));
  ASSERT_EQ(DeleteFile("C:\\AREA\\LONGNA~1.TXT"), kNoError);
  EXPECT_EQ(Listed("area"), FreshlyListed("area"));
  ASSERT_EQ(MakeDirectory("C:\\AREA\\a b"), kNoError);
  EXPECT_EQ(Listed("area"), FreshlyListed("area"));
  ASSERT_EQ(SetFileAttributes("C:\\AREA\\A B", kAttrHidden), kNoError);
  EXPECT_EQ(Listed("area"), FreshlyListed("area"));
}

// The DOS names a fresh build gives the host names on disk now, without
// the cache: what the kept listing must show after the layer's removals.
std::vector<std::string> BuiltFromDisk(const std::string& hostDirectory) {
  std::vector<std::string> hostNames;
  for (const auto& entry : std::filesystem::directory_iterator(hostDirectory)) {
    hostNames.push_back(entry.path().filename().string());
  }
  std::vector<std::string> names;
  for (const DirectoryEntry& entry : BuildListing(std::move(hostNames)).entries) names.push_back(entry.dosName);
  return names;
}

// One way of taking names out through the DOS view.
enum class Removal { OneByOne, OneByOneLastFirst, ByPattern };

struct RemovalCase {
  const char* name;
  std::vector<std::string> hostNames;  // in C:\AREA
  std::vector<std::string> removed;    // DOS names, or the pattern
  Removal removal;
};

void PrintTo(const RemovalCase& removal, std::ostream* out) {
  *out << removal.name;
}

class RemovalTest : public DirectoryCacheTest, public ::testing::WithParamInterface<RemovalCase> {};

// Removals mark the kept listing in place; one that hands another entry
// a new alias must show it, as a fresh read would, at every step.
TEST_P(RemovalTest, TheKeptListingIsTheOneAFreshReadGivesAtEveryStep) {
  for (const std::string& name : GetParam().hostNames) tree.Write("area/" + name, "");
  tree.Write("area/KEEP.TXT", "");
  AfterTheTick();
  ASSERT_EQ(Listed("area"), BuiltFromDisk(tree.Path("area")));
  std::vector<std::string> removed = GetParam().removed;
  if (GetParam().removal == Removal::OneByOneLastFirst) std::reverse(removed.begin(), removed.end());
  if (GetParam().removal == Removal::ByPattern) {
    ASSERT_EQ(ChangeDirectory("C:\\AREA"), kNoError);
    for (const std::string& pattern : removed) {
      FileControlBlock fcb;
      ParseFileName(pattern, fcb);
      ASSERT_EQ(DeleteWithFcb(fcb), 0x00) << pattern;
      EXPECT_EQ(Listed("area"), BuiltFromDisk(tree.Path("area"))) << pattern;
      EXPECT_EQ(Found("C:\\AREA\\" + pattern), (std::vector<std::string>{})) << pattern;
    }
  } else {
    for (const std::string& name : removed) {
      ASSERT_EQ(DeleteFile("C:\\AREA\\" + name), kNoError) << name;
      EXPECT_EQ(Listed("area"), BuiltFromDisk(tree.Path("area"))) << "after " << name;
    }
  }
  EXPECT_EQ(Found("C:\\AREA\\*.*"), BuiltFromDisk(tree.Path("area")));
}

// Long names of one base take LONGNA~1, ~2 ... in host-name order.
const std::vector<std::string> kLongNames = {"long name a.diz", "long name b.diz", "long name c.diz", "long name d.diz",
                                             "other long.diz"};

INSTANTIATE_TEST_SUITE_P(
    Cases, RemovalTest,
    ::testing::Values(
        RemovalCase{
            "AliasesInDosOrder", kLongNames, {"LONGNA~1.DIZ", "LONGNA~1.DIZ", "OTHERL~1.DIZ"}, Removal::OneByOne},
        RemovalCase{"AliasesLastFirst",
                    kLongNames,
                    {"LONGNA~2.DIZ", "LONGNA~3.DIZ", "LONGNA~4.DIZ", "OTHERL~1.DIZ"},
                    Removal::OneByOneLastFirst},
        RemovalCase{"ANameThatBlocksAnAlias",
                    {"LONGNA~1.DIZ", "long name a.diz", "long name b.diz"},
                    {"LONGNA~1.DIZ"},
                    Removal::OneByOne},
        RemovalCase{"ANameWithACaseVariant", {"same.diz", "SAME.DIZ", "Same.Diz"}, {"SAME.DIZ"}, Removal::OneByOne},
        RemovalCase{"PlainNames", {"A.DIZ", "B.DIZ", "C.DIZ", "D.DIZ"}, {"B.DIZ", "D.DIZ", "A.DIZ"}, Removal::OneByOne},
        RemovalCase{"APatternOverAliasesAndNames",
                    {"long name a.diz", "long name b.diz", "LONGNA~3.DIZ", "long name c.txt", "same.diz", "SAME.DIZ",
                     "zz long.txt"},
                    {"*.DIZ", "L*.*"},
                    Removal::ByPattern},
        // Past half removed, the rest are packed; LONGNA~2 lies before the
        // last alias in host order, and its entry comes before its place
        // there (KEEP.TXT and ZZ.TXT come first in host order, only
        // KEEP.TXT in DOS order).
        RemovalCase{"AnAliasNotLastAfterThePacking",
                    {"P1.DIZ", "P2.DIZ", "P3.DIZ", "P4.DIZ", "P5.DIZ", "P6.DIZ", "ZZ.TXT", "long name a.diz",
                     "long name b.diz", "long name c.diz"},
                    {"P1.DIZ", "P2.DIZ", "P3.DIZ", "P4.DIZ", "P5.DIZ", "P6.DIZ", "LONGNA~2.DIZ"},
                    Removal::OneByOne},
        RemovalCase{"APatternOverTheLastAliases",
                    {"alongname0.txt", "alongname1.diz", "alongname2.diz", "B.DIZ"},
                    {"*.DIZ"},
                    Removal::ByPattern}),
    [](const auto& info) { return std::string(info.param.name); });

// A name removed through the DOS view is free again at once: a file or a
// directory of the same name can be made, and is listed once.
TEST_F(DirectoryCacheTest, ANameRemovedIsFreeAgainAtOnce) {
  tree.Write("area/NOTES.DIZ", "old");
  tree.Write("area/OTHER.DIZ", "");
  tree.Write("area/long notes.diz", "");
  tree.MakeDirectory("area/SUB");
  AfterTheTick();  // the listing is settled
  ASSERT_EQ(Found("C:\\AREA\\*.*"), (std::vector<std::string>{"LONGNO~1.DIZ", "NOTES.DIZ", "OTHER.DIZ", "SUB"}));

  ASSERT_EQ(DeleteFile("C:\\AREA\\NOTES.DIZ"), kNoError);
  EXPECT_EQ(Found("C:\\AREA\\NOTES.DIZ"), (std::vector<std::string>{}));
  Create("C:\\AREA\\NOTES.DIZ");
  ASSERT_EQ(DeleteFile("C:\\AREA\\LONGNO~1.DIZ"), kNoError);
  Create("C:\\AREA\\LONGNO~1.DIZ");
  ASSERT_EQ(RemoveDirectory("C:\\AREA\\SUB"), kNoError);
  EXPECT_EQ(Found("C:\\AREA\\SUB"), (std::vector<std::string>{}));
  ASSERT_EQ(MakeDirectory("C:\\AREA\\SUB"), kNoError);
  EXPECT_EQ(Found("C:\\AREA\\*.*"), (std::vector<std::string>{"LONGNO~1.DIZ", "NOTES.DIZ", "OTHER.DIZ", "SUB"}));
  EXPECT_EQ(tree.Read("area/NOTES.DIZ"), "");

  // The same after a delete by pattern.
  AfterTheTick();
  ASSERT_EQ(ChangeDirectory("C:\\AREA"), kNoError);
  FileControlBlock fcb;
  ASSERT_EQ(ParseFileName("*.DIZ", fcb), 0x01);
  ASSERT_EQ(DeleteWithFcb(fcb), 0x00);
  EXPECT_EQ(Found("C:\\AREA\\*.*"), (std::vector<std::string>{"SUB"}));
  Create("C:\\AREA\\OTHER.DIZ");
  EXPECT_EQ(Found("C:\\AREA\\*.*"), (std::vector<std::string>{"OTHER.DIZ", "SUB"}));
}

struct ChildCase {
  const char* name;
  bool started;                          // StartProgram and WaitProgram, else ExecProgram
  std::vector<std::string> after;        // C:\WORK once the child has ended
  std::vector<std::string> afterAsRoot;  // the same when the test runs as root
};

// The child changes the host's work directory itself: the program's own
// start, the fallback. In the sandbox, and in the fallback run as root
// (the child is nobody, in a folder of its own), only its description
// files come out, and they come out before the child counts as ended.
class ChildChangesTest : public DirectoryCacheTest, public ::testing::WithParamInterface<ChildCase> {
 protected:
  void SetUp() override {
    DirectoryCacheTest::SetUp();
    setenv("LUMVEK_SANDBOX", "fallback", 1);
    platform::sandbox::StopSandbox();
  }
  void TearDown() override {
    unsetenv("LUMVEK_SANDBOX");
    platform::sandbox::StopSandbox();
  }
  void Run(const std::string& program) {
    if (GetParam().started) {
      extractors::StartProgram(1, program, "", "C:\\WORK");
      EXPECT_EQ(extractors::WaitProgram(1), 0);
    } else {
      ASSERT_EQ(ChangeDirectory("C:\\WORK"), kNoError);
      EXPECT_EQ(extractors::ExecProgram(program, ""), 0);
    }
  }
};

// The layer's own change a moment before makes the work directory's
// listing one it trusts; what the child did within the same tick shows.
TEST_P(ChildChangesTest, WhatAChildMadeOrRemovedShowsRightAfterItEnds) {
  tree.MakeDirectory("work/sub");
  tree.Write("work/GONE.TXT", "");
  AfterTheTick();
  const std::string program =
      Script("extract.sh", "mkdir -p sub\necho x >FILE_ID.DIZ\necho y >sub/DEEP.DIZ\nrm -f GONE.TXT\n");
  EXPECT_EQ(Found("C:\\WORK\\SUB\\*.*"), (std::vector<std::string>{}));
  Create("C:\\WORK\\MINE.TMP");
  EXPECT_EQ(Found("C:\\WORK\\*.*"), (std::vector<std::string>{"GONE.TXT", "MINE.TMP", "SUB"}));
  Run(program);
  const bool root = geteuid() == 0;
  EXPECT_EQ(Found("C:\\WORK\\*.*"), root ? GetParam().afterAsRoot : GetParam().after);
  EXPECT_EQ(Found("C:\\WORK\\SUB\\*.DIZ"), root ? std::vector<std::string>{} : std::vector<std::string>{"DEEP.DIZ"});
}

INSTANTIATE_TEST_SUITE_P(
    Children, ChildChangesTest,
    ::testing::Values(
        ChildCase{"Exec", false, {"FILE_ID.DIZ", "MINE.TMP", "SUB"}, {"FILE_ID.DIZ", "GONE.TXT", "MINE.TMP", "SUB"}},
        // a started child's directory is emptied first
        ChildCase{"StartedAndWaited", true, {"FILE_ID.DIZ", "SUB"}, {"FILE_ID.DIZ"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DirectoryCacheTest, AChangeBehindTheLayerShowsOnceTheTickIsOver) {
  tree.MakeDirectory("work");
  AfterTheTick();
  Create("C:\\WORK\\MINE.TMP");
  EXPECT_EQ(Found("C:\\WORK\\*.*"), (std::vector<std::string>{"MINE.TMP"}));
  tree.Write("work/OUTSIDE.DIZ", "");  // likely within the tick of the create
  ASSERT_EQ(unlink(tree.Path("work/MINE.TMP").c_str()), 0);
  AfterTheTick();
  EXPECT_EQ(Found("C:\\WORK\\*.*"), (std::vector<std::string>{"OUTSIDE.DIZ"}));
  // A settled listing shows a change behind the layer at once.
  AfterTheTick();
  EXPECT_EQ(Found("C:\\WORK\\*.*"), (std::vector<std::string>{"OUTSIDE.DIZ"}));
  tree.Write("work/LATER.DIZ", "");
  EXPECT_EQ(Found("C:\\WORK\\*.*"), (std::vector<std::string>{"LATER.DIZ", "OUTSIDE.DIZ"}));
}

}  // namespace

namespace {

// A walk starts from the deepest directory a walk within the last tick
// reached, proven by one look at it: what happens to that directory shows
// at once, a change on the way above it once the tick is over.
TEST_F(DirectoryCacheTest, AWalkFromAKnownDirectorySeesItMovedOrReplaced) {
  tree.Write("a/b/c/FILE.TXT", "1");
  AfterTheTick();
  EXPECT_EQ(Found("C:\\A\\B\\C\\*.*"), (std::vector<std::string>{"FILE.TXT"}));
  ASSERT_EQ(rename(tree.Path("a/b").c_str(), tree.Path("a/moved").c_str()), 0);
  EXPECT_EQ(Found("C:\\A\\B\\C\\*.*"), (std::vector<std::string>{}));
  EXPECT_EQ(Found("C:\\A\\MOVED\\C\\*.*"), (std::vector<std::string>{"FILE.TXT"}));
  // Another directory under the old name is another directory.
  tree.Write("a/b/c/OTHER.TXT", "2");
  EXPECT_EQ(Found("C:\\A\\B\\C\\*.*"), (std::vector<std::string>{"OTHER.TXT"}));
  std::uint8_t attributes = 0;
  EXPECT_EQ(GetFileAttributes("C:\\A\\MOVED\\C\\OTHER.TXT", attributes), kFileNotFound);
  ASSERT_EQ(ChangeDirectory("C:\\A\\MOVED\\C"), kNoError);
  ASSERT_EQ(rename(tree.Path("a/moved").c_str(), tree.Path("a/gone").c_str()), 0);
  EXPECT_EQ(ChangeDirectory("C:\\A\\MOVED\\C"), kPathNotFound);
}

TEST_F(DirectoryCacheTest, ANameOnTheWayGivenToAnotherEntryShowsOnceTheTickIsOver) {
  tree.Write("Data/OLD.TXT", "1");
  AfterTheTick();
  EXPECT_EQ(Found("C:\\DATA\\*.*"), (std::vector<std::string>{"OLD.TXT"}));
  // Of two names differing in case, the first in byte order is DATA.
  tree.Write("DATA/NEW.TXT", "2");
  AfterTheTick();
  EXPECT_EQ(Found("C:\\DATA\\*.*"), (std::vector<std::string>{"NEW.TXT"}));
}

}  // namespace

namespace {

// An entry's size, date and attributes are kept with its listing: the
// layer's own change shows at the next call, one made behind it once the
// tick is over.
// The entry as a search for it finds it (hidden and system too).
SearchRecord Look() {
  SearchRecord record;
  EXPECT_EQ(FindFirst("C:\\AREA\\FILE.ZIP", kAttrHidden | kAttrSystem, record), kNoError);
  return record;
}

class EntryStatusTest : public DirectoryCacheTest {
 protected:
  static constexpr std::time_t kUploaded = 758203200;  // early 1994

  void SetUp() override {
    DirectoryCacheTest::SetUp();
    file = tree.Write("area/FILE.ZIP", "abc");
    const timespec times[2] = {{kUploaded, 0}, {kUploaded, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    AfterTheTick();  // the entry's change time is settled
    ASSERT_EQ(Look().size, 3);
  }
  std::string file;
};

struct OwnChangeCase {
  const char* name;
  std::function<void()> change;
  std::int64_t size;
  std::uint8_t attribute;
  bool dated;  // the date is the change's, no longer the upload's
};

void PrintTo(const OwnChangeCase& change, std::ostream* out) {
  *out << change.name;
}

class OwnChangeTest : public EntryStatusTest, public ::testing::WithParamInterface<OwnChangeCase> {};

TEST_P(OwnChangeTest, ShowsAtTheNextCall) {
  GetParam().change();
  const SearchRecord found = Look();
  EXPECT_EQ(found.size, GetParam().size);
  EXPECT_EQ(found.attribute, GetParam().attribute);
  EXPECT_EQ(found.dateTime != PackDateTime(kUploaded), GetParam().dated);
  std::uint8_t attributes = 0;
  ASSERT_EQ(GetFileAttributes("C:\\AREA\\FILE.ZIP", attributes), kNoError);
  EXPECT_EQ(attributes, GetParam().attribute);
}

void WriteThrough(AccessMode mode, bool close) {
  FileHandle handle = 0;
  ASSERT_EQ(OpenFile("C:\\AREA\\FILE.ZIP", mode, handle), kNoError);
  std::int64_t position = 0;
  ASSERT_EQ(SeekFile(handle, 0, SeekOrigin::End, position), kNoError);
  std::uint32_t written = 0;
  ASSERT_EQ(WriteFile(handle, "defgh", 5, written), kNoError);
  // The size before the close, as a listing written entry by entry shows it.
  if (!close) {
    EXPECT_EQ(Look().size, 8);
  }
  ASSERT_EQ(CloseFile(handle), kNoError);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, OwnChangeTest,
    ::testing::Values(OwnChangeCase{"WrittenThroughAHandle", [] { WriteThrough(AccessMode::ReadWrite, true); }, 8,
                                    kAttrArchive, true},
                      OwnChangeCase{"LookedAtWhileOpenForWriting", [] { WriteThrough(AccessMode::Write, false); }, 8,
                                    kAttrArchive, true},
                      OwnChangeCase{"CreatedAnew",
                                    [] {
                                      FileHandle handle = 0;
                                      ASSERT_EQ(CreateFile("C:\\AREA\\FILE.ZIP", 0, handle), kNoError);
                                      ASSERT_EQ(CloseFile(handle), kNoError);
                                    },
                                    0, kAttrArchive, true},
                      OwnChangeCase{"MadeHidden",
                                    [] {
                                      ASSERT_EQ(SetFileAttributes("C:\\AREA\\FILE.ZIP", kAttrHidden | kAttrArchive),
                                                kNoError);
                                    },
                                    3, kAttrHidden | kAttrArchive, false},
                      OwnChangeCase{"MadeReadOnly",
                                    [] { ASSERT_EQ(SetFileAttributes("C:\\AREA\\FILE.ZIP", kAttrReadOnly), kNoError); },
                                    3, kAttrReadOnly, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EntryStatusTest, AChangeBehindTheLayerShowsOnceTheTickIsOver) {
  // The DOS bits alone: the change time tells they are to be read again.
  ASSERT_EQ(setxattr(file.c_str(), "user.DOSATTRIB", "0x22", 4, 0), 0);
  AfterTheTick();
  EXPECT_EQ(Look().attribute, kAttrHidden | kAttrArchive);
  // The content, in place: the directory stays as it was.
  const int descriptor = open(file.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(descriptor, 0);
  ASSERT_EQ(write(descriptor, "defg", 4), 4);
  close(descriptor);
  AfterTheTick();
  const SearchRecord found = Look();
  EXPECT_EQ(found.size, 7);
  EXPECT_NE(found.dateTime, PackDateTime(kUploaded));
  EXPECT_EQ(found.attribute, kAttrHidden | kAttrArchive);
}

}  // namespace
