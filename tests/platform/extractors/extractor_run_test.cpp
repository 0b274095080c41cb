// The bundled extractor files and the layer's runner, driven through
// ExecProgram with DOS paths, on archives the tests make with the real
// tools (zip, arj, arc) and a small LZH writer, extracted by the real
// unzip, arj, lhasa, arc and nomarch.
#include "platform/extractors/extractor_run.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/child_start/child_confinement.h"
#include "platform/child_start/child_process.h"
#include "platform/dos_tree_fixture.h"
#include "platform/extractors/extractor_file.h"
#include "platform/extractors/program_exec.h"
#include "platform/file_system/host_names.h"
#include "platform/file_system/host_text.h"
#include "platform/sandbox/sandbox_copy_out.h"
#include "platform/sandbox/sandbox_helper.h"
#include "support/archive_edit.h"
#include "support/archive_fixtures.h"
#include "support/lzh_writer.h"
#include "support/process_probe.h"
#include "support/test_tree.h"

namespace {

using testing_support::LzhArchive;
using testing_support::ReadHostFile;
using testing_support::RunProcess;

constexpr const char* kPatterns = " *.DIZ *.SDI *.DES";
const std::string kDescription = "An archive's own description\r\n";

// A DOS program part in front of an archive, as a self-extractor has it;
// the "-lh5-" inside is a stray that a header search must pass over.
std::string ProgramPart() {
  std::string part = "MZ";
  part += std::string(510, '\0');
  part += "LHA's SFX -lh5- ";
  part += std::string(512, '\x90');
  return part;
}

// Drive C: is the tree: FILES holds the archives, WORK is current (the
// work directory), EXT holds copies of the bundled extractor files, SRC
// the files the archives are made from, and the tree's root what no child
// may touch.
class ExtractorRunTest : public DosTreeTest {
 protected:
  void SetUp() override {
    DosTreeTest::SetUp();
    for (const char* folder : {"FILES", "WORK", "EXT", "SRC"}) tree.MakeDirectory(folder);
    for (const char* name : {"PKUNZIP.EXE", "ARJ.EXE", "LHA.EXE", "ARC.EXE"}) {
      Extractor(name, ReadHostFile(std::string(LUMVEK_SOURCE_DIR) + "/extractors/" + name));
    }
    std::string problem;
    ASSERT_TRUE(platform::file_system::SetCurrentFromHost(tree.Path("WORK"), problem)) << problem;
    savedLimits_ = platform::child_start::CurrentChildLimits();
  }
  void TearDown() override { platform::child_start::SetChildLimits(savedLimits_); }

  // A trusted program or extractor file in C:\EXT.
  void Extractor(const std::string& name, const std::string& text, mode_t mode = 0755) {
    const std::string path = tree.Write("EXT/" + name, text);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }

  void Make(const std::string& tool, const std::vector<std::string>& arguments) {
    const testing_support::ProcessResult made = RunProcess(tool, arguments, tree.Path("SRC"));
    ASSERT_TRUE(made.exitCode == 0) << tool << ": " << made.out << made.err;
  }

  // Runs an extractor on an archive in C:\FILES as the program's search
  // would: verb, archive path, the three patterns.
  std::uint16_t Extract(const std::string& extractor, const std::string& archive, const std::string& verb = "e") {
    return platform::extractors::ExecProgram("C:\\EXT\\" + extractor,
                                             " " + verb + " C:\\FILES\\" + archive + kPatterns);
  }

  // The work directory's entries, upper case, in order; a directory ends
  // in "/", a link in "@".
  std::vector<std::string> WorkEntries() const {
    std::vector<std::string> names;
    DIR* listing = opendir(tree.Path("WORK").c_str());
    if (listing == nullptr) return names;
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat info;
      lstat(tree.Path("WORK/" + name).c_str(), &info);
      names.push_back(platform::file_system::UpperAscii(name) + (S_ISDIR(info.st_mode)   ? "/"
                                                                 : S_ISLNK(info.st_mode) ? "@"
                                                                                         : ""));
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
  }

  // A work directory file read by its name without regard to case.
  std::string WorkFile(const std::string& dosName) const {
    DIR* listing = opendir(tree.Path("WORK").c_str());
    std::string content;
    while (listing != nullptr) {
      const dirent* entry = readdir(listing);
      if (entry == nullptr) break;
      if (platform::file_system::UpperAscii(entry->d_name) == dosName)
        content = ReadHostFile(tree.Path("WORK/") + entry->d_name);
    }
    if (listing != nullptr) closedir(listing);
    return content;
  }

