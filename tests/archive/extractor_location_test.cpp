// Finding the extractors: current directory, then PATH, then the whole
// current drive in path order; untrusted files are passed over.
#include "archive/extractor_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/dos_tree_fixture.h"
#include "platform/startup/environment.h"

namespace {

class LocateProgramTest : public DosTreeTest {
 protected:
  void SetUp() override {
    DosTreeTest::SetUp();
    tree.MakeDirectory("TMP");
    tree.MakeDirectory("AREA");
    tree.MakeDirectory("UTIL");
    SetHostPath("");
    archive::ArchiverPaths = {};
  }
  void TearDown() override {
    archive::ArchiverPaths = {};
    platform::startup::RemovePrivateTemp();
  }

  // The DOS PATH made from host directories of the tree ("" is its root).
  void SetHostPath(const std::vector<std::string>& relatives) {
    std::string path;
    for (const std::string& relative : relatives) {
      if (!path.empty()) path += ':';
      path += relative.empty() ? tree.root() : tree.Path(relative);
    }
    platform::startup::BuildDosEnvironment({"PATH=" + path, "PKTMP=" + tree.Path("TMP")}, "");
  }
  void SetHostPath(const char* relative) {
    if (*relative == '\0') {
      platform::startup::BuildDosEnvironment({"PKTMP=" + tree.Path("TMP")}, "");
    } else {
      SetHostPath(std::vector<std::string>{relative});
    }
  }

  // A program file with the given permission bits.
  void Program(const std::string& relative, mode_t mode = 0755) {
    ASSERT_EQ(chmod(tree.Write(relative, "program\n").c_str(), mode), 0);
  }

  void EnterArea() {
    std::string problem;
    ASSERT_TRUE(platform::file_system::SetCurrentFromHost(tree.Path("AREA"), problem)) << problem;
  }
};

TEST_F(LocateProgramTest, CurrentDirectoryWinsOverPathInUpperCase) {
  Program("AREA/PKUNZIP.EXE");
  Program("UTIL/PKUNZIP.EXE");
  SetHostPath("UTIL");
  EnterArea();
  EXPECT_EQ(archive::LocateProgram("pkunzip.exe"), "C:\\AREA\\PKUNZIP.EXE");
}

// An upload named like an extractor in the area, found first by the
// current-directory search, would run a stranger's file as the sysop.
TEST_F(LocateProgramTest, UntrustedFileInTheAreaIsPassedOverForTheOneOnPath) {
  struct Case {
    const char* what;
    mode_t mode;
  } cases[] = {
      {"an upload without an execute bit", 0644},
      {"a program writable by the group", 0775},
      {"a program writable by anyone", 0757},
  };
  Program("UTIL/PKUNZIP.EXE");
  SetHostPath("UTIL");
  EnterArea();
  for (const Case& c : cases) {
    Program("AREA/PKUNZIP.EXE", c.mode);
    EXPECT_EQ(archive::LocateProgram("PKUNZIP.EXE"), "C:\\UTIL\\PKUNZIP.EXE") << c.what;
  }
}

TEST_F(LocateProgramTest, PathElementsWithAndWithoutBackslash) {
  // Drive D:'s root shows on PATH as "D:\", a folder as "C:\UTIL"; the
  // copies in C:\A, which the drive walk would meet first, show that PATH
  // found them.
  tree.MakeDirectory("DRIVED");
  MapDrives("C=" + tree.root() + ";D=" + tree.Path("DRIVED"));
  SetHostPath(std::vector<std::string>{"DRIVED", "UTIL"});
  EnterArea();
  Program("DRIVED/LHA.EXE");
  Program("UTIL/ARJ.EXE");
  Program("A/LHA.EXE");
  Program("A/ARJ.EXE");
  EXPECT_EQ(archive::LocateProgram("LHA.EXE"), "D:\\LHA.EXE");
  EXPECT_EQ(archive::LocateProgram("ARJ.EXE"), "C:\\UTIL\\ARJ.EXE");
}

TEST_F(LocateProgramTest, DirectoryCarryingTheNameIsNoProgram) {
  tree.MakeDirectory("AREA/ARJ.EXE");
  tree.MakeDirectory("UTIL/ARJ.EXE");
  Program("TOOLS/ARJ.EXE");
  SetHostPath("UTIL");
  EnterArea();
  EXPECT_EQ(archive::LocateProgram("ARJ.EXE"), "C:\\TOOLS\\ARJ.EXE");
}

TEST_F(LocateProgramTest, DriveWalkTakesTheFirstPathInByteOrder) {
  // C:\AB\ sorts before C:\A\X\, which sorts before C:\B\; the one in AB
  // is an upload and does not count.
  Program("B/ARC.EXE");
  Program("A/X/ARC.EXE");
  Program("AB/ARC.EXE", 0644);
  EnterArea();
  EXPECT_EQ(archive::LocateProgram("ARC.EXE"), "C:\\A\\X\\ARC.EXE");
  // Found nowhere, or asked for nothing: empty.
  EXPECT_EQ(archive::LocateProgram("PAK.EXE"), "");
  EXPECT_EQ(archive::LocateProgram(""), "");
}

TEST_F(LocateProgramTest, FallbacksAreTriedOnlyWhileThePathIsEmpty) {
  Program("UTIL/LHARC.EXE");
  Program("UTIL/ARC.COM");
  Program("UTIL/PAK.EXE");
  Program("UTIL/PKXARC.EXE");
  SetHostPath("UTIL");
  EnterArea();
  archive::LocateExtractors();
  EXPECT_EQ(archive::ArchiverPaths.zip, "");
  EXPECT_EQ(archive::ArchiverPaths.arj, "");
  EXPECT_EQ(archive::ArchiverPaths.lzh, "C:\\UTIL\\LHARC.EXE");
  EXPECT_EQ(archive::ArchiverPaths.arc, "C:\\UTIL\\ARC.COM");

  // The first name, once found, leaves the fallbacks alone.
  Program("UTIL/LHA.EXE");
  archive::ArchiverPaths = {};
  archive::LocateExtractors();
  EXPECT_EQ(archive::ArchiverPaths.lzh, "C:\\UTIL\\LHA.EXE");
}

TEST(ExtractorTypesTest, EachExtractableKindHasItsPathAndVerb) {
  struct Case {
    file_type::ArchiveType type;
    const text::PathText* path;
    const char* verb;
  } cases[] = {
      {file_type::Arc, &archive::ArchiverPaths.arc, "e "},
      {file_type::Zip, &archive::ArchiverPaths.zip, "-e "},
      {file_type::SfxZip, &archive::ArchiverPaths.zip, "-e "},
      {file_type::Lzh, &archive::ArchiverPaths.lzh, "e "},
      {file_type::SfxLzh, &archive::ArchiverPaths.lzh, "e "},
      {file_type::Arj, &archive::ArchiverPaths.arj, "e "},
      {file_type::SfxArj, &archive::ArchiverPaths.arj, "e "},
      {file_type::Pak, nullptr, ""},
      {file_type::Zoo, nullptr, ""},
      {file_type::Lbr, nullptr, ""},
      {file_type::SfxArc, nullptr, ""},
      {file_type::SfxPak, nullptr, ""},
      {file_type::Exe, nullptr, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(archive::ExtractorPathFor(c.type), c.path) << file_type::ArchiveTypeName(c.type);
    EXPECT_EQ(archive::CommandVerbFor(c.type), c.verb) << file_type::ArchiveTypeName(c.type);
  }
}

}  // namespace
