/*
 * Drives the DOS-style file, directory and control-block calls against a temporary host tree that
 * serves as drive C:. A test usually plants files through tree, acts on them by DOS path or
 * handle, and then compares both the returned code and what the host tree holds. Drive mappings,
 * current directories and open handles live behind free functions, so a step depends on the ones
 * before it: a handle must be closed before its number is free, and a directory must be left
 * before it can be removed. Several tests run as a script in which later rows rely on what earlier
 * rows changed.
 */
#include "platform/file_system/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_tree_fixture.h"
#include "platform/file_system/attributes.h"
#include "platform/file_system/directory_search.h"
#include "platform/file_system/drives.h"

namespace {

using namespace platform;

using namespace platform::file_system;

class DosFilesTest : public DosTreeTest {
 protected:
  // Hands the error back instead of checking it, so the caller states which outcome it expects.
  DosError WriteText(FileHandle handle, const std::string& text) {
    std::uint32_t written = 0;
    DosError error = WriteFile(handle, text.data(), static_cast<std::uint32_t>(text.size()), written);
    // After a failure the count is compared with itself and passes, because a failed write may
    // still have stored part of the data.
    EXPECT_EQ(written, error == kNoError ? text.size() : written);
    return error;
  }
  // Makes a single read from the current position, so it returns at most 256 bytes and leaves the
  // position after them. Longer contents would come back cut.
  std::string ReadAll(FileHandle handle) {
    char buffer[256];
    std::uint32_t got = 0;
    EXPECT_EQ(ReadFile(handle, buffer, sizeof buffer, got), kNoError);
    return std::string(buffer, got);
  }
};

TEST_F(DosFilesTest, CreateWriteSeekReadAndTruncate) {
  FileHandle handle = 0;
  ASSERT_EQ(CreateFile("C:\\new file.longext", 0, handle), kNoError);
  // Handles 0 to 4 are the standard DOS devices, so files start at 5.
  EXPECT_GE(handle, 5);
  EXPECT_EQ(WriteText(handle, "Hello, DOS world"), kNoError);
  std::int64_t position = 0;
  // The 16 bytes written leave the position at the end. Moving to 5 first is what makes the empty
  // write below keep "Hello" and drop the rest.
  ASSERT_EQ(SeekFile(handle, 5, SeekOrigin::Start, position), kNoError);
  EXPECT_EQ(position, 5);
  EXPECT_EQ(WriteText(handle, ""), kNoError);  // a write of 0 bytes cuts the file here
  std::int64_t size = 0;
  ASSERT_EQ(GetFileSize(handle, size), kNoError);
  EXPECT_EQ(size, 5);
  // Three back from the end of 5 bytes is position 2, so the read that follows returns "llo" and
  // stops at 5 again.
  ASSERT_EQ(SeekFile(handle, -3, SeekOrigin::End, position), kNoError);
  EXPECT_EQ(position, 2);
  EXPECT_EQ(ReadAll(handle), "llo");
  // From position 5, going back 10 would land at -5. A target before the start of the file is
  // refused.
  EXPECT_EQ(SeekFile(handle, -10, SeekOrigin::Current, position), kInvalidFunction);
  EXPECT_EQ(CloseFile(handle), kNoError);
  EXPECT_EQ(CloseFile(handle), kInvalidHandle);
  EXPECT_EQ(tree.Read("NEW FILE.LON"), "Hello");

  // The file was created under a longer name but must be opened here by its 8.3 cut. Read access
  // also makes the one-byte write below fail, though the file itself is writable.
  ASSERT_EQ(OpenFile("c:\\NEW FILE.LON", AccessMode::Read, handle), kNoError);
  EXPECT_EQ(ReadAll(handle), "Hello");
  std::uint32_t written = 0;
  EXPECT_EQ(WriteFile(handle, "x", 1, written), kAccessDenied);
  EXPECT_EQ(CloseFile(handle), kNoError);

  // Creating again truncates.
  ASSERT_EQ(CreateFile("C:\\NEW FILE.LON", kAttrArchive, handle), kNoError);
  ASSERT_EQ(GetFileSize(handle, size), kNoError);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(CloseFile(handle), kNoError);
}

TEST_F(DosFilesTest, BadHandlesAndTheHandleLimit) {
  char byte = 0;
  std::uint32_t count = 0;
  std::int64_t position = 0;
  // 0 and 4 lie below the file handles, 5 is the first number an open would give but nothing is
  // open yet, and 999 is far beyond what is in use.
  for (FileHandle bad : {FileHandle{0}, FileHandle{4}, FileHandle{5}, FileHandle{999}}) {
    EXPECT_EQ(ReadFile(bad, &byte, 1, count), kInvalidHandle);
    EXPECT_EQ(WriteFile(bad, &byte, 1, count), kInvalidHandle);
    EXPECT_EQ(SeekFile(bad, 0, SeekOrigin::Start, position), kInvalidHandle);
    EXPECT_EQ(CloseFile(bad), kInvalidHandle);
  }
  tree.Write("a.txt", "");
  std::vector<FileHandle> open;
  FileHandle handle = 0;
  DosError error = kNoError;
  // The bound of 1000 ends the loop if no limit is ever hit. The last error is then kNoError and
  // the check after the loop fails instead of the test running on.
  while ((error = OpenFile("C:\\A.TXT", AccessMode::Read, handle)) == kNoError && open.size() < 1000) {
    open.push_back(handle);
  }
  EXPECT_EQ(error, kTooManyOpenFiles);
  // Fifteen files above the five standard handles make 20, the usual size of a DOS process's
  // handle table.
  EXPECT_GE(open.size(), 15u);
  EXPECT_EQ(open.front(), 5);
  // Closing them gives the numbers back, so the table does not stay full once the test is over.
  for (FileHandle h : open) EXPECT_EQ(CloseFile(h), kNoError);
}

// The tests run as root: only the layer's own check refuses these.
TEST_F(DosFilesTest, ReadOnlyFilesRefuseEveryChangeWhoeverRuns) {
  tree.Write("locked.txt", "keep");
  ASSERT_EQ(SetFileAttributes("C:\\LOCKED.TXT", kAttrReadOnly), kNoError);
  FileHandle handle = 0;
  EXPECT_EQ(OpenFile("C:\\LOCKED.TXT", AccessMode::Write, handle), kAccessDenied);
  EXPECT_EQ(OpenFile("C:\\LOCKED.TXT", AccessMode::ReadWrite, handle), kAccessDenied);
  // Creating over an existing file would empty it, so it counts as a change. The contents are
  // compared below to show that the refusal came before any truncation.
  EXPECT_EQ(CreateFile("C:\\LOCKED.TXT", 0, handle), kAccessDenied);
  EXPECT_EQ(DeleteFile("C:\\LOCKED.TXT"), kAccessDenied);
  EXPECT_EQ(tree.Read("locked.txt"), "keep");
  ASSERT_EQ(OpenFile("C:\\LOCKED.TXT", AccessMode::Read, handle), kNoError);
  EXPECT_EQ(CloseFile(handle), kNoError);
  // Cleared, it can go.
  ASSERT_EQ(SetFileAttributes("C:\\LOCKED.TXT", kAttrArchive), kNoError);
  EXPECT_EQ(DeleteFile("C:\\LOCKED.TXT"), kNoError);
  EXPECT_FALSE(tree.Exists("locked.txt"));
}

TEST_F(DosFilesTest, UntrustedOpenTakesOnlyARegularFile) {
  tree.Write("work/file_id.diz", "text");
  tree.MakeDirectory("work/sub");
  // The link points at a regular file in the same directory, so its refusal below is due to the
  // link itself and not to where it leads.
  ASSERT_EQ(symlink("file_id.diz", tree.Path("work/link.diz").c_str()), 0);
  // Opening a pipe for reading normally waits for a writer, and none exists here. The call has to
  // refuse it without waiting, or the test would hang.
  ASSERT_EQ(mkfifo(tree.Path("work/pipe.diz").c_str(), 0644), 0);
  FileHandle handle = 0;
  ASSERT_EQ(OpenFileWithoutLinks("C:\\WORK\\FILE_ID.DIZ", handle), kNoError);
  EXPECT_EQ(ReadAll(handle), "text");
  EXPECT_EQ(CloseFile(handle), kNoError);
  EXPECT_EQ(OpenFileWithoutLinks("C:\\WORK\\LINK.DIZ", handle), kAccessDenied);
  EXPECT_EQ(OpenFileWithoutLinks("C:\\WORK\\PIPE.DIZ", handle), kAccessDenied);
  EXPECT_EQ(OpenFileWithoutLinks("C:\\WORK\\SUB", handle), kAccessDenied);
  // A missing name keeps its own error, so a caller can tell "not there" from "not acceptable".
  EXPECT_EQ(OpenFileWithoutLinks("C:\\WORK\\NONE.DIZ", handle), kFileNotFound);
  // The ordinary open follows a link that stays on the drive.
  ASSERT_EQ(OpenFile("C:\\WORK\\LINK.DIZ", AccessMode::Read, handle), kNoError);
  EXPECT_EQ(CloseFile(handle), kNoError);
}

TEST_F(DosFilesTest, ReadOnlyDriveRefusesEveryChange) {
  tree.Write("file.txt", "x");
  tree.MakeDirectory("dir");
  // Both letters map the same host directory, and only R: carries the readonly suffix. The
  // refusals therefore come from the drive and not from the files' own attributes.
  MapDrives("C=" + tree.root() + ";R=" + tree.root() + ":readonly");
  FileHandle handle = 0;
  EXPECT_EQ(OpenFile("R:\\FILE.TXT", AccessMode::Write, handle), kAccessDenied);
  EXPECT_EQ(CreateFile("R:\\FILE.TXT", 0, handle), kAccessDenied);
  EXPECT_EQ(CreateFile("R:\\NEW.TXT", 0, handle), kAccessDenied);
  EXPECT_EQ(DeleteFile("R:\\FILE.TXT"), kAccessDenied);
  EXPECT_EQ(MakeDirectory("R:\\NEWDIR"), kAccessDenied);
  EXPECT_EQ(RemoveDirectory("R:\\DIR"), kAccessDenied);
  FileControlBlock fcb;
  ASSERT_EQ(ParseFileName("R:*.*", fcb), 0x01);
  // A control block holds a drive and a name but no path, so the delete acts in the drive's
  // current directory. FILE.TXT matches there, and 0xFF thus means refusal, not an empty match.
  ASSERT_EQ(ChangeDirectory("R:\\"), kNoError);
  EXPECT_EQ(DeleteWithFcb(fcb), 0xFF);
  EXPECT_TRUE(tree.Exists("file.txt"));
  EXPECT_FALSE(tree.Exists("NEW.TXT"));
  ASSERT_EQ(OpenFile("R:\\FILE.TXT", AccessMode::Read, handle), kNoError);
  EXPECT_EQ(CloseFile(handle), kNoError);
}

TEST_F(DosFilesTest, CreatedNamesAreUpperCaseEightDotThree) {
  // The name part is cut to 8 characters and the extension to 3, with blanks inside the name kept:
  // LONGFILENAME.TEXT becomes LONGFILE.TEX.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\readme.txt", "README.TXT"},
      {"C:\\LONGFILENAME.TEXT", "LONGFILE.TEX"},
      {"C:\\XXX   42.DIZ", "XXX   42.DIZ"},
  };
  for (const auto& [dos, host] : cases) {
    FileHandle handle = 0;
    ASSERT_EQ(CreateFile(dos, 0, handle), kNoError) << dos;
    EXPECT_EQ(CloseFile(handle), kNoError);
    EXPECT_TRUE(tree.Exists(host)) << host;
    // The name it was made by opens it again, as DOS cuts it the same way.
    ASSERT_EQ(OpenFile(dos, AccessMode::ReadWrite, handle), kNoError) << dos;
    EXPECT_EQ(CloseFile(handle), kNoError);
  }
  FileHandle handle = 0;
  // Wildcards, characters that DOS names exclude and a missing parent directory share one error.
  for (const char* refused : {"C:\\A?.TXT", "C:\\A*.TXT", "C:\\A+B.TXT", "C:\\A|B", "C:\\A<B", "C:\\NODIR\\A.TXT"}) {
    EXPECT_EQ(CreateFile(refused, 0, handle), kPathNotFound) << refused;
  }
  // A letter without a mapping is reported as a bad drive, ahead of anything about the name.
  EXPECT_EQ(CreateFile("Q:\\A.TXT", 0, handle), kInvalidDrive);
}

