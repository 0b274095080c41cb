// The real binary on a real drive: what a run leaves in the listing, on
// stdout and stderr, and its exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/listing_checks.h"
#include "support/sandbox_modes.h"
#include "support/stand_in.h"
#include "support/test_tree.h"

namespace {

using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::TempTree;

const std::string kDashes(78, '-');
const std::string kTitle = "LUMVEK created March 7, 1994 at 9:05 pm of ";

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override { area_ = tree_.MakeDirectory("AREA"); }

  ProcessResult Run(const std::vector<std::string>& arguments, std::map<std::string, std::string> environment = {}) {
    environment.emplace("LUMVEK_DRIVES", "C=" + tree_.root());
    environment.emplace("LUMVEK_CLOCK", "1994-03-07 21:05:00");
    environment.emplace("TMPDIR", temp_.root());
    environment.emplace("PKTMP", "");
    ProcessResult result = RunProcess(LUMVEK_BINARY, arguments, area_, environment);
    result.err = testing_support::WithoutSandboxWarning(result.err);
    return result;
  }

  std::string Listing() const { return tree_.Read("AREA/FILES.BBS"); }

  // Everything a run may leave behind in its temporary directory.
  std::vector<std::string> TempLeftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp_.root())) names.push_back(entry.path().string());
    return names;
  }

  TempTree tree_;
  TempTree temp_;
  std::string area_;
};

using testing_support::MaskFreeSpace;

std::string EmptyBlock(const std::string& filePath) {
  return kTitle + filePath + "\r\n\r\n" + kDashes + "\r\nNAME             SIZE  DATE      DESCRIPTION\r\n" + kDashes +
         "\r\n\r\n" + kDashes + "\r\n0 files, using 0 bytes\r\n# bytes free\r\n" + kDashes + "\r\n";
}

TEST_F(RunTest, WithoutTitleNothingIsWrittenWhenNothingIsListed) {
  ProcessResult result = Run({});
  EXPECT_EQ(0, result.exitCode) << result.err;
  EXPECT_TRUE(tree_.Exists("AREA/FILES.BBS"));
  EXPECT_EQ("", Listing());
  EXPECT_EQ("", result.err);

  tree_.Write("AREA/FILES.BBS", "kept\r\n");
  result = Run({"/x"});
  EXPECT_EQ(0, result.exitCode) << result.err;
  EXPECT_EQ("kept\r\n", Listing());

  // The end-of-file mark goes at the open, whether or not text follows.
  tree_.Write("AREA/FILES.BBS", "kept\r\n\x1A");
  result = Run({});
  EXPECT_EQ(0, result.exitCode) << result.err;
  EXPECT_EQ("kept\r\n", Listing());
}

TEST_F(RunTest, TitleWithoutCandidatesWritesHeaderAndZeroTrailer) {
  ProcessResult result = Run({"/t"});
  ASSERT_EQ(0, result.exitCode) << result.err;
  EXPECT_EQ(EmptyBlock("C:\\AREA"), MaskFreeSpace(Listing()));
}