  void EmptyWork() {
    std::filesystem::remove_all(tree.Path("WORK"));
    tree.MakeDirectory("WORK");
  }

 private:
  platform::child_start::ChildLimits savedLimits_;
};

// ---------------------------------------------------------------------------
// Each kind of archive yields its descriptions.

enum class Maker { Zip, Arj, Lzh, Arc, SelfExtractingZip, SelfExtractingArj, SelfExtractingLzh };

struct ArchiveKind {
  const char* name;
  const char* extractor;
  const char* verb;
  const char* archive;  // in C:\FILES
  Maker maker;
};

std::vector<testing_support::LzhMember> LzhMembers() {
  return {{"FILE_ID.DIZ", kDescription}, {"info.sdi", "sdi\r\n"}, {"Sub\\Read.Des", "des\r\n"}, {"OTHER.TXT", "x"}};
}

class ArchiveKindTest : public ExtractorRunTest, public ::testing::WithParamInterface<ArchiveKind> {
 protected:
  // Makes C:\FILES\<archive> from FILE_ID.DIZ, info.sdi, Sub/Read.Des and
  // OTHER.TXT (ARC stores no folders: Read.Des).
  void MakeArchive() {
    tree.Write("SRC/FILE_ID.DIZ", kDescription);
    tree.Write("SRC/info.sdi", "sdi\r\n");
    tree.Write("SRC/Sub/Read.Des", "des\r\n");
    tree.Write("SRC/Read.Des", "des\r\n");
    tree.Write("SRC/OTHER.TXT", "x");
    const std::string target = tree.Path(std::string("FILES/") + GetParam().archive);
    std::string made = tree.Path("SRC/made.lzh");
    switch (GetParam().maker) {
      case Maker::Zip:
      case Maker::SelfExtractingZip:
        made = tree.Path("SRC/made.zip");
        Make("/usr/bin/zip", {"-q", made, "FILE_ID.DIZ", "info.sdi", "Sub/Read.Des", "OTHER.TXT"});
        break;
      case Maker::Arj:
      case Maker::SelfExtractingArj:
        made = tree.Path("SRC/made.arj");
        Make("/usr/bin/arj", {"a", made, "FILE_ID.DIZ", "info.sdi", "Sub/Read.Des", "OTHER.TXT"});
        break;
      case Maker::Arc:
        made = tree.Path("SRC/made.arc");
        Make("/usr/bin/arc", {"a", made, "FILE_ID.DIZ", "info.sdi", "Read.Des", "OTHER.TXT"});
        break;
      case Maker::Lzh:
      case Maker::SelfExtractingLzh:
        tree.Write("SRC/made.lzh", LzhArchive(LzhMembers()));
        break;
    }
    const bool selfExtracting = GetParam().maker == Maker::SelfExtractingZip ||
                                GetParam().maker == Maker::SelfExtractingArj ||
                                GetParam().maker == Maker::SelfExtractingLzh;
    const std::string bytes = (selfExtracting ? ProgramPart() : std::string()) + ReadHostFile(made);
    tree.Write(std::string("FILES/") + GetParam().archive, bytes);
    ASSERT_TRUE(tree.Exists(std::string("FILES/") + GetParam().archive)) << target;
  }
};

TEST_P(ArchiveKindTest, DescriptionsComeOutWithoutRegardToCaseAndWithoutFolders) {
  // arc, when it is not there, is stood in for by nomarch.
  Extractor("NOMARCH.EXE", std::string(platform::extractors::kExtractorFileMark) +
                               "\ntool lumvek-no-such-arc\narguments xo {archive} {patterns}\n"
                               "tool nomarch\narguments {archive} {patterns}\npatterns lower-case\n");
  MakeArchive();
  ASSERT_FALSE(HasFatalFailure());

  const std::uint16_t word = Extract(GetParam().extractor, GetParam().archive, GetParam().verb);
  EXPECT_LT(word, 0x100) << "not started, or ended by a signal: " << word;
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"FILE_ID.DIZ", "INFO.SDI", "READ.DES"}));
  EXPECT_EQ(WorkFile("FILE_ID.DIZ"), kDescription);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ArchiveKindTest,
    ::testing::Values(ArchiveKind{"Zip", "PKUNZIP.EXE", "-e", "T.ZIP", Maker::Zip},
                      ArchiveKind{"Arj", "ARJ.EXE", "e", "T.ARJ", Maker::Arj},
                      ArchiveKind{"Lzh", "LHA.EXE", "e", "T.LZH", Maker::Lzh},
                      ArchiveKind{"Arc", "ARC.EXE", "e", "T.ARC", Maker::Arc},
                      ArchiveKind{"ArcByNomarch", "NOMARCH.EXE", "e", "T.ARC", Maker::Arc},
                      ArchiveKind{"SelfExtractingZip", "PKUNZIP.EXE", "-e", "ZIPSFX.EXE", Maker::SelfExtractingZip},
                      ArchiveKind{"SelfExtractingArj", "ARJ.EXE", "e", "ARJSFX.EXE", Maker::SelfExtractingArj},
                      // lhasa gives up at the stray "-lh5-" of the program
                      // part; it is given the archive from its first real
                      // header on.
                      ArchiveKind{"SelfExtractingLzh", "LHA.EXE", "e", "LZHSFX.EXE", Maker::SelfExtractingLzh}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LzhHeaderTest, FirstHeaderWhoseChecksumHolds) {
  const std::string archive = LzhArchive({{"A.DIZ", "a"}});
  const std::string stray = "MZ..-lh5-" + std::string(40, 'x');
  const std::string file = stray + archive;
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  EXPECT_EQ(platform::extractors::FindLzhHeader(bytes, file.size()), static_cast<long>(stray.size()));
  EXPECT_EQ(platform::extractors::FindLzhHeader(bytes, stray.size()), -1);
}