TEST_F(DosFilesTest, CreateNeverFollowsALinkOffTheDrive) {
  testing_support::TempTree outside;
  outside.Write("precious.txt", "keep");
  ASSERT_EQ(symlink(outside.Path("precious.txt").c_str(), tree.Path("EVIL.TXT").c_str()), 0);
  // The target does not exist. An ordinary host create would follow the link and make gone.txt
  // outside the drive, which is why its absence is checked at the end.
  ASSERT_EQ(symlink(outside.Path("gone.txt").c_str(), tree.Path("DANGLING.TXT").c_str()), 0);
  FileHandle handle = 0;
  EXPECT_EQ(CreateFile("C:\\EVIL.TXT", 0, handle), kAccessDenied);
  EXPECT_EQ(CreateFile("C:\\DANGLING.TXT", 0, handle), kAccessDenied);
  EXPECT_EQ(outside.Read("precious.txt"), "keep");
  EXPECT_FALSE(outside.Exists("gone.txt"));
}

TEST_F(DosFilesTest, CreateWithAttributes) {
  FileHandle handle = 0;
  ASSERT_EQ(CreateFile("C:\\HIDDEN.TXT", kAttrHidden, handle), kNoError);
  EXPECT_EQ(WriteText(handle, "x"), kNoError);
  EXPECT_EQ(CloseFile(handle), kNoError);
  std::uint8_t attributes = 0;
  ASSERT_EQ(GetFileAttributes("C:\\HIDDEN.TXT", attributes), kNoError);
  // Only hidden was asked for; the archive bit is added to a newly created file.
  EXPECT_EQ(attributes, kAttrHidden | kAttrArchive);

  // A created read-only file is writable through its own handle.
  ASSERT_EQ(CreateFile("C:\\LOCKED.TXT", kAttrReadOnly, handle), kNoError);
  EXPECT_EQ(WriteText(handle, "data"), kNoError);
  EXPECT_EQ(CloseFile(handle), kNoError);
  ASSERT_EQ(GetFileAttributes("C:\\LOCKED.TXT", attributes), kNoError);
  EXPECT_EQ(attributes, kAttrReadOnly | kAttrArchive);
  EXPECT_EQ(tree.Read("LOCKED.TXT"), "data");
  // A volume label is not a file, so this attribute makes the create fail.
  EXPECT_EQ(CreateFile("C:\\VOLUME", kAttrVolumeLabel, handle), kAccessDenied);
}