TEST_F(RunTest, AppendingStartsAtTheFirstCtrlZOfTheLastBlock) {
  std::string earlier = std::string(300, 'a') + "\x1A" + std::string(200, 'b');
  struct Case {
    std::string existing;
    std::string kept;
  } cases[] = {
      {"old entry\r\n\x1A", "old entry\r\n"},
      {"old entry\r\n\x1Ajunk\x1Amore", "old entry\r\n"},
      {"no mark\r\n", "no mark\r\n"},
      // A mark before the last 128 bytes stays.
      {earlier, earlier},
      {std::string(100, 'c') + "\x1A" + std::string(100, 'd'), std::string(100, 'c')},
      // The window's edges: the 128th byte from the end is inside, the 129th not.
      {std::string(10, 'e') + "\x1A" + std::string(127, 'f'), std::string(10, 'e')},
      {std::string(10, 'e') + "\x1A" + std::string(128, 'f'), std::string(10, 'e') + "\x1A" + std::string(128, 'f')},
      {"\x1A", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("existing listing of " + std::to_string(c.existing.size()) + " bytes");
    tree_.Write("AREA/FILES.BBS", c.existing);
    ProcessResult result = Run({"/t"});
    ASSERT_EQ(0, result.exitCode) << result.err;
    // What is kept ends its last line before the new block begins.
    std::string lineEnd = c.kept.empty() || c.kept.back() == '\n' ? "" : "\r\n";
    EXPECT_EQ(c.kept + lineEnd + EmptyBlock("C:\\AREA"), MaskFreeSpace(Listing()));
  }
}

TEST_F(RunTest, AppendedBlockNeverRunsIntoALastLineWithoutItsEnd) {
  struct Case {
    std::string existing;
    std::string before;  // what the block follows
  } cases[] = {
      {"written by a Linux editor\n", "written by a Linux editor\n"},
      {"no line end", "no line end\r\n"},
      {"ends in CR\r", "ends in CR\r\r\n"},
      {"cut here\x1A\r\n", "cut here\r\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.existing);
    tree_.Write("AREA/FILES.BBS", c.existing);
    ProcessResult result = Run({"/t"});
    ASSERT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ(c.before + EmptyBlock("C:\\AREA"), MaskFreeSpace(Listing()));
  }
  // A run that writes nothing adds no line end either.
  tree_.Write("AREA/FILES.BBS", "no line end\x1A");
  ProcessResult result = Run({});
  ASSERT_EQ(0, result.exitCode) << result.err;
  EXPECT_EQ("no line end", Listing());
}

TEST_F(RunTest, OverwriteReplacesTheListing) {
  tree_.Write("AREA/FILES.BBS", "old listing\r\n");
  ProcessResult result = Run({"/o", "/T"});
  ASSERT_EQ(0, result.exitCode) << result.err;
  EXPECT_EQ(EmptyBlock("C:\\AREA"), MaskFreeSpace(Listing()));
}

TEST_F(RunTest, OutputFileAndFilePathFromTheCommandLine) {
  tree_.MakeDirectory("UPLOADS");
  ProcessResult result = Run({"/t", "/f:c:\\uploads\\new.lst", "/p:..\\uploads"});
  ASSERT_EQ(0, result.exitCode) << result.err;
  EXPECT_FALSE(tree_.Exists("AREA/FILES.BBS"));
  EXPECT_EQ(EmptyBlock("C:\\UPLOADS"), MaskFreeSpace(tree_.Read("UPLOADS/NEW.LST")));
}

// The help lines after the banner, every blank as it stands; the bell
// after the usage line is sounded, not printed.
const char kHelpText[] =
    "Purpose  : Create files listing from FILE_ID.DIZ,SDI or DES in archives\n"
    "Usage    : LUMVEK [/f:outputfile] [/p:filepath] [/d:default.diz] [switches ..]\n"
    "Switches :  \n"
    "           /f:c:\\outputfile  (default = FILES.BBS) \n"
    "           /p:c:\\filepath (default=Current Directory)\n"
    "           /d:c:\\default.diz (use this if NO DIZ in files and NOT /x switch)\n"
    "           /o = OVERWRITE output file (default=APPEND)\n"
    "           /x = DO NOT include files WITHOUT FILE_ID.DIZ (Default=include them)\n"
    "           /e = ONLY include files WITHOUT FILE_ID.DIZ (overrides /x switch)\n"
    "           /t = include TITLE string on first line of output (Default = NONE\n"
    "           /1:### = Write FIRST xxx chars of FILE_ID.DIZ ( create one-liner )\n"
    "           /s:#   = Sort Flag (n=Name e=Ext d=Date s=Size) (Default = NAME)\n"
    "           /c:#   = Use this char in front of LONG Descrip (for PCBOARD)\n"
    "           /?     = Show this help screen\n";

TEST_F(RunTest, HelpAnywhereShowsTheHelpAndTouchesNothing) {
  for (std::vector<std::string> arguments : {std::vector<std::string>{"/?"}, {"/t", "/f:*.zi?", "/o"}, {"/H"}}) {
    ProcessResult result = Run(arguments);
    EXPECT_EQ(255, result.exitCode);
    std::size_t bannerEnd = result.out.find('\n');
    ASSERT_NE(std::string::npos, bannerEnd) << result.out;
    std::string banner = result.out.substr(0, bannerEnd);
    EXPECT_EQ(0u, banner.find("LUMVEK 1.9c ")) << banner;
    EXPECT_EQ(banner.size() - 4, banner.rfind("1994")) << banner;
    EXPECT_EQ(kHelpText, result.out.substr(bannerEnd + 1));
    EXPECT_EQ("", result.err);
    EXPECT_FALSE(tree_.Exists("AREA/FILES.BBS"));
    EXPECT_TRUE(TempLeftovers().empty());
  }
}

TEST_F(RunTest, ListingThatCannotBeOpenedIsFatalAndLeftAsItWas) {
  std::string listing = tree_.Write("AREA/FILES.BBS", "precious\r\n\x1A");
  chmod(listing.c_str(), 0444);
  for (std::vector<std::string> arguments : {std::vector<std::string>{"/t"}, {"/o", "/t"}}) {
    ProcessResult result = Run(arguments);
    EXPECT_EQ(255, result.exitCode);
    EXPECT_EQ("LUMVEK: Can NOT create Description file: C:\\AREA\\FILES.BBS: access denied\n", result.err);
    EXPECT_EQ("precious\r\n\x1A", Listing());
    EXPECT_TRUE(TempLeftovers().empty());
  }
  tree_.MakeDirectory("AREA/LIST.BBS");
  ProcessResult result = Run({"/f:list.bbs"});
  EXPECT_EQ(255, result.exitCode);
  EXPECT_EQ("LUMVEK: Can NOT create Description file: C:\\AREA\\LIST.BBS: access denied\n", result.err);
  // A drive without a disk.
  result =
      Run({"/f:a:\\files.bbs"}, {{"LUMVEK_DRIVES", "C=" + tree_.root() + ";A=" + tree_.Path("NODISK") + ":floppy"}});
  EXPECT_EQ(255, result.exitCode);
  EXPECT_EQ("LUMVEK: Can NOT create Description file: A:\\FILES.BBS: drive not ready\n", result.err);
}

TEST_F(RunTest, BadStartSettingEndsAtStartWithOneLine) {
  struct Case {
    std::string variable;
    std::string value;
    std::string inMessage;
  } cases[] = {
      {"LUMVEK_DRIVES", "C=relative/dir", "LUMVEK_DRIVES"},
      {"LUMVEK_DRIVES", "C=" + tree_.root() + ":tape", "LUMVEK_DRIVES"},
      {"LUMVEK_DRIVES", "1=/", "LUMVEK_DRIVES"},
      {"LUMVEK_DRIVES", "C=" + temp_.root(), "lies on no drive"},
      // A fixed drive has its disk for ever: a missing directory is a mistake.
      {"LUMVEK_DRIVES", "C=" + tree_.root() + ";E=" + tree_.Path("MISSING"), "not an existing directory"},
      {"LUMVEK_HEAP", "4k", "LUMVEK_HEAP"},
      {"LUMVEK_HEAP", "99999999999", "LUMVEK_HEAP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable + "=" + c.value);
    ProcessResult result = Run({"/t"}, {{c.variable, c.value}});
    EXPECT_EQ(255, result.exitCode);
    EXPECT_NE(std::string::npos, result.err.find(c.inMessage)) << result.err;
    EXPECT_EQ(1, std::count(result.err.begin(), result.err.end(), '\n')) << result.err;
    EXPECT_EQ(std::string::npos, result.err.find("No such file")) << result.err;
    EXPECT_FALSE(tree_.Exists("AREA/FILES.BBS"));
  }
}

TEST_F(RunTest, FailedWriteToTheListingIsFatal) {
  // The host's file size limit stands in for a full disk. It holds for
  // stderr too: the mode is set, so that no warning of a host that refuses
  // the sandbox takes the room of the message.
  ProcessResult result = RunProcess("/usr/bin/prlimit", {"--fsize=100", LUMVEK_BINARY, "/t"}, area_,
                                    {{"LUMVEK_DRIVES", "C=" + tree_.root()},
                                     {"TMPDIR", temp_.root()},
                                     {"PKTMP", ""},
                                     {"LUMVEK_SANDBOX", "fallback"}});
  EXPECT_EQ(255, result.exitCode);
  EXPECT_EQ("LUMVEK: Can NOT write Description file: C:\\AREA\\FILES.BBS: disk full\n", result.err);
  EXPECT_EQ(100u, Listing().size());
  EXPECT_TRUE(TempLeftovers().empty());
}

// The mode the extractors' sandbox runs in on this machine, as the
// binary's --version names it.
std::string SandboxMode() {
  static const std::string mode = [] {
    testing_support::TempTree tree;
    const std::string out = RunProcess(LUMVEK_BINARY, {"--version"}, tree.root(), {}).out;
    const std::string mark = "Extractor sandbox: ";
    const std::size_t at = out.find(mark);
    return at == std::string::npos ? std::string()
                                   : out.substr(at + mark.size(), out.find('\n', at) - at - mark.size());
  }();
  return mode;
}

std::string ClosingLine(const std::string& listing, int undescribed = 0, int notListed = 0) {
  return "LUMVEK: 0 entries written to " + listing + ", " + std::to_string(undescribed) +
         " archives without a description, " + std::to_string(notListed) + (notListed == 1 ? " file" : " files") +
         " not listed (not an archive, or under 80 bytes) (sandbox: " + SandboxMode() + ")\n";
}

TEST_F(RunTest, HelpAndVersionAsTheFirstArgumentEndWithZero) {
  // Whatever the drive table says: the answers need no drive.
  for (const std::string& drives : {"C=" + tree_.root(), std::string("C=relative")}) {
    SCOPED_TRACE(drives);
    ProcessResult result = Run({"--help", "/t"}, {{"LUMVEK_DRIVES", drives}});
    EXPECT_EQ(0, result.exitCode);
    std::size_t bannerEnd = result.out.find('\n');
    ASSERT_NE(std::string::npos, bannerEnd) << result.out;
    EXPECT_EQ(0u, result.out.find("LUMVEK 1.9c ")) << result.out;
    // The DOS help screen as /? shows it, then the host part (see
    // help_text_test.cpp) after an empty line.
    EXPECT_EQ(kHelpText, result.out.substr(bannerEnd + 1, std::string_view(kHelpText).size()));
    EXPECT_TRUE(result.out.substr(bannerEnd + 1 + std::string_view(kHelpText).size()).starts_with("\nHost options"))
        << result.out;
    EXPECT_EQ("", result.err);

    result = Run({"--version"}, {{"LUMVEK_DRIVES", drives}});
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ(0u, result.out.find("LUMVEK 1.9c ")) << result.out;
    // The banner, the lines that name the extractors' sandbox and how
    // each extraction is bounded, then where the result store is.
    const std::size_t lineEnd = result.out.find('\n');
    EXPECT_EQ(lineEnd - 4, result.out.find("1994\n")) << result.out;
    const std::string bounds =
        result.out.find("\nExtractor bounds: cgroup ") != std::string::npos ? "cgroup" : "rlimits";
    EXPECT_EQ(result.out.substr(lineEnd + 1), "Extractor sandbox: " + SandboxMode() + "\nExtractor bounds: " + bounds +
                                                  " (268435456 bytes of memory, 64 processes)\n"
                                                  "Result store: off (LUMVEK_CACHE=off)\n");
    EXPECT_TRUE(SandboxMode() == "namespaces" || SandboxMode() == "fallback") << SandboxMode();
    EXPECT_EQ("", result.err);
    EXPECT_FALSE(tree_.Exists("AREA/FILES.BBS"));
    EXPECT_TRUE(TempLeftovers().empty());
  }
  // Elsewhere they refuse the run, as any other word of two dashes does.
  ProcessResult result = Run({"/t", "--version"});
  EXPECT_EQ(255, result.exitCode);
  EXPECT_EQ("LUMVEK: --version is taken only as the first word; lumvek --help shows the switches\n", result.err);
  EXPECT_FALSE(tree_.Exists("AREA/FILES.BBS"));
}

TEST_F(RunTest, PlainRunEndsWithOneClosingLine) {
  ProcessResult result = Run({"/t"});
  ASSERT_EQ(0, result.exitCode) << result.err;
  EXPECT_EQ(ClosingLine("C:\\AREA\\FILES.BBS"), result.out);

  // The listing's full path, as it was before the run moved anywhere.
  tree_.MakeDirectory("LISTS");
  result = Run({"/f:..\\lists\\new.lst", "/p:c:\\lists"});
  ASSERT_EQ(0, result.exitCode) << result.err;
  EXPECT_EQ(ClosingLine("C:\\LISTS\\NEW.LST"), result.out);

  // A run that ends in a fatal error has no closing line.
  tree_.MakeDirectory("AREA/DIR.BBS");
  result = Run({"/f:dir.bbs"});
  EXPECT_EQ(255, result.exitCode);
  EXPECT_EQ("", result.out);
}

// The closing line counts every archive without a description, whether
// /x leaves it out of the listing or not, in the sequential run and with
// several jobs.
TEST_F(RunTest, ClosingLineCountsArchivesWithoutADescriptionListedOrNot) {
  for (const char* name : {"D1.ZIP", "D2.ZIP"})
    tree_.Write(std::string("AREA/") + name, testing_support::ZipLookingFile("DESCRIBED"));
  for (const char* name : {"U1.ZIP", "U2.ZIP", "U3.ZIP"})
    tree_.Write(std::string("AREA/") + name, testing_support::ZipLookingFile("BARE"));
  const std::string extractors = testing_support::WriteStandInExtractors(
      tree_, "EXTRACT", "if grep -q DESCRIBED \"$1\"; then echo 'Its own' >FILE_ID.DIZ; fi\n");
  const struct {
    std::vector<std::string> switches;
    int entries;
  } cases[] = {{{"/o"}, 5}, {{"/o", "/x"}, 2}, {{"/o", "/e"}, 3}};
  for (const auto& c : cases) {
    for (const char* jobs : {"", "3"}) {
      SCOPED_TRACE(c.switches.back() + std::string(" LUMVEK_JOBS=") + jobs);
      ProcessResult result = Run(c.switches, {{"LUMVEK_EXTRACTORS", extractors}, {"LUMVEK_JOBS", jobs}});
      ASSERT_EQ(0, result.exitCode) << result.err;
      std::string expected = ClosingLine("C:\\AREA\\FILES.BBS", 3);
      expected.replace(expected.find(" 0 entries"), 10, " " + std::to_string(c.entries) + " entries");
      EXPECT_EQ(expected, result.out.substr(result.out.rfind("LUMVEK: ")));
    }
  }
}

TEST_F(RunTest, EveryIgnoredWordIsNamedOnStderr) {
  ProcessResult result = Run({"/f:bad+name.bbs", "/d:missing.diz", "/q", "/F:C:/OUT.BBS", "/1:$FFFFFFFF", "/t"});
  EXPECT_EQ(0, result.exitCode);
  EXPECT_EQ(
      "LUMVEK: warning: /f:bad+name.bbs ignored: not a usable file name; the listing stays FILES.BBS\n"
      "LUMVEK: warning: /d:missing.diz ignored: not an existing file; no default description\n"
      "LUMVEK: warning: /q ignored: neither a switch nor an existing directory\n"
      "LUMVEK: warning: /F:C:/OUT.BBS is read as /o; the rest of it is ignored\n"
      "LUMVEK: warning: /1:$FFFFFFFF is not a number; width 70\n",
      result.err);
  // The listing is where the switches, as read, put it.
  EXPECT_EQ(EmptyBlock("C:\\AREA"), MaskFreeSpace(Listing()));
  EXPECT_EQ(ClosingLine("C:\\AREA\\FILES.BBS"), result.out);

  // The help screen ends the run before any warning.
  result = Run({"/q", "/?"});
  EXPECT_EQ(255, result.exitCode);
  EXPECT_EQ("", result.err);
}

TEST_F(RunTest, WordsFromTheShellAreReadInCodePage437) {
  // "ä" is 84h, upper-cased to 8Eh, shown again as "Ä".
  ProcessResult result = Run({"/f:\u00e4.bbs", "/q\u00e4"});
  ASSERT_EQ(0, result.exitCode) << result.err;
  // The name is no host name in UTF-8, so the scan sees the listing under
  // an alias and counts it among the files not listed.
  EXPECT_EQ(ClosingLine("C:\\AREA\\\u00c4.BBS", 0, 1), result.out);
  EXPECT_EQ("LUMVEK: warning: /q\u00e4 ignored: neither a switch nor an existing directory\n", result.err);
  // A character code page 437 does not have is a "?", which shows the help.
  result = Run({"/c:\u20ac"});
  EXPECT_EQ(255, result.exitCode);
  EXPECT_EQ(0u, result.out.find("LUMVEK 1.9c ")) << result.out;
}

TEST_F(RunTest, RemovableDrivesWithoutTheirDirectoryAreEmptyDrives) {
  // The drive example as a sysop pastes it, on a machine without those
  // directories.
  const std::string drives =
      "C=" + tree_.root() + ";D=" + tree_.Path("SRV/CDROM") + ":cdrom;A=" + tree_.Path("MEDIA/FLOPPY") + ":floppy";
  ProcessResult result = Run({"/t"}, {{"LUMVEK_DRIVES", drives}});
  ASSERT_EQ(0, result.exitCode) << result.err;
  EXPECT_EQ(EmptyBlock("C:\\AREA"), MaskFreeSpace(Listing()));
  EXPECT_EQ("", result.err);
  // A drive root counts as a directory; its listing is empty and its free
  // space -1, as DOS gives them for a drive without a disk.
  result = Run({"/o", "/t", "/p:a:\\"}, {{"LUMVEK_DRIVES", drives}});
  ASSERT_EQ(0, result.exitCode) << result.err;
  std::string block = EmptyBlock("A:\\");
  block.replace(block.find("# bytes free"), 1, "-1");
  EXPECT_EQ(block, MaskFreeSpace(Listing()));
}

}  // namespace