// A program started without stdin (cron may do that) gets descriptor 0
// for the next file it opens; the child's streams still come out right.
TEST_F(ExtractorRunTest, ProgramWithoutStdinStillExtracts) {
  tree.Write("FILES/T.LZH", LzhArchive(LzhMembers()));
  const int savedStdin = dup(STDIN_FILENO);
  ASSERT_GE(savedStdin, 0);
  close(STDIN_FILENO);
  const std::uint16_t word = Extract("LHA.EXE", "T.LZH");
  ASSERT_EQ(dup2(savedStdin, STDIN_FILENO), STDIN_FILENO);
  close(savedStdin);
  EXPECT_EQ(word, 0);
  EXPECT_EQ(WorkFile("FILE_ID.DIZ"), kDescription);
}

// What lies under the archive's plain name when a child starts (a link or
// copy some earlier run left there) is replaced by this archive's.
struct StaleNameCase {
  const char* name;
  const char* form;
  std::string programPart;  // in front of the archive in the upload
};

class StaleArchiveNameTest : public ExtractorRunTest, public ::testing::WithParamInterface<StaleNameCase> {};

TEST_P(StaleArchiveNameTest, IsReplacedByTheArchive) {
  const std::string archive = LzhArchive(LzhMembers());
  tree.Write("FILES/T.LZH", GetParam().programPart + archive);
  // Both records match a pattern: nothing else outlives the choice of
  // descriptions after the child.
  Extractor("SHOW.SH", "#!/bin/sh\necho \"$1\" > NAME.SDI\ncat \"$1\" > GOT.DIZ\n");
  Extractor("SHOW.EXE", std::string(platform::extractors::kExtractorFileMark) + "\ntool " + tree.Path("EXT/SHOW.SH") +
                            "\narguments {archive} {patterns}\narchive " + GetParam().form + "\n");
  ASSERT_EQ(Extract("SHOW.EXE", "T.LZH"), 0);
  std::string passed = WorkFile("NAME.SDI");
  while (!passed.empty() && passed.back() == '\n') passed.pop_back();
  ASSERT_FALSE(passed.empty());
  ASSERT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(passed)));
  for (const bool asLink : {false, true}) {
    EmptyWork();
    if (asLink) {
      ASSERT_EQ(symlink(tree.Path("SRC").c_str(), passed.c_str()), 0);
    } else {
      std::ofstream(passed) << "stale";
    }
    EXPECT_EQ(Extract("SHOW.EXE", "T.LZH"), 0);
    EXPECT_EQ(WorkFile("GOT.DIZ"), archive) << (asLink ? "over a link" : "over a file");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(passed)));
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, StaleArchiveNameTest,
                         ::testing::Values(StaleNameCase{"Link", "as-is", ""},
                                           StaleNameCase{"CopyFromLzhHeader", "from-lzh-header", ProgramPart()}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Trust: an upload is never code.

struct TrustCase {
  const char* name;
  mode_t mode;
  bool trusted;
};

class TrustTest : public ExtractorRunTest, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(TrustTest, OnlyAnExecuteBitWithoutGroupOrOtherWriteRuns) {
  tree.Write("SRC/FILE_ID.DIZ", kDescription);
  Make("/usr/bin/zip", {"-q", tree.Path("FILES/T.ZIP"), "FILE_ID.DIZ"});
  Extractor("PKUNZIP.EXE", ReadHostFile(tree.Path("EXT/PKUNZIP.EXE")), GetParam().mode);
  EXPECT_EQ(platform::extractors::IsTrustedProgram("C:\\EXT\\PKUNZIP.EXE"), GetParam().trusted);
  const std::uint16_t word = Extract("PKUNZIP.EXE", "T.ZIP", "-e");
  if (GetParam().trusted) {
    EXPECT_EQ(WorkEntries(), std::vector<std::string>{"FILE_ID.DIZ"});
  } else {
    EXPECT_EQ(word, platform::kAccessDenied);
    EXPECT_TRUE(WorkEntries().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, TrustTest,
                         ::testing::Values(TrustCase{"Bundled", 0755, true}, TrustCase{"OwnerOnly", 0500, true},
                                           TrustCase{"Upload", 0644, false}, TrustCase{"GroupWritable", 0775, false},
                                           TrustCase{"OtherWritable", 0757, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtractorRunTest, UntrustedOrMissingProgramIsNotTrusted) {
  tree.Write("FILES/PKUNZIP.EXE", "#!/bin/sh\ntouch PWNED\n");  // an upload: mode 0644
  EXPECT_FALSE(platform::extractors::IsTrustedProgram("C:\\FILES\\PKUNZIP.EXE"));
  EXPECT_FALSE(platform::extractors::IsTrustedProgram("C:\\FILES\\NONE.EXE"));
  EXPECT_FALSE(platform::extractors::IsTrustedProgram("C:\\FILES"));
}

// A trusted mode is not enough: another user's file, or one in a folder
// others may write (where anyone could put it), is not run.
TEST_F(ExtractorRunTest, ProgramOfAnotherUserOrInAnOpenFolderIsNotTrusted) {
  const std::string program = tree.Write("TOOLS/RUN.EXE", "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  EXPECT_TRUE(platform::extractors::IsTrustedProgram("C:\\TOOLS\\RUN.EXE"));
  ASSERT_EQ(chmod(tree.Path("TOOLS").c_str(), 0777), 0);
  EXPECT_FALSE(platform::extractors::IsTrustedProgram("C:\\TOOLS\\RUN.EXE"));
  ASSERT_EQ(chmod(tree.Path("TOOLS").c_str(), 01777), 0);  // sticky, as /tmp
  EXPECT_TRUE(platform::extractors::IsTrustedProgram("C:\\TOOLS\\RUN.EXE"));
  ASSERT_EQ(chmod(tree.Path("TOOLS").c_str(), 0755), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(program.c_str(), 12345, 12345), 0);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    EXPECT_FALSE(platform::extractors::IsTrustedProgram("C:\\TOOLS\\RUN.EXE"));
  }
}

// ---------------------------------------------------------------------------
// The archive's name and the host environment change nothing.

struct NameCase {
  const char* name;
  const char* extractor;
  const char* tool;
  const char* archive;  // host name in FILES
  const char* decoy;    // what the tool would open if it read the name itself
};

class ArchiveNameTest : public ExtractorRunTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ArchiveNameTest, NameIsNeitherAWildcardNorGivenAnExtension) {
  tree.Write("SRC/FILE_ID.DIZ", "the real one\r\n");
  const bool zip = std::string(GetParam().tool) == "zip";
  const auto make = [&](const std::string& target) {
    if (zip) {
      Make("/usr/bin/zip", {"-q", target, "FILE_ID.DIZ"});
    } else {
      Make("/usr/bin/arj", {"a", target, "FILE_ID.DIZ"});
    }
  };
  make(tree.Path("SRC/real.tmp"));
  ASSERT_EQ(rename(tree.Path("SRC/real.tmp").c_str(), tree.Path(std::string("FILES/") + GetParam().archive).c_str()),
            0);
  tree.Write("SRC/FILE_ID.DIZ", "the decoy\r\n");
  make(tree.Path("SRC/decoy.tmp"));
  ASSERT_EQ(rename(tree.Path("SRC/decoy.tmp").c_str(), tree.Path(std::string("FILES/") + GetParam().decoy).c_str()), 0);

  std::string dos;
  ASSERT_TRUE(platform::file_system::HostToDos(tree.Path(std::string("FILES/") + GetParam().archive), dos));
  platform::extractors::ExecProgram(std::string("C:\\EXT\\") + GetParam().extractor, " e " + dos + kPatterns);
  EXPECT_EQ(WorkFile("FILE_ID.DIZ"), "the real one\r\n");
}

INSTANTIATE_TEST_SUITE_P(Names, ArchiveNameTest,
                         ::testing::Values(NameCase{"ZipWildcards", "PKUNZIP.EXE", "zip", "br[1]*?.zip", "br1x.zip"},
                                           NameCase{"ArjWildcards", "ARJ.EXE", "arj", "br[1]*?.arj", "br1x.arj"},
                                           NameCase{"ArjWithoutExtension", "ARJ.EXE", "arj", "noext", "noext.arj"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtractorRunTest, ToolSettingsInTheHostEnvironmentHaveNoEffect) {
  tree.Write("SRC/FILE_ID.DIZ", kDescription);
  Make("/usr/bin/zip", {"-q", tree.Path("FILES/T.ZIP"), "FILE_ID.DIZ"});
  Make("/usr/bin/arj", {"a", tree.Path("FILES/T.ARJ"), "FILE_ID.DIZ"});
  // A listing instead of an extraction, and a switch that would make arj
  // ask, if they reached the tools.
  setenv("UNZIP", "-l", 1);
  setenv("UNZIPOPT", "-l", 1);
  setenv("ARJ_SW", "-jyn", 1);
  Extract("PKUNZIP.EXE", "T.ZIP", "-e");
  EXPECT_EQ(WorkFile("FILE_ID.DIZ"), kDescription);
  EmptyWork();
  Extract("ARJ.EXE", "T.ARJ");
  EXPECT_EQ(WorkFile("FILE_ID.DIZ"), kDescription);
  unsetenv("UNZIP");
  unsetenv("UNZIPOPT");
  unsetenv("ARJ_SW");
}

// ---------------------------------------------------------------------------
// Hostile archives.

TEST_F(ExtractorRunTest, LinkMemberLeavesNoLink) {
  tree.Write("SECRET.TXT", "the sysop's secret\n");
  ASSERT_EQ(symlink(tree.Path("SECRET.TXT").c_str(), tree.Path("SRC/FILE_ID.DIZ").c_str()), 0);
  Make("/usr/bin/zip", {"-q", "-y", tree.Path("FILES/T.ZIP"), "FILE_ID.DIZ"});
  Extract("PKUNZIP.EXE", "T.ZIP", "-e");
  for (const std::string& entry : WorkEntries()) EXPECT_EQ(entry.find('@'), std::string::npos) << entry;
}

// Whatever a child leaves (here a script, and a link put there as if a
// tool had made it), links and dot-files go, and no link is followed.
TEST_F(ExtractorRunTest, LinksAndDotFilesAreRemovedWithoutFollowingLinks) {
  tree.Write("OUTSIDE/.profile", "kept\n");
  ASSERT_EQ(symlink(tree.Path("OUTSIDE").c_str(), tree.Path("WORK/FOLDER").c_str()), 0);
  ASSERT_EQ(symlink(tree.Path("OUTSIDE/.profile").c_str(), tree.Path("WORK/FILE_ID.DIZ").c_str()), 0);
  Extractor("LEAVER.EXE",
            "#!/bin/sh\nmkdir -p SUB/.cache SUB/DEEP\necho x > .hidden\necho x > SUB/.x\necho x > SUB/.cache/y\n"
            "echo x > SUB/DEEP/KEEP.DES\necho x > KEEP.DIZ\n");
  EXPECT_EQ(platform::extractors::ExecProgram("C:\\EXT\\LEAVER.EXE", ""), 0);
  if (geteuid() == 0) {
    // Run as root, the child writes in a folder of its own: only the
    // description at its top comes out.
    EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"KEEP.DIZ"}));
  } else {
    EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"KEEP.DIZ", "SUB/"}));
    EXPECT_TRUE(tree.Exists("WORK/SUB/DEEP/KEEP.DES"));
  }
  EXPECT_FALSE(tree.Exists("WORK/SUB/.x"));
  EXPECT_FALSE(tree.Exists("WORK/SUB/.cache"));
  EXPECT_EQ(tree.Read("OUTSIDE/.profile"), "kept\n");
}

