// What a sysop is told, through the real binary on a real area of real
// archives: extractors that are missing or come from an unexpected place,
// entries listed under an alias, what the closing line counts, words read
// as switches, options of two dashes, and the name on every stderr line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/area_run.h"
#include "support/sandbox_modes.h"

namespace {

using testing_support::ProcessResult;

// Ends in a slash because file names are appended to it directly.
const std::string kBundled = std::string(LUMVEK_BUILD_DIR) + "/extractors/";
// Warnings leave the run going; the lines that refuse it start with the bare program name instead,
// so tests for those spell the text out.
const std::string kWarning = "LUMVEK: warning: ";

// AreaRun supplies the tree, the archive makers and RunIn. GoogleTest builds a new fixture for
// each test, so no archive or listing passes from one test to the next, though several runs inside
// one test do share the area.
class RunMessagesTest : public ::testing::Test, protected testing_support::AreaRun {
 protected:
  // The bundled extractor files copied into a folder of the tree, as a
  // sysop's own (mode 755); `edit` changes one file's text first.
  std::string CopyExtractors(const std::string& relative, const std::vector<std::string>& names,
                             const std::string& edited = "", const std::string& text = "") {
    const std::string folder = tree_.MakeDirectory(relative);
    for (const std::string& name : names) {
      // The file named by `edited` gets `text` in place of its bundled content, so one tool can be
      // broken while the others stay as built. The name must also be in `names`, or nothing is
      // replaced.
      const std::string path =
          tree_.Write(relative + "/" + name, name == edited ? text : testing_support::ReadHostFile(kBundled + name));
      chmod(path.c_str(), 0755);
    }
    return folder;
  }

  // Reads the default listing name, so it fits only runs without /f.
  std::string Listing() const { return tree_.Read("AREA/FILES.BBS"); }