TEST_F(DosFilesTest, DirectoriesFollowTheDosRules) {
  tree.Write("full/file.txt", "");
  tree.MakeDirectory("empty");
  tree.MakeDirectory("other/inner");
  MapDrives("C=" + tree.root() + ";D=" + tree.Path("other"));
  // D:'s current directory is the same host directory as C:\OTHER\INNER. Removing it through C:
  // must still be refused, so the check cannot rest on the drive letter or the DOS text.
  ASSERT_EQ(ChangeDirectory("D:\\INNER"), kNoError);
  FileHandle handle = 0;
  // The initializers run from top to bottom as the array is built, so the rows form a script:
  // NEWDIR is made in the first, found existing in the second and removed in the last. Reordering
  // rows changes the results.
  const std::pair<DosError, DosError> cases[] = {
      {MakeDirectory("C:\\newdir"), kNoError},
      {MakeDirectory("C:\\NEWDIR"), kAccessDenied},
      {MakeDirectory("C:\\FULL\\FILE.TXT"), kAccessDenied},
      {MakeDirectory("C:\\NODIR\\SUB"), kPathNotFound},
      {MakeDirectory("C:\\"), kAccessDenied},
      {OpenFile("C:\\FULL", AccessMode::Read, handle), kAccessDenied},
      {CreateFile("C:\\FULL", 0, handle), kAccessDenied},
      {DeleteFile("C:\\FULL"), kAccessDenied},
      {RemoveDirectory("C:\\FULL"), kAccessDenied},
      {RemoveDirectory("C:\\FULL\\FILE.TXT"), kPathNotFound},
      {RemoveDirectory("C:\\MISSING"), kPathNotFound},
      {RemoveDirectory("C:\\"), kAccessDenied},
      {RemoveDirectory("C:\\OTHER\\INNER"), kRemoveCurrentDirectory},
      {RemoveDirectory("C:\\EMPTY"), kNoError},
      {RemoveDirectory("C:\\NEWDIR"), kNoError},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].first, cases[i].second) << "case " << i;
  EXPECT_FALSE(tree.Exists("empty"));
  EXPECT_FALSE(tree.Exists("NEWDIR"));
  ASSERT_EQ(ChangeDirectory("C:\\FULL"), kNoError);
  EXPECT_EQ(RemoveDirectory("FULL"), kPathNotFound);  // relative to C:\FULL
  EXPECT_EQ(RemoveDirectory("\\FULL"), kRemoveCurrentDirectory);
}