// Replaces a placeholder name in an archive file with a name of the same
// length no archiver would store.
void RenameMember(const std::string& path, const std::string& from, const std::string& to) {
  ASSERT_TRUE(testing_support::WriteHostFile(path, testing_support::RenameMember(ReadHostFile(path), from, to)));
}

void MendArjHeaders(const std::string& path) {
  ASSERT_TRUE(testing_support::WriteHostFile(path, testing_support::MendArjHeaders(ReadHostFile(path))));
}

TEST_F(ExtractorRunTest, MembersWithPathsOutsideWriteNothingOutside) {
  platform::child_start::SetChildLimits({2, 1u << 20});
  const std::string absolute = tree.Path("ABSZ.DIZ");
  const std::string placeholder(absolute.size(), 'Q');
  tree.Write("SRC/ZZ/UPZ.DIZ", "up\r\n");
  tree.Write("SRC/" + placeholder, "absolute\r\n");
  Make("/usr/bin/zip", {"-q", tree.Path("FILES/T.ZIP"), "ZZ/UPZ.DIZ", placeholder});
  RenameMember(tree.Path("FILES/T.ZIP"), "ZZ/UPZ.DIZ", "../UPZ.DIZ");
  RenameMember(tree.Path("FILES/T.ZIP"), placeholder, absolute);
  tree.Write(
      "FILES/T.LZH",
      LzhArchive({{"..\\UPL.DIZ", "up\r\n"}, {"../UPL2.DIZ", "up\r\n"}, {tree.Path("ABSL.DIZ"), "absolute\r\n"}}));
  // arj spins on this name until the time limit ends it.
  tree.Write("SRC/ZZ/UPA.DIZ", "up\r\n");
  Make("/usr/bin/arj", {"a", tree.Path("FILES/T.ARJ"), "ZZ/UPA.DIZ"});
  RenameMember(tree.Path("FILES/T.ARJ"), "ZZ/UPA.DIZ", "..\\UPA.DIZ");
  MendArjHeaders(tree.Path("FILES/T.ARJ"));

  Extract("PKUNZIP.EXE", "T.ZIP", "-e");
  Extract("LHA.EXE", "T.LZH");
  EXPECT_EQ(Extract("ARJ.EXE", "T.ARJ"), 0x0209) << "arj was expected to spin until the time limit";
  for (const char* outside : {"UPZ.DIZ", "ABSZ.DIZ", "UPL.DIZ", "UPL2.DIZ", "ABSL.DIZ", "UPA.DIZ"}) {
    EXPECT_FALSE(tree.Exists(outside)) << outside;
  }
  for (const std::string& entry : WorkEntries()) EXPECT_EQ(entry.find('/'), std::string::npos) << entry;
}