  // Must return void, as ASSERT_TRUE leaves by a plain return. A failure therefore ends this
  // helper but not the test that called it.
  void MakeArj(const std::string& relative, const std::string& description) {
    auto made = testing_support::MakeToolArchive(testing_support::ToolArchiveKind::Arj,
                                                 {{"FILE_ID.DIZ", description + "\r\n"}, {"PAD.TXT", Padding()}});
    ASSERT_TRUE(made.ok) << made.error;
    tree_.Write(relative, made.bytes);
  }
};

// The order matters: the drive walk test expects its warnings in this sequence.
const std::vector<std::string> kAll = {"PKUNZIP.EXE", "ARJ.EXE", "LHA.EXE", "ARC.EXE"};

// Splits at each newline and drops it, so "a\nb\n" gives two lines, a and b. Empty text gives an
// empty vector, so back() may be called on the result only when something was printed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ---------------------------------------------------------------------------
// Extractors.

TEST_F(RunMessagesTest, NoExtractorAtAllRefusesTheRunAndLeavesTheListing) {
  Zip("AREA/TOOL.ZIP", "A tool");
  // With /o and /t a run that went ahead would replace this text with a titled block, so finding
  // it unchanged shows the refusal came before the listing was touched.
  tree_.Write("AREA/FILES.BBS", "kept listing\r\n");
  const std::string missing = tree_.Path("NOWHERE");
  const ProcessResult result = RunIn({"/o", "/t"}, {{"LUMVEK_EXTRACTORS", missing}});
  EXPECT_EQ(255, result.exitCode);
  EXPECT_EQ("kept listing\r\n", Listing());
  EXPECT_EQ("", result.out);
  const std::string notFound = " not found in the current directory, on PATH or on drive C:; ";
  // Comparing whole vectors checks the wording, the order and that no further line was printed.
  // LZH and ARC archives can be served by several programs, so their warnings name each accepted
  // file name.
  EXPECT_EQ(std::vector<std::string>({
                kWarning + "the extractor folder " + missing +
                    " is missing; the extractors are looked for on PATH and on drive C:",
                kWarning + "PKUNZIP.EXE" + notFound + "ZIP archives are not listed",
                kWarning + "ARJ.EXE" + notFound + "ARJ archives are not listed",
                kWarning + "LHA.EXE or LHARC.EXE" + notFound + "LZH archives are not listed",
                kWarning + "ARC.EXE, ARCE.EXE, ARC.COM, PKXARC.EXE, PKXARC.COM or PAK.EXE" + notFound +
                    "ARC archives are not listed",
                "LUMVEK: no extractor can run (see above); nothing is listed, the listing is left as it is",
            }),
            Lines(result.err));
}

TEST_F(RunMessagesTest, EachMissingExtractorOrHostToolIsNamedOnce) {
  Zip("AREA/TOOL.ZIP", "A zipped tool");
  MakeArj("AREA/GAME.ARJ", "An arj game");
  // This PKUNZIP.EXE is found but names two host tools, neither of which exists, and the one
  // warning must join both. ARJ.EXE is copied unchanged, and LHA and ARC are absent from the
  // folder, so three different states meet in one run.
  const std::string own = CopyExtractors("EXT", {"PKUNZIP.EXE", "ARJ.EXE"}, "PKUNZIP.EXE",
                                         "#!/bin/false LUMVEK extractor file\ntool unzip-not-here\n"
                                         "arguments -qq {archive} {patterns}\n\ntool /opt/none/unzip\n"
                                         "arguments -qq {archive} {patterns}\n");
  const ProcessResult result = RunIn({"/o"}, {{"LUMVEK_EXTRACTORS", own}});
  // One working extractor is enough for the run to succeed.
  ASSERT_EQ(0, result.exitCode) << result.err;
  const std::string notFound = " not found in the current directory, on PATH or on drive C:; ";
  EXPECT_EQ(std::vector<std::string>({
                kWarning + "C:\\EXT\\PKUNZIP.EXE runs unzip-not-here or /opt/none/unzip, not found on the host PATH; "
                           "ZIP archives are listed without a description",
                kWarning + "LHA.EXE or LHARC.EXE" + notFound + "LZH archives are not listed",
                kWarning + "ARC.EXE, ARCE.EXE, ARC.COM, PKXARC.EXE, PKXARC.COM or PAK.EXE" + notFound +
                    "ARC archives are not listed",
            }),
            Lines(result.err));
  // The ARJ archive has its description; the ZIP archive keeps its entry but loses its text,
  // unlike archives whose extractor file is not found at all.
  EXPECT_NE(std::string::npos, Listing().find("An arj game")) << Listing();
  EXPECT_NE(std::string::npos, Listing().find("TOOL.ZIP")) << Listing();
  EXPECT_EQ(std::string::npos, Listing().find("A zipped tool")) << Listing();
}

// A binary copied without its extractor folder: the walk of the drive
// finds another tree's extractor files, and each is named.
TEST_F(RunMessagesTest, ExtractorsFoundByTheDriveWalkAreNamed) {
  Zip("AREA/TOOL.ZIP", "Found all the same");
  // This folder lies on drive C: but is neither the current directory nor the configured folder,
  // so only the walk can reach it.
  CopyExtractors("OTHER/BUILD/EXTRACT", kAll);
  const std::string missing = tree_.Path("LIBEXEC/LUMVEK");
  const ProcessResult result = RunIn({"/o"}, {{"LUMVEK_EXTRACTORS", missing}});
  ASSERT_EQ(0, result.exitCode) << result.err;
  std::vector<std::string> expected = {kWarning + "the extractor folder " + missing +
                                       " is missing; the extractors are looked for on PATH and on drive C:"};
  // One line for the folder and four for the tools make five, although the area holds nothing but
  // a ZIP archive.
  for (const std::string& name : kAll) {
    expected.push_back(kWarning + "C:\\OTHER\\BUILD\\EXTRACT\\" + name +
                       " was found by a search of drive C:, not in the extractor folder or on PATH");
  }
  EXPECT_EQ(expected, Lines(result.err));
  EXPECT_NE(std::string::npos, Listing().find("Found all the same")) << Listing();
}

// ---------------------------------------------------------------------------
// The listing's entries and the closing line.

TEST_F(RunMessagesTest, EntriesUnderAnAliasAreNamedWithTheirHostName) {
  // The base name has 12 characters where DOS allows 8, so it becomes its first six and ~1. In
  // a.b.c.zip the inner dots are dropped, giving ABC~1.ZIP. The lower-case name fits DOS once
  // upper-cased and brings no warning.
  Zip("AREA/longfilename.zip", "A long name");
  Zip("AREA/a.b.c.zip", "Dots in the name");
  Zip("AREA/GOOD.ZIP", "A DOS name");
  Zip("AREA/lower.zip", "A DOS name in lower case");
  const ProcessResult result = RunIn({"/o"});
  ASSERT_EQ(0, result.exitCode) << result.err;
  // The warnings come in name order, not in the order the files were made.
  EXPECT_EQ(std::vector<std::string>({
                kWarning + "a.b.c.zip has no DOS name and is listed as ABC~1.ZIP",
                kWarning + "longfilename.zip has no DOS name and is listed as LONGFI~1.ZIP",
            }),
            Lines(result.err));
  EXPECT_NE(std::string::npos, Listing().find("LONGFI~1.ZIP")) << Listing();
  // Left out by /x, an entry gets no warning.
  std::filesystem::remove(tree_.Path("AREA/longfilename.zip"));
  // Without a FILE_ID.DIZ this archive is dropped by /x, and its long name would otherwise earn a
  // warning. The described a.b.c.zip stays listed and keeps its own.
  auto bare = testing_support::MakeToolArchive(testing_support::ToolArchiveKind::Zip, {{"PAD.TXT", Padding()}});
  tree_.Write("AREA/undescribed-long.zip", bare.bytes);
  const ProcessResult leftOut = RunIn({"/o", "/x"});
  ASSERT_EQ(0, leftOut.exitCode) << leftOut.err;
  EXPECT_EQ(std::vector<std::string>({kWarning + "a.b.c.zip has no DOS name and is listed as ABC~1.ZIP"}),
            Lines(leftOut.err));
}

// stdout and stderr into one file (cron's ">log 2>&1"): each warning
// stands right after the "Processing --> " line of its entry, and the
// closing line after both, as when every line was written at once, with
// one extractor or several running ahead.
TEST_F(RunMessagesTest, OneFileForStdoutAndStderrKeepsTheirOrder) {
  Zip("AREA/AAA.ZIP", "First");
  Zip("AREA/b.c.zip", "Dots in the name");
  Zip("AREA/ZZZ.ZIP", "Last");
  const std::string expected =
      "Processing --> C:\\AREA\\AAA.ZIP\n"
      "Processing --> C:\\AREA\\BC~1.ZIP\n" +
      kWarning + "b.c.zip has no DOS name and is listed as BC~1.ZIP\n" +
      "Processing --> C:\\AREA\\ZZZ.ZIP\n"
      "LUMVEK: 3 entries written to C:\\AREA\\FILES.BBS, 0 archives without a description, 0 files not listed"
      " (not an archive, or under 80 bytes)";
  testing_support::ProcessOptions options;
  options.stderrIntoStdout = true;
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("LUMVEK_JOBS=") + jobs);
    const ProcessResult result = RunWith({"/o"}, options, {{"LUMVEK_JOBS", jobs}});
    ASSERT_EQ(0, result.exitCode) << result.out;
    // The closing line ends with the sandbox the host gave.
    EXPECT_EQ(expected, result.out.substr(0, expected.size()));
    EXPECT_EQ(result.out.find('\n', expected.size()), result.out.size() - 1) << result.out;
  }
}