TEST_F(DosFilesTest, FullDiskOrSizeLimitIsDiskFull) {
  FileHandle handle = 0;
  ASSERT_EQ(CreateFile("C:\\BIG.DAT", 0, handle), kNoError);
  rlimit kept{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &kept), 0);
  // Writing past the size limit raises SIGXFSZ, which ends the process by default. Ignored, it
  // lets the host write fail with an error that can be translated.
  auto keptSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = kept;
  // Only the soft limit goes down. The hard limit stays, so the old value can be put back.
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string data(1500, 'x');
  std::uint32_t written = 0;
  DosError error = WriteFile(handle, data.data(), static_cast<std::uint32_t>(data.size()), written);
  // The limit covers the whole process, including any file the test output goes to, so it is
  // lifted before the first check can print.
  setrlimit(RLIMIT_FSIZE, &kept);
  std::signal(SIGXFSZ, keptSignal);
  EXPECT_EQ(error, kDiskFull);
  // Of the 1500 bytes, 1000 fit under the limit. The count reports them although the call as a
  // whole fails.
  EXPECT_EQ(written, 1000u);
  EXPECT_EQ(CloseFile(handle), kNoError);
}

// The result is 0x01 with wildcards, 0x00 without and 0xFF for a bad drive. Drive 0 means none was
// named, and letters count from A as 1, so C is 3.
struct ParseCase {
  const char* text;
  std::uint8_t result;
  std::uint8_t drive;
  const char* fields;  // name and extension, 11 characters
};