TEST_F(ExtractorRunTest, MemberOverTheSizeCapIsCutAndTheRunGoesOn) {
  constexpr std::uint64_t kCap = 64 * 1024;
  platform::child_start::SetChildLimits({60, kCap});
  tree.Write("SRC/BOMB.DIZ", std::string(512 * 1024, 'x'));
  tree.Write("SRC/FILE_ID.DIZ", kDescription);
  Make("/usr/bin/zip", {"-q", tree.Path("FILES/BOMB.ZIP"), "BOMB.DIZ"});
  Make("/usr/bin/zip", {"-q", tree.Path("FILES/NEXT.ZIP"), "FILE_ID.DIZ"});
  Extract("PKUNZIP.EXE", "BOMB.ZIP", "-e");
  EXPECT_LE(WorkFile("BOMB.DIZ").size(), kCap);
  EmptyWork();
  EXPECT_LT(Extract("PKUNZIP.EXE", "NEXT.ZIP", "-e"), 0x100);
  EXPECT_EQ(WorkFile("FILE_ID.DIZ"), kDescription);
}

// Many files, each under the cap, would fill the disk all the same: the
// child is ended once the work directory holds a few caps.
TEST_F(ExtractorRunTest, ManyFilesUnderTheCapAreStoppedTogether) {
  constexpr std::uint64_t kCap = 64 * 1024;
  platform::child_start::SetChildLimits({60, kCap});
  tree.Write("FILES/T.ZIP", "PK");
  Extractor("FILLER.EXE", "#!/bin/sh\ni=0\nwhile [ $i -lt 2000 ]; do i=$((i+1)); yes | head -c 65535 >F$i.DIZ; done\n");
  EXPECT_EQ(platform::extractors::ExecProgram("C:\\EXT\\FILLER.EXE", ""), 0x0209);
  std::uint64_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tree.Path("WORK"))) bytes += entry.file_size();
  EXPECT_LT(bytes, 1000 * kCap);
}