// The four entries are ONE, TWO, BARE and GAME, with BARE the one lacking a description. README,
// FAKE and TINY are the three files not listed; the subdirectory is not counted.
TEST_F(RunMessagesTest, TheClosingLineCountsWhatWasLeftOut) {
  Zip("AREA/ONE.ZIP", "One");
  Zip("AREA/TWO.ZIP", "Two");
  auto bare = testing_support::MakeToolArchive(testing_support::ToolArchiveKind::Zip, {{"PAD.TXT", Padding()}});
  tree_.Write("AREA/BARE.ZIP", bare.bytes);
  MakeArj("AREA/GAME.ARJ", "An arj game");
  tree_.Write("AREA/README.TXT", "Not an archive, although it is long enough to be typed by its content.\r\n");
  tree_.Write("AREA/FAKE.ZIP", "Named like an archive but none.\r\n" + Padding());
  tree_.Write("AREA/TINY.ZIP", "PK\x03\x04");
  tree_.MakeDirectory("AREA/SUBDIR");
  ProcessResult result = RunIn({"/o"});
  ASSERT_EQ(0, result.exitCode) << result.err;
  const std::string head = "LUMVEK: 4 entries written to C:\\AREA\\FILES.BBS, 1 archive without a description, ";
  // The sandbox mode depends on the host, so it is asked for rather than written into the expected
  // text.
  const std::string mode = " (sandbox: " + testing_support::ModeOfRuns(LUMVEK_BINARY) + ")";
  EXPECT_EQ(head + "3 files not listed (not an archive, or under 80 bytes)" + mode + "\n",
            Lines(result.out).back() + "\n");

  // Without the ARJ extractor its archive is counted apart.
  const std::string own = CopyExtractors("EXT", {"PKUNZIP.EXE", "LHA.EXE", "ARC.EXE"});
  result = RunIn({"/o"}, {{"LUMVEK_EXTRACTORS", own}});
  ASSERT_EQ(0, result.exitCode) << result.err;
  EXPECT_EQ(
      "LUMVEK: 3 entries written to C:\\AREA\\FILES.BBS, 1 archive without a description, "
      "3 files not listed (not an archive, or under 80 bytes), 1 archive not listed (no extractor)" +
          mode,
      Lines(result.out).back());
}