TEST_F(DosFilesTest, ParseFileNameFillsTheControlBlock) {
  const ParseCase cases[] = {
      {"*.*", 0x01, 0, "???????????"},
      {"file_id.diz", 0x00, 0, "FILE_ID DIZ"},
      {"c:*.DIZ", 0x01, 3, "????????DIZ"},
      {"A*B.?", 0x01, 0, "A????????  "},
      {"LONGFILENAME.TEXT", 0x00, 0, "LONGFILETEX"},
      {"NOEXT", 0x00, 0, "NOEXT      "},
      {"E:X.Y", 0xFF, 0, "X       Y  "},
      {"", 0x00, 0, "           "},
      {"A.B C", 0x00, 0, "A       B  "},
  };
  for (const ParseCase& c : cases) {
    FileControlBlock fcb;
    EXPECT_EQ(ParseFileName(c.text, fcb), c.result) << c.text;
    EXPECT_EQ(fcb.drive, c.drive) << c.text;
    // Both fields are padded with blanks to their full width, so they are read by length and not
    // up to a terminator.
    EXPECT_EQ(std::string(fcb.name, 8) + std::string(fcb.extension, 3), c.fields) << c.text;
  }
}

TEST_F(DosFilesTest, DeleteWithFcbLeavesProtectedEntries) {
  // Rows act on one directory in order, and left is what remains after that row. The second
  // "*.ZIP" finds nothing more. "*" has a blank extension, so it takes NOTE but not KEEP.TXT. The
  // last "*.*" returns 0xFF with four entries present, because protected ones do not count as
  // deleted.
  const struct {
    const char* pattern;
    std::uint8_t result;
    std::vector<std::string> left;
  } cases[] = {
      {"*.ZIP", 0x00, {"KEEP.TXT", "LOCKED.DIZ", "HIDDEN.DIZ", "SYSTEM.DIZ", "FILE_ID.DIZ", "NOTE", "SUB.DIZ"}},
      {"*.ZIP", 0xFF, {"KEEP.TXT", "LOCKED.DIZ", "HIDDEN.DIZ", "SYSTEM.DIZ", "FILE_ID.DIZ", "NOTE", "SUB.DIZ"}},
      {"FILE_ID.DIZ", 0x00, {"KEEP.TXT", "LOCKED.DIZ", "HIDDEN.DIZ", "SYSTEM.DIZ", "NOTE", "SUB.DIZ"}},
      {"*", 0x00, {"KEEP.TXT", "LOCKED.DIZ", "HIDDEN.DIZ", "SYSTEM.DIZ", "SUB.DIZ"}},
      {"*.*", 0x00, {"LOCKED.DIZ", "HIDDEN.DIZ", "SYSTEM.DIZ", "SUB.DIZ"}},
      {"*.*", 0xFF, {"LOCKED.DIZ", "HIDDEN.DIZ", "SYSTEM.DIZ", "SUB.DIZ"}},
  };
  for (const char* name :
       {"a.zip", "b.zip", "keep.txt", "locked.diz", "hidden.diz", "system.diz", "file_id.diz", "note"}) {
    tree.Write(std::string("work/") + name, "x");
  }
  tree.MakeDirectory("work/sub.diz");
  ASSERT_EQ(SetFileAttributes("C:\\WORK\\LOCKED.DIZ", kAttrReadOnly), kNoError);
  ASSERT_EQ(SetFileAttributes("C:\\WORK\\HIDDEN.DIZ", kAttrHidden), kNoError);
  ASSERT_EQ(SetFileAttributes("C:\\WORK\\SYSTEM.DIZ", kAttrSystem), kNoError);
  // The block names D:, whose current directory is the work directory; C:
  // stays current.
  MapDrives("C=" + tree.root() + ";D=" + tree.Path("work"));
  for (const auto& c : cases) {
    FileControlBlock fcb;
    ParseFileName(std::string("D:") + c.pattern, fcb);
    EXPECT_EQ(DeleteWithFcb(fcb), c.result) << c.pattern;
    // The zip files are not in this list; that they went shows in the 0xFF of the second row.
    for (std::string name : {"KEEP.TXT", "LOCKED.DIZ", "HIDDEN.DIZ", "SYSTEM.DIZ", "FILE_ID.DIZ", "NOTE", "SUB.DIZ"}) {
      bool kept = std::find(c.left.begin(), c.left.end(), name) != c.left.end();
      std::string host = name;
      for (char& ch : host) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(tree.Exists("work/" + host), kept) << c.pattern << " " << name;
    }
  }
  FileControlBlock fcb;
  EXPECT_EQ(ParseFileName("Q:*.*", fcb), 0xFF);
  // A failed parse leaves drive 0, which would mean the current drive, so the number is set by
  // hand: Q is the 17th letter.
  fcb.drive = 17;
  EXPECT_EQ(DeleteWithFcb(fcb), 0xFF);
}