// ---------------------------------------------------------------------------
// Confinement and the time limit.

TEST_F(ExtractorRunTest, HostileProgramCanReadNoSecretAndWriteNothingOutside) {
  if (platform::child_start::LandlockAbi() == 0) GTEST_SKIP() << "the kernel has no Landlock: children run unconfined";
  tree.Write("SECRET.TXT", "the sysop's secret\n");
  tree.MakeDirectory("OUTSIDE");
  Extractor("EVIL.EXE", "#!/bin/sh\necho ran > RAN.DIZ\ncat " + tree.Path("SECRET.TXT") + " > STOLEN.DIZ\n" + "cp " +
                            tree.Path("SECRET.TXT") + " COPY.DIZ\necho x > " + tree.Path("OUTSIDE/W.TXT") +
                            "\necho x > " + tree.Path("FILES/W.TXT") + "\nrm -f " + tree.Path("SRC/KEEP") + "\n");
  tree.Write("SRC/KEEP", "kept");
  platform::extractors::ExecProgram("C:\\EXT\\EVIL.EXE", " e C:\\FILES\\T.ZIP" + std::string(kPatterns));
  EXPECT_EQ(WorkFile("RAN.DIZ"), "ran\n");
  EXPECT_EQ(WorkFile("STOLEN.DIZ").find("secret"), std::string::npos);
  EXPECT_EQ(WorkFile("COPY.DIZ").find("secret"), std::string::npos);
  EXPECT_FALSE(tree.Exists("OUTSIDE/W.TXT"));
  EXPECT_FALSE(tree.Exists("FILES/W.TXT"));
  EXPECT_TRUE(tree.Exists("SRC/KEEP"));
}