// A file whose path passes the 79 characters of a DOS path is never typed;
// cut to 79 it names the archive listed before it (AB.ZIP after AB.ZI),
// whose type must not be taken for its own: it is a file not listed, not
// an archive without an extractor.
TEST_F(RunMessagesTest, AFileNeverTypedIsNotCountedUnderTheArchiveBeforeIt) {
  // 73 characters, so that AB.ZI is 79 long and AB.ZIP 80.
  const std::string deep = "AREA/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH.AB";
  ASSERT_EQ(deep.size() + 3, 73u);
  Zip(deep + "/AB.ZI", "Its path is 79 characters long");
  tree_.Write(deep + "/AB.ZIP", "Not an archive, although it is long enough to be typed by its content.\r\n");
  const std::string mode = " (sandbox: " + testing_support::ModeOfRuns(LUMVEK_BINARY) + ")";
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("LUMVEK_JOBS=") + jobs);
    const ProcessResult result = RunIn({"--report", tree_.Path("report.json"), "/o", "/f:C:\\OUT.BBS"},
                                       {{"LUMVEK_JOBS", jobs}}, tree_.Path(deep));
    ASSERT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ(
        "LUMVEK: 1 entry written to C:\\OUT.BBS, 0 archives without a description, "
        "1 file not listed (not an archive, or under 80 bytes)" +
            mode,
        Lines(result.out).back());
    EXPECT_NE(tree_.Read("OUT.BBS").find("Its path is 79 characters long"), std::string::npos);
    // Nor does the report give it the archive's type or host file.
    const nlohmann::json report = nlohmann::json::parse(tree_.Read("report.json"), nullptr, false);
    ASSERT_TRUE(report.is_object());
    const nlohmann::json& files = report["areas"][0]["files"];
    ASSERT_EQ(files.size(), 2u) << files;
    EXPECT_EQ(files[0]["hostName"], "AB.ZI") << files[0];
    EXPECT_EQ(files[0]["typeByContent"], "Zip") << files[0];
    EXPECT_EQ(files[1]["dosName"], "AB.ZIP") << files[1];
    EXPECT_TRUE(files[1]["hostName"].is_null()) << files[1];
    EXPECT_TRUE(files[1]["typeByContent"].is_null()) << files[1];
  }
}