// The work directory is emptied by two calls: every entry's attributes set
// to archive alone, then a control-block delete of "*.*" there.
TEST_F(DosFilesTest, ResetThenFcbDeleteEmptiesAWorkDirectory) {
  for (const char* name : {"file_id.diz", "locked.diz", "hidden.sdi", "system.des", "long name here.txt"}) {
    tree.Write(std::string("$$FM$$/") + name, "x");
  }
  tree.MakeDirectory("$$FM$$/inner");
  ASSERT_EQ(SetFileAttributes("C:\\$$FM$$\\LOCKED.DIZ", kAttrReadOnly), kNoError);
  ASSERT_EQ(SetFileAttributes("C:\\$$FM$$\\HIDDEN.SDI", kAttrHidden), kNoError);
  ASSERT_EQ(SetFileAttributes("C:\\$$FM$$\\SYSTEM.DES", kAttrSystem | kAttrReadOnly), kNoError);

  SearchRecord record;
  // kAttrAll makes the search return hidden and system files too. Without that they would keep
  // their attributes and survive the delete.
  for (DosError e = FindFirst("C:\\$$FM$$\\*.*", kAttrAll, record); e == kNoError; e = FindNext(record)) {
    if ((record.attribute & (kAttrDirectory | kAttrVolumeLabel)) != 0) continue;
    // record.name is the DOS name, for instance LONGNA~1.TXT for the long one, so the call must
    // find the host file through its alias.
    EXPECT_EQ(SetFileAttributes("C:\\$$FM$$\\" + record.name, kAttrArchive), kNoError) << record.name;
  }
  ASSERT_EQ(ChangeDirectory("C:\\$$FM$$"), kNoError);
  FileControlBlock fcb;
  ParseFileName("*.*", fcb);
  EXPECT_EQ(DeleteWithFcb(fcb), 0x00);
  // The directory has to be left first, since a current directory cannot be removed.
  ASSERT_EQ(ChangeDirectory("C:\\"), kNoError);

  std::vector<std::string> left;
  for (DosError e = FindFirst("C:\\$$FM$$\\*.*", kAttrAll, record); e == kNoError; e = FindNext(record)) {
    left.push_back(record.name);
  }
  EXPECT_EQ(left, (std::vector<std::string>{".", "..", "INNER"}));
  // INNER goes before its parent because only an empty directory can be removed.
  EXPECT_EQ(RemoveDirectory("C:\\$$FM$$\\INNER"), kNoError);
  EXPECT_EQ(RemoveDirectory("C:\\$$FM$$"), kNoError);
  EXPECT_FALSE(tree.Exists("$$FM$$"));
}

}  // namespace