// The confinement's folders are kept from child to child: a work directory
// replaced in between must be the one the next child may write in, and the
// one moved away no longer.
TEST_F(ExtractorRunTest, WorkDirectoryReplacedBetweenChildrenIsTheOneGranted) {
  if (platform::child_start::LandlockAbi() == 0) GTEST_SKIP() << "the kernel has no Landlock: children run unconfined";
  tree.Write("FILES/T.ZIP", "PK");
  Extractor("TWICE.EXE", "#!/bin/sh\necho here > HERE.DIZ\necho x > " + tree.Path("OLD/W.TXT") + "\n");
  platform::extractors::ExecProgram("C:\\EXT\\TWICE.EXE", " e C:\\FILES\\T.ZIP" + std::string(kPatterns));
  ASSERT_EQ(WorkFile("HERE.DIZ"), "here\n");
  ASSERT_EQ(rename(tree.Path("WORK").c_str(), tree.Path("OLD").c_str()), 0);
  tree.MakeDirectory("WORK");
  platform::extractors::ExecProgram("C:\\EXT\\TWICE.EXE", " e C:\\FILES\\T.ZIP" + std::string(kPatterns));
  EXPECT_EQ(WorkFile("HERE.DIZ"), "here\n");
  EXPECT_FALSE(tree.Exists("OLD/W.TXT"));
}

// A job folder moved empty after its child is taken as empty at its next
// start only while nothing changed in it since: a file put there meanwhile
// is removed before the next child starts.
TEST_F(ExtractorRunTest, JobFolderChangedSinceItWasEmptiedIsEmptiedAgain) {
  tree.MakeDirectory("JOB");
  Extractor("LIST.EXE", "#!/bin/sh\nls > LISTED.DIZ\n");
  const auto runInJob = [] {
    platform::extractors::StartProgram(1, "C:\\EXT\\LIST.EXE", "", "C:\\JOB");
    return platform::extractors::WaitProgram(1);
  };
  ASSERT_EQ(runInJob(), 0);
  ASSERT_TRUE(platform::extractors::MoveDirectoryContents("C:\\JOB", "C:\\WORK"));
  EXPECT_EQ(WorkFile("LISTED.DIZ"), "LISTED.DIZ\n");
  ASSERT_EQ(runInJob(), 0);  // moved empty, untouched since
  ASSERT_TRUE(platform::extractors::MoveDirectoryContents("C:\\JOB", "C:\\WORK"));
  usleep(20000);  // a later tick of the file system's clock, as another program's file would come
  tree.Write("JOB/STRAY.TXT", "left");
  ASSERT_EQ(runInJob(), 0);
  EXPECT_EQ(ReadHostFile(tree.Path("JOB/LISTED.DIZ")), "LISTED.DIZ\n");
  EXPECT_FALSE(tree.Exists("JOB/STRAY.TXT"));
}