// ---------------------------------------------------------------------------
// Words.

TEST_F(RunMessagesTest, HostPathsReadAsSwitchesAreNamed) {
  for (const std::string word : {"/opt/bbs/files", "/transfer/files", "/xfer/files"}) {
    SCOPED_TRACE(word);
    const ProcessResult result = RunIn({word});
    EXPECT_EQ(0, result.exitCode) << result.err;
    // The character after the slash decides the switch, so /opt/bbs/files acts as /o. Comparing
    // all of stderr also shows that nothing else was complained of.
    const char letter = word[1];
    EXPECT_EQ(kWarning + word + " is read as /" + letter + "; the rest of it is ignored\n", result.err);
  }
}

TEST_F(RunMessagesTest, AnUnknownOptionOfTwoDashesRefusesTheRun) {
  // The offending word stands last in each case, which is why back() picks it out. The first
  // element spells out its type so that the compiler can deduce the type of the whole list.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--vesion"}, {"/o", "--quiet"}, {"/t", "--help"}}) {
    SCOPED_TRACE(arguments.back());
    const ProcessResult result = RunIn(arguments);
    EXPECT_EQ(255, result.exitCode);
    const std::string& word = arguments.back();
    // A known word in the wrong place gets a different reason from an unknown one.
    const std::string why = word == "--help" ? " is taken only as the first word" : ": no such option";
    EXPECT_EQ("LUMVEK: " + word + why + "; lumvek --help shows the switches\n", result.err);
    EXPECT_EQ("", result.out);
    // The check holds in every round because no refused run creates the listing.
    EXPECT_FALSE(tree_.Exists("AREA/FILES.BBS"));
  }
}

// Each way a line reaches stderr: a problem at start, a refused command
// line, a fatal error of the run, a warning the run goes on after. The name
// begins every line, once.
TEST_F(RunMessagesTest, EveryStderrLineCarriesTheProgramsName) {
  tree_.MakeDirectory("AREA/DIR.BBS");
  const std::string missing = tree_.Path("NOFOLDER");
  struct Case {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    int exitCode;
    std::string first;  // how the first line begins
  } cases[] = {
      {{"/t"}, {{"LUMVEK_DRIVES", "C=relative"}}, 255, "LUMVEK: LUMVEK_DRIVES: "},
      {{"--jobs", "many"}, {}, 255, "LUMVEK: --jobs: \"many\" is not a number from 1 to 256"},
      {{"nowhere"}, {}, 255, "LUMVEK: nowhere names no existing directory; nothing is listed"},
      {{"/f:dir.bbs"}, {}, 255, "LUMVEK: Can NOT create Description file"},
      {{"--report", missing + "/report.json", "/t"}, {}, 0, kWarning + "the report cannot be written: "},
      {{"--web-part", missing + "/part.json", "/t"}, {}, 0, kWarning + "the web index cannot be written: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const ProcessResult result = RunIn(c.arguments, c.environment);
    EXPECT_EQ(c.exitCode, result.exitCode) << result.err;
    EXPECT_EQ(0u, result.err.find(c.first)) << result.err;
    for (const std::string& line : Lines(result.err)) {
      EXPECT_EQ(0u, line.find("LUMVEK: ")) << line;
      EXPECT_EQ(std::string::npos, line.find("LUMVEK: ", 1)) << line;
    }
  }
}

}  // namespace