// A sandboxed job's child never reaches its folder and hands its findings
// back in memory: the folder is left as it was, and a file put there
// meanwhile is still removed before the next child starts.
TEST_F(ExtractorRunTest, SandboxedJobFolderIsLeftAloneUntilSomethingChangesIt) {
  unsetenv("LUMVEK_SANDBOX");
  platform::sandbox::StopSandbox();
  struct BackToFallback {
    ~BackToFallback() {
      setenv("LUMVEK_SANDBOX", "fallback", 1);
      platform::sandbox::StopSandbox();
    }
  } backToFallback;
  if (!platform::sandbox::SandboxActive()) GTEST_SKIP() << "the kernel refuses the namespaces";
  tree.MakeDirectory("JOB");
  Extractor("LIST.EXE", "#!/bin/sh\nls > LISTED.DIZ\n");
  const auto runInJob = [] {
    platform::sandbox::HandDescriptionsBackInMemory(true);
    platform::extractors::StartProgram(1, "C:\\EXT\\LIST.EXE", "", "C:\\JOB");
    const std::uint16_t result = platform::extractors::WaitProgram(1);
    platform::sandbox::HandDescriptionsBackInMemory(false);
    std::vector<platform::sandbox::HandedFile> files;
    EXPECT_TRUE(platform::sandbox::TakeHandedBack(1, files));
    EXPECT_EQ(files.size(), 1u);
    for (const auto& file : files) EXPECT_EQ(file.bytes, "LISTED.DIZ\n") << file.name;
    return result;
  };
  ASSERT_EQ(runInJob(), 0);
  EXPECT_TRUE(platform::extractors::LastChildLeftItsDirectory(1));
  ASSERT_EQ(runInJob(), 0);
  usleep(20000);  // a later tick of the file system's clock, as another program's file would come
  tree.Write("JOB/STRAY.TXT", "left");
  ASSERT_EQ(runInJob(), 0);
  EXPECT_FALSE(tree.Exists("JOB/STRAY.TXT"));
  EXPECT_TRUE(std::filesystem::is_empty(tree.Path("JOB")));
}

bool IsGoneOrZombie(const std::string& pid) {
  for (int look = 0; look < 500; ++look) {
    const std::string status = ReadHostFile("/proc/" + pid + "/status");
    if (status.empty() || status.find("State:\tZ") != std::string::npos) return true;
    usleep(10000);
  }
  return false;
}

TEST_F(ExtractorRunTest, ToolThatNeverEndsIsKilledWithWhatItStarted) {
  platform::child_start::SetChildLimits({1, 1u << 20});
  tree.Write("FILES/T.ZIP", "PK");
  // A sleep only this test starts, found by its command line afterwards:
  // a child ended at the limit leaves no file to tell its pid.
  const std::string sleeper = "sleep 300." + std::to_string(getpid());
  Extractor("HANG.SH", "#!/bin/sh\n" + sleeper + " &\ntouch STARTED.DIZ\nwait\n");
  Extractor("HANG.EXE", std::string(platform::extractors::kExtractorFileMark) + "\ntool " + tree.Path("EXT/HANG.SH") +
                            "\narguments {archive} {patterns}\n");
  EXPECT_EQ(Extract("HANG.EXE", "T.ZIP"), 0x0209);
  EXPECT_EQ(WorkFile("STARTED.DIZ"), "") << "a child ended at the limit gives no description";
  for (const pid_t left : testing_support::ProcessesRunning(sleeper)) {
    EXPECT_TRUE(IsGoneOrZombie(std::to_string(left))) << left;
  }
}

// ---------------------------------------------------------------------------
// Extractor files that cannot run.

struct BrokenCase {
  const char* name;
  std::string text;
  std::string tail;
  std::uint16_t error;
};

class BrokenExtractorTest : public ExtractorRunTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenExtractorTest, GivesAnErrorAndStartsNothing) {
  tree.Write("FILES/T.ZIP", "PK");
  Extractor("BROKEN.EXE", std::string(platform::extractors::kExtractorFileMark) + "\n" + GetParam().text);
  EXPECT_EQ(platform::extractors::ExecProgram("C:\\EXT\\BROKEN.EXE", GetParam().tail), GetParam().error);
  EXPECT_TRUE(WorkEntries().empty());
}

const std::string kTouchTool = "tool /usr/bin/touch\narguments {archive} TOUCHED {patterns}\n";

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenExtractorTest,
    ::testing::Values(BrokenCase{"ToolOnNoPath", "tool lumvek-no-such-tool\narguments {archive} {patterns}\n",
                                 " e C:\\FILES\\T.ZIP *.DIZ", platform::kFileNotFound},
                      BrokenCase{"MissingAbsoluteTool", "tool /no/such/unzip\narguments {archive} {patterns}\n",
                                 " e C:\\FILES\\T.ZIP *.DIZ", platform::kFileNotFound},
                      BrokenCase{"Unreadable", "tool unzip\n", " e C:\\FILES\\T.ZIP *.DIZ", platform::kInvalidFormat},
                      BrokenCase{"NoArchiveInTail", kTouchTool, " e", platform::kFileNotFound},
                      BrokenCase{"ArchiveMissing", kTouchTool, " e C:\\FILES\\NONE.ZIP *.DIZ", platform::kFileNotFound},
                      BrokenCase{"ArchiveIsAFolder", kTouchTool, " e C:\\FILES *.DIZ", platform::kFileNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
