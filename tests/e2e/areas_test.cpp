// Many areas in one command through the real binary: each area's listing
// is the one its single-area command line gives, byte for byte, whatever
// the number of areas at once; one area's fatal error stops no other; a
// bad areas file stops the start and names its line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/archive_edit.h"
#include "support/archive_fixtures.h"
#include "support/json_schema_check.h"
#include "support/listing_checks.h"
#include "support/process_probe.h"
#include "support/test_tree.h"

namespace {

using testing_support::ArchiveMember;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::TempTree;
using testing_support::ToolArchiveKind;

// The description is the second member, behind 300 bytes of program, so it has to be found by its
// name and not by its place in the archive.
std::vector<ArchiveMember> Described(const std::string& text) {
  return {{"PROGRAM.EXE", std::string(300, 'p')}, {"FILE_ID.DIZ", text}};
}

// One area as the test knows it: where it lies, what the file says, and
// the words of the single-area run it must equal.
struct Area {
  std::string name;
  std::string hostDirectory;  // relative to the tree
  std::string listingHost;    // relative to the tree
  // The single-area run is started in this directory, which is why the area on D: holds CDROM here
  // although its listing lies below BBS.
  std::string startHost;      // relative to the tree: its drive's root
  // Holds the keys after the name and ends in a line break; AreasFile() puts the [[area]] heading
  // and the name in front and joins the fragments as they are.
  std::string toml;
  // Must ask for the same directory, mask, listing and switches as toml; if the two drift apart,
  // the byte comparison fails though the binary is right.
  std::vector<std::string> singleWords;
};

// Fixture with two host folders serving as drives C: and D:, and five areas on them. A test either
// runs the whole set through AreasFile() or writes a smaller areas file over the same archives.
class AreasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.MakeDirectory("BBS/FILES");
    tree_.MakeDirectory("CDROM");
    MakeAreas();
  }

  // Names the same two host folders as the drives line of AreasFile(), so that the single runs and
  // the areas run see the same drives.
  std::string Drives() const { return "C=" + tree_.Path("BBS") + ";D=" + tree_.Path("CDROM") + ":cdrom"; }

  // The clock is pinned so that runs made seconds apart cannot differ by the time of day, and
  // TMPDIR points at temp_, where a test can look for leftovers.
  std::map<std::string, std::string> Environment() const {
    return {{"LUMVEK_DRIVES", Drives()},
            {"LUMVEK_CLOCK", "1994-03-07 21:05:00"},
            {"TMPDIR", temp_.root()},
            {"PKTMP", ""},
            {"LUMVEK_JOBS", ""}};
  }

  // The file time is set after the write, which would otherwise leave the current time on the
  // file. With 1994-02-14 10:30:00 on each archive the file dates are the same from one test run
  // to the next.
  void Put(const std::string& relative, const std::string& bytes) {
    const std::string path = tree_.Write(relative, bytes);
    testing_support::SetHostFileTime(path, {1994, 2, 14, 10, 30, 0});
  }

  // A failed tool is reported with EXPECT because gtest's ASSERT macros return without a value and
  // so cannot stand in a function that returns a string. The bytes are returned even then, and the
  // test goes on, already marked as failed.
  std::string Tool(ToolArchiveKind kind, const std::vector<ArchiveMember>& members, const std::string& name) {
    const auto made = testing_support::MakeToolArchive(kind, members, {}, name);
    EXPECT_TRUE(made.ok) << made.error;
    return made.bytes;
  }

  // Five areas: every kind of archive among them, one whose listing
  // cannot be written, one with a mask, one on a CD-ROM drive listed on C:.
  void MakeAreas() {
    Put("BBS/FILES/ZIPS/EDITOR.ZIP",
        Tool(ToolArchiveKind::Zip, Described("EDITOR 2.1 - a text editor\r\n"), "EDITOR.ZIP"));
    Put("BBS/FILES/ZIPS/TERM.ARJ",
        Tool(ToolArchiveKind::Arj, Described("TERM - a terminal\r\nfor BBS callers\r\n"), "TERM.ARJ"));
    Put("BBS/FILES/ZIPS/SETUP.EXE",
        testing_support::WrapSelfExtractor(testing_support::SelfExtractorKind::Zip,
                                           Tool(ToolArchiveKind::Zip, Described("SETUP - installs it\r\n"), "IN.ZIP")));
    // The one archive of this area without a description; it accounts for the 1 under UNDESCRIBED
    // in the table the first test reads.
    Put("BBS/FILES/ZIPS/NODIZ.ZIP", Tool(ToolArchiveKind::Zip, {{"README.TXT", "no description here\n"}}, "NODIZ.ZIP"));
    areas_.push_back({"zips",
                      "BBS/FILES/ZIPS",
                      "BBS/FILES/ZIPS/FILES.BBS",
                      "BBS",
                      "directory = 'C:\\FILES\\ZIPS'\nswitches = [\"/o\", \"/t\"]\n",
                      {"/p:C:\\FILES\\ZIPS", "/f:C:\\FILES\\ZIPS\\FILES.BBS", "/o", "/t"}});

    Put("BBS/FILES/OLD/DOOR.LZH", testing_support::MakeLzhArchive(Described("DOOR - a BBS door game\r\n")));
    Put("BBS/FILES/OLD/ANSI.ARC", Tool(ToolArchiveKind::Arc, Described("ANSI screens\n"), "ANSI.ARC"));
    Put("BBS/FILES/OLD/UNPACK.EXE",
        testing_support::WrapSelfExtractor(testing_support::SelfExtractorKind::Lzh,
                                           testing_support::MakeLzhArchive(Described("UNPACK it yourself\r\n"))));
    Put("BBS/FILES/OLD/PACKED.EXE",
        testing_support::WrapSelfExtractor(testing_support::SelfExtractorKind::Arj,
                                           Tool(ToolArchiveKind::Arj, Described("PACKED - arj inside\r\n"), "P.ARJ")));
    Put("BBS/FILES/OLD/NOTES.TXT", "Just text.\r\n");
    // This area has no /o, so a run adds to a listing that is already there instead of replacing
    // it. That makes RemoveListings() necessary before each comparison.
    areas_.push_back({"old",
                      "BBS/FILES/OLD",
                      "BBS/FILES/OLD/FILES.BBS",
                      "BBS",
                      "directory = 'C:\\FILES\\OLD'\nswitches = [\"/1:40\", \"/s:s\"]\n",
                      {"/p:C:\\FILES\\OLD", "/f:C:\\FILES\\OLD\\FILES.BBS", "/1:40", "/s:s"}});

    Put("BBS/FILES/MIXED/GOOD.ZIP", Tool(ToolArchiveKind::Zip, Described("GOOD - taken by the mask\r\n"), "GOOD.ZIP"));
    Put("BBS/FILES/MIXED/SKIP.ARJ", Tool(ToolArchiveKind::Arj, Described("SKIP - not by the mask\r\n"), "SKIP.ARJ"));
    // The areas file gives the mask as a key of its own and in lower case, while the single run
    // has it in capitals as the last part of /p:. The listing lies beside the area's directory,
    // not in it.
    areas_.push_back({"masked",
                      "BBS/FILES/MIXED",
                      "BBS/FILES/MIXED.BBS",
                      "BBS",
                      "directory = 'C:\\FILES\\MIXED'\nmask = \"*.zip\"\nlisting = 'C:\\FILES\\MIXED.BBS'\n"
                      "switches = [\"/o\", \"/t\", \"/x\"]\n",
                      {"/p:C:\\FILES\\MIXED\\*.ZIP", "/f:C:\\FILES\\MIXED.BBS", "/o", "/t", "/x"}});

    // A listing without owner write permission: "Can NOT create
    // Description file", whoever runs it.
    Put("BBS/FILES/LOCKED/LOCKED.ZIP", Tool(ToolArchiveKind::Zip, Described("LOCKED\r\n"), "LOCKED.ZIP"));
    Put("BBS/FILES/LOCKED/FILES.BBS", "kept as it was\r\n");
    // Must follow the Put() above, which has to write the file first. Mode 0444 takes the write
    // permission from the owner too.
    chmod(tree_.Path("BBS/FILES/LOCKED/FILES.BBS").c_str(), 0444);
    areas_.push_back({"locked",
                      "BBS/FILES/LOCKED",
                      "BBS/FILES/LOCKED/FILES.BBS",
                      "BBS",
                      "directory = 'C:\\FILES\\LOCKED'\nswitches = [\"/o\"]\n",
                      {"/p:C:\\FILES\\LOCKED", "/f:C:\\FILES\\LOCKED\\FILES.BBS", "/o"}});

    Put("CDROM/PUB/DISK1.ZIP", Tool(ToolArchiveKind::Zip, Described("DISK1 of the CD\r\n"), "DISK1.ZIP"));
    Put("CDROM/PUB/DISK2.LZH", testing_support::MakeLzhArchive({{"INFO.DES", "DISK2, a .DES one\r\n"}}));
    Put("BBS/DEFAULT.TXT", "No description.\n");
    // The backslashes of /d: are doubled twice: four in the C++ source become two in the areas
    // file, and TOML reads those as one inside double quotes. The paths in single quotes are TOML
    // literals, which need one backslash in the file and so two here.
    areas_.push_back({"cd",
                      "CDROM/PUB",
                      "BBS/FILES/CDROM.BBS",
                      "CDROM",
                      "directory = 'D:\\PUB'\nlisting = 'C:\\FILES\\CDROM.BBS'\n"
                      "switches = [\"/o\", \"/t\", \"/d:C:\\\\DEFAULT.TXT\", \"/c:+\"]\n",
                      {"/p:D:\\PUB", "/f:C:\\FILES\\CDROM.BBS", "/o", "/t", "/d:C:\\DEFAULT.TXT", "/c:+"}});
  }

  // The drives line has to come before the first [[area]], because TOML counts a key that follows
  // such a heading as part of that area.
  std::string AreasFile() const {
    std::string text = "drives = { C = \"" + tree_.Path("BBS") + "\", D = \"" + tree_.Path("CDROM") + ":cdrom\" }\n";
    for (const Area& area : areas_) text += "\n[[area]]\nname = \"" + area.name + "\"\n" + area.toml;
    return text;
  }

  void RemoveListings() {
    for (const Area& area : areas_) {
      // The locked listing has to stay. Deleting a file needs write permission on its directory
      // and not on the file, so the removal would succeed, and the area would then find nothing in
      // its way and no longer fail.
      if (area.name != "locked") std::filesystem::remove(tree_.Path(area.listingHost));
    }
  }

  // What each area's single-area run writes, from its drive's root.
  std::map<std::string, std::string> SingleListings() {
    std::map<std::string, std::string> listings;
    for (const Area& area : areas_) {
      const ProcessResult result =
          RunProcess(LUMVEK_BINARY, area.singleWords, tree_.Path(area.startHost), Environment());
      // The locked area must fail in its single run as well, or its comparison would no longer be
      // about a listing that cannot be written.
      EXPECT_EQ(result.exitCode, area.name == "locked" ? 255 : 0) << area.name << ": " << result.err;
      // The listing of the areas run goes through the same masking before it is compared; masking
      // one side alone could make equal listings differ.
      listings[area.name] = testing_support::MaskFreeSpace(tree_.Read(area.listingHost));
    }
    return listings;
  }

  // Writes areas.toml anew for each call, in the root of the tree and outside both drives. Error
  // messages are matched against this path. The options follow the file on the command line.
  ProcessResult RunAreas(const std::vector<std::string>& options, const std::string& text) {
    const std::string file = tree_.Write("areas.toml", text);
    std::vector<std::string> arguments = {"--areas", file};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return RunProcess(LUMVEK_BINARY, arguments, tree_.root(), Environment());
  }

  TempTree tree_;
  // Kept apart from tree_ so that a test can demand that it is empty after the run, whatever lies
  // on the drives.
  TempTree temp_;
  std::vector<Area> areas_;
};

TEST_F(AreasTest, EachListingIsTheSingleRunsWithOneAndWithSeveralAtOnce) {
  const std::map<std::string, std::string> single = SingleListings();
  ASSERT_NE(single.at("zips").find("EDITOR 2.1"), std::string::npos);
  ASSERT_EQ(single.at("masked").find("SKIP"), std::string::npos);
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    RemoveListings();
    const ProcessResult result = RunAreas({"--jobs", jobs}, AreasFile());
    EXPECT_EQ(result.exitCode, 255) << result.err;
    for (const Area& area : areas_) {
      EXPECT_EQ(testing_support::MaskFreeSpace(tree_.Read(area.listingHost)), single.at(area.name)) << area.name;
    }
    EXPECT_EQ(tree_.Read("BBS/FILES/LOCKED/FILES.BBS"), "kept as it was\r\n");
    // The table: a heading and one line per area, in the file's order.
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = result.out.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(result.out.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 6u) << result.out;
    EXPECT_EQ(lines[0].rfind("AREA    ENTRIES  UNDESCRIBED  NOT LISTED  SECONDS  RESULT", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("zips          4            1           0", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("  ok"), std::string::npos);
    EXPECT_NE(lines[4].find("failed: Can NOT create Description file"), std::string::npos) << lines[4];
    for (int row : {1, 2, 3, 5}) EXPECT_TRUE(lines[row].ends_with("  ok")) << lines[row];
    EXPECT_NE(result.err.find("area locked: LUMVEK: Can NOT create Description file"), std::string::npos) << result.err;
  }
}

TEST_F(AreasTest, TheReportHoldsEveryAreaAndFollowsItsSchema) {
  const ProcessResult result = RunAreas({"--report", tree_.Path("report.json")}, AreasFile());
  ASSERT_EQ(result.exitCode, 255) << result.err;
  // With exceptions turned off, a broken report parses to a discarded value, which is no object,
  // so the next line ends the test with a plain failure.
  const nlohmann::json report = nlohmann::json::parse(tree_.Read("report.json"), nullptr, false);
  ASSERT_TRUE(report.is_object());
  const nlohmann::json schema =
      nlohmann::json::parse(testing_support::ReadHostFile(std::string(LUMVEK_SOURCE_DIR) + "/doc/report-schema.json"));
  testing_support::SchemaCheck check(schema);
  for (const std::string& problem : check.Problems(report)) ADD_FAILURE() << problem;
  ASSERT_EQ(report["areas"].size(), areas_.size());
  // The report must keep the order of the file, whichever area finishes first.
  for (std::size_t i = 0; i < areas_.size(); ++i) EXPECT_EQ(report["areas"][i]["name"], areas_[i].name);
  EXPECT_EQ(report["areas"][3]["exitCode"], 255);
  EXPECT_EQ(report["areas"][3]["fatalError"].get<std::string>().rfind("Can NOT create Description file", 0), 0u);
  EXPECT_EQ(report["areas"][0]["files"].size(), 5u);  // four archives and the listing
  // With the run over, even one with a failed area, nothing may be left in TMPDIR.
  EXPECT_TRUE(std::filesystem::is_empty(temp_.root()));
}

// What an area left out is one count wherever it is shown: the closing
// line of its single run, the report and the areas table. The listing
// itself, made before the scan, is none of them.
TEST_F(AreasTest, TheFilesNotListedAreCountedAsTheClosingLineCountsThem) {
  Put("BBS/FILES/COUNT/EDITOR.ZIP", Tool(ToolArchiveKind::Zip, Described("EDITOR 2.1\r\n"), "EDITOR.ZIP"));
  Put("BBS/FILES/COUNT/NOTES.TXT",
      "Just text, but long enough for the type test to read it all.\r\n" + std::string(80, 'x') + "\r\n");
  Put("BBS/FILES/COUNT/TINY.ZIP", "PK\x03\x04");
  Put("BBS/FILES/COUNT/TERM.ARJ", Tool(ToolArchiveKind::Arj, Described("TERM\r\n"), "TERM.ARJ"));
  Put("BBS/FILES/COUNT/FILES.BBS", "an old listing\r\n");
  // ARJ.EXE is not among these extractors: the ARJ archive is not listed.
  const std::string extractors = tree_.MakeDirectory("ONLYZIP");
  chmod(tree_
            .Write("ONLYZIP/PKUNZIP.EXE",
                   testing_support::ReadHostFile(std::string(LUMVEK_BUILD_DIR) + "/extractors/PKUNZIP.EXE"))
            .c_str(),
        0755);
  chmod(extractors.c_str(), 0755);
  std::map<std::string, std::string> environment = Environment();
  environment["LUMVEK_EXTRACTORS"] = extractors;

  const ProcessResult single =
      RunProcess(LUMVEK_BINARY,
                 {"--report", tree_.Path("single.json"), "/p:C:\\FILES\\COUNT", "/f:C:\\FILES\\COUNT\\FILES.BBS", "/o"},
                 tree_.Path("BBS"), environment);
  ASSERT_EQ(single.exitCode, 0) << single.err;
  EXPECT_NE(
      single.out.find("2 files not listed (not an archive, or under 80 bytes), 1 archive not listed (no extractor)"),
      std::string::npos)
      << single.out;
  const nlohmann::json report = nlohmann::json::parse(tree_.Read("single.json"), nullptr, false);
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["areas"][0]["notListed"], 3) << report["areas"][0].dump();

  const ProcessResult areas = RunProcess(LUMVEK_BINARY,
                                         {"--areas",
                                          tree_.Write("areas.toml", "drives = { C = \"" + tree_.Path("BBS") +
                                                                        "\" }\n[[area]]\nname = \"count\"\n"
                                                                        "directory = 'C:\\FILES\\COUNT'\n"
                                                                        "switches = [\"/o\"]\n"),
                                          "--report", tree_.Path("areas.json")},
                                         tree_.root(), environment);
  ASSERT_EQ(areas.exitCode, 0) << areas.err;
  const std::size_t row = areas.out.find("\ncount ");
  ASSERT_NE(row, std::string::npos) << areas.out;
  std::istringstream words(areas.out.substr(row + 1));
  std::string name, entries, undescribed, notListed;
  words >> name >> entries >> undescribed >> notListed;
  EXPECT_EQ(entries + " " + undescribed + " " + notListed, "1 0 3") << areas.out;
  const nlohmann::json many = nlohmann::json::parse(tree_.Read("areas.json"), nullptr, false);
  ASSERT_TRUE(many.is_object());
  EXPECT_EQ(many["areas"][0]["notListed"], 3) << many["areas"][0].dump();
}

struct BadFile {
  const char* what;
  std::string text;  // after the drives line
  int line;          // counted with the drives line as line 1
  // The message has to go on with this text directly after the file name and the line number.
  const char* says;
};

TEST_F(AreasTest, ABadFileStopsTheStartNamingItsLine) {
  const std::string area = "[[area]]\ndirectory = 'C:\\FILES\\ZIPS'\n";
  const std::vector<BadFile> cases = {
      {"unknown key", "colour = 1\n" + area, 2, "unknown key colour"},
      {"unknown area key", area + "dir = 'C:\\X'\n", 4, "unknown key dir in an area"},
      {"beyond ASCII after a key", area + "name\xc2\xac = \"x\"\n", 4,
       "a character beyond ASCII outside a quoted value"},
      {"beyond ASCII in a quoted key", area + "\"n\xc3\xa4me\" = \"x\"\n", 4,
       "a character beyond ASCII outside a quoted value"},
      {"a table named from a colon", "jobs = 2\n[[:area]]\n", 3, "a table whose name begins with neither a letter"},
      {"an area table named from a colon", area + "[ :x]\n", 4, "a table whose name begins with neither a letter"},
      {"unknown key with an escape", "\"a\\u001bb\" = 1\n" + area, 2, "unknown key a\\x1Bb"},
      {"area without directory", "[[area]]\nname = \"x\"\n", 2, "the area has no directory"},
      {"no area", "jobs = 2\n", 1, "the file names no [[area]]"},
      {"relative directory", "[[area]]\ndirectory = 'FILES\\ZIPS'\n", 3,
       "directory FILES\\ZIPS is not a full DOS path"},
      {"drive not named", "[[area]]\ndirectory = 'E:\\FILES'\n", 3, "drive E: of E:\\FILES is not in drives"},
      {"switch naming the area", area + "switches = [\"/o\",\n  \"/p:C:\\\\FILES\"]\n", 5,
       "switch /p:C:\\FILES is not one of the area's"},
      {"switch naming the listing", area + "switches = [\"/f:C:\\\\OTHER\\\\PWN.TXT\"]\n", 4,
       "switch /f:C:\\OTHER\\PWN.TXT is not one of the area's"},
      {"two switches, a blank between", area + "switches = [\"/o /p:C:\\\\OTHER\"]\n", 4,
       "switch \"/o /p:C:\\OTHER\" holds a blank or a control character"},
      {"a switch and the listing, a blank between", area + "switches = [\"/1:45 /f:C:\\\\OTHER\\\\PWN.TXT\"]\n", 4,
       "switch \"/1:45 /f:C:\\OTHER\\PWN.TXT\" holds a blank or a control character"},
      {"two switches, a tab between", area + "switches = [\"/o\\t/t\"]\n", 4,
       "switch \"/o\\x09/t\" holds a blank or a control character"},
      {"a switch and the listing in one word", area + "switches = [\"/1:45/f:C:\\\\PWN.TXT\"]\n", 4,
       "switch /1:45/f:C:\\PWN.TXT is more than one switch"},
      {"a switch and more", area + "switches = [\"/ox\"]\n", 4, "switch /ox is more than one switch"},
      {"escape in a name", area + "name = \"utils\\u001b[2J\"\n", 4,
       "name \"utils\\x1B[2J\" holds a control character"},
      {"line end in a name", area + "name = \"a\\nb\"\n", 4, "name \"a\\x0Ab\" holds a control character"},
      {"C1 control in a directory", "[[area]]\ndirectory = \"C:\\\\FILES\\u009b\"\n", 3,
       "directory \"C:\\FILES\\xC2\\x9B\" holds a control character"},
      {"blank in a directory", "[[area]]\ndirectory = 'C:\\FILES C:\\OTHER'\n", 3,
       "directory \"C:\\FILES C:\\OTHER\" holds a blank"},
      {"blank in a listing", area + "listing = 'C:\\A.BBS /o'\n", 4, "listing \"C:\\A.BBS /O\" holds a blank"},
      {"control in a listing", area + "listing = \"C:\\\\A\\u007f.BBS\"\n", 4,
       "listing \"C:\\A\\x7F.BBS\" holds a control character"},
      {"switch showing help", area + "switches = [\"/?\"]\n", 4, "switch /? would show the help screen"},
      {"unknown setting", area + "settings = { LUMVEK_COLOUR = 1 }\n", 4, "unknown setting LUMVEK_COLOUR"},
      {"wrong kind of value", area + "switches = \"/o\"\n", 4, "switches must be a list of texts"},
      {"/o on a later area of one listing", area + "name = \"a\"\n" + area + "name = \"b\"\nswitches = [\"/o\"]\n", 5,
       "area \"b\" has /o but shares its listing with area \"a\" (line 2)"},
      {"two areas of one name", area + "name = \"a\"\n[[area]]\ndirectory = 'C:\\FILES\\OLD'\nname = \"a\"\n", 5,
       "a second area named \"a\""},
      {"command line too long",
       area + "switches = [\"/c:" + std::string(60, 'x') + "\", \"/s:" + std::string(60, 'y') + "\"]\n", 2,
       "the area's command line passes the 126 characters"},
      {"not TOML", area + "switches = [\"/o\"\n", 4, ""},
      {"unknown watch key", "[watch]\nquiet = 1\n" + area, 3, "unknown key quiet in watch"},
      {"watch time out of range", "[watch]\nsettle_seconds = 0\n" + area, 3,
       "settle_seconds must be a number of seconds from 0.1 to 3600"},
      {"watch time no number", "[watch]\nlongest_seconds = \"30\"\n" + area, 3,
       "longest_seconds must be a number of seconds"},
      {"longest wait below the settle time", "[watch]\nsettle_seconds = 10\nlongest_seconds = 5.5\n" + area, 2,
       "longest_seconds is below settle_seconds"},
      // The parser meets the next table first; the array opened earlier.
      {"array left open", area + "switches = [\"/o\", # the ] is missing\n  \"/t\"\n\n" + area, 4,
       "the array begun here is not closed (line 7: expected comma or closing ']', saw '[')"},
      // Each value a run would refuse at its start, refused now.
      {"seconds not a number", area + "settings = { LUMVEK_EXTRACT_SECONDS = \"abc\" }\n", 4,
       "LUMVEK_EXTRACT_SECONDS: \"abc\" is not a number from 1 to 86400"},
      {"file cap of nothing", "[settings]\nLUMVEK_EXTRACT_BYTES = 0\n" + area, 3,
       "LUMVEK_EXTRACT_BYTES: \"0\" is not a number from 1 to 1099511627776"},
      {"too many processes", area + "settings = { LUMVEK_EXTRACT_PROCESSES = 5000 }\n", 4,
       "LUMVEK_EXTRACT_PROCESSES: \"5000\" is not a number from 1 to 4096"},
      {"too many extractors at once", area + "settings = { LUMVEK_JOBS = 99 }\n", 4,
       "LUMVEK_JOBS: \"99\" is not a number from 1 to 64"},
      {"negative lock wait", "[settings]\nLUMVEK_LOCK_SECONDS = -1\n" + area, 3,
       "LUMVEK_LOCK_SECONDS: \"-1\" is not a number of seconds from 0 to 86400"},
      {"heap with a unit", area + "settings = { LUMVEK_HEAP = \"4M\" }\n", 4,
       "LUMVEK_HEAP: \"4M\" is not a number of bytes"},
      {"heap too large", area + "settings = { LUMVEK_HEAP = 2147483648 }\n", 4,
       "LUMVEK_HEAP: 2147483648 bytes is more than the most, 1073741824"},
      {"unknown sandbox mode", area + "settings = { LUMVEK_SANDBOX = \"strict\" }\n", 4,
       "LUMVEK_SANDBOX: \"strict\" is neither require nor fallback"},
      {"relative store folder", "[settings]\nLUMVEK_CACHE = \"cache\"\n" + area, 3,
       "LUMVEK_CACHE: \"cache\" is neither an absolute folder nor off"},
      {"optional not a flag", area + "optional = \"yes\"\n", 4, "optional must be true or false"},
      {"download links a browser would run", area + "url = \"javascript:alert(1)//\"\n", 4,
       "url must be a text that begins with http://, https:// or /"},
      {"download links with a blank", area + "url = \"https://bbs.example/my files\"\n", 4,
       "url must be a text that begins with http://, https:// or /"},
      {"relative web folder", "web = \"site\"\n" + area, 2, "web must be the full host path of a folder"},
  };
  const std::string drives = "drives = { C = \"" + tree_.Path("BBS") + "\" }\n";
  for (const BadFile& bad : cases) {
    SCOPED_TRACE(bad.what);
    const ProcessResult result = RunAreas({}, drives + bad.text);
    EXPECT_EQ(result.exitCode, 255);
    const std::string where = tree_.Path("areas.toml") + ":" + std::to_string(bad.line) + ": ";
    EXPECT_NE(result.err.find("LUMVEK: " + where + bad.says), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.find_first_of("\x1b\x7f"), std::string::npos) << "a control character printed raw";
    EXPECT_FALSE(tree_.Exists("BBS/FILES/ZIPS/FILES.BBS"));
  }
  // A drive whose directory is missing (an example copied unedited) names
  // the drives line and the file to edit.
  const ProcessResult missing = RunAreas({}, "drives = { C = \"" + tree_.Path("NOWHERE") + "\" }\n" + area);
  EXPECT_EQ(missing.exitCode, 255);
  EXPECT_NE(missing.err.find("areas.toml:1: "), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find(": edit " + tree_.Path("areas.toml") + " "), std::string::npos) << missing.err;
  // So does a file that cannot be read: a misspelt name fails, visibly.
  const ProcessResult unread =
      RunProcess(LUMVEK_BINARY, {"--areas", tree_.Path("bss.toml")}, tree_.root(), Environment());
  EXPECT_EQ(unread.exitCode, 255);
  EXPECT_EQ(unread.out, "");
  EXPECT_NE(unread.err.find("LUMVEK: cannot read the areas file " + tree_.Path("bss.toml") + ": "), std::string::npos)
      << unread.err;
}

// Areas sharing a listing must not race for it: the later ones start only
// once the earlier ones are done. The test holds the listing's lock until
// the first area says it waits for it; a later area started meanwhile
// would say so too.
TEST_F(AreasTest, AreasSharingAListingRunOneAfterTheOtherInTheFilesOrder) {
  std::string text = "drives = { C = \"" + tree_.Path("BBS") + "\" }\n";
  for (const char* directory : {"ZIPS", "OLD", "MIXED"}) {
    text += std::string("[[area]]\nname = \"") + directory + "\"\ndirectory = 'C:\\FILES\\" + directory +
            "'\nlisting = 'C:\\ALL.BBS'\n";
  }
  const std::string file = tree_.Write("areas.toml", text);
  const int held = open(tree_.Write("BBS/ALL.BBS", "").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  testing_support::ProcessOptions options;
  bool waited = false;
  options.whileRunning = [&](int pid, const std::string& outPath) {
    for (int i = 0; i < 3000 && !waited; ++i) {
      waited = testing_support::ReadHostFile(testing_support::StandardErrorPath(outPath))
                   .find("area ZIPS: LUMVEK: Waiting for another run") != std::string::npos;
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) break;
      if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Time for areas started too early to meet the lock as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close(held);
  };
  const ProcessResult result =
      RunProcess(LUMVEK_BINARY, {"--areas", file, "--jobs", "3"}, tree_.root(), Environment(), options);
  ASSERT_TRUE(waited) << result.out;
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out.find("Waiting"), std::string::npos) << "stdout holds the table alone: " << result.out;
  EXPECT_EQ(result.err.find("area OLD: LUMVEK: Waiting"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("area MIXED: LUMVEK: Waiting"), std::string::npos) << result.err;
  std::string expected;
  for (const char* directory : {"ZIPS", "OLD", "MIXED"}) {
    std::filesystem::remove(tree_.Path("BBS/ONE.BBS"));
    RunProcess(LUMVEK_BINARY, {std::string("/p:C:\\FILES\\") + directory, "/f:C:\\ONE.BBS"}, tree_.Path("BBS"),
               Environment());
    expected += tree_.Read("BBS/ONE.BBS");
  }
  EXPECT_EQ(tree_.Read("BBS/ALL.BBS"), expected);
}

// An area whose run cannot start fails alone: a missing directory (a
// single run would warn and list its start directory into FILES.BBS
// there) and a run that finds no extractor.
TEST_F(AreasTest, AnAreaThatCannotStartFailsAloneAndWritesNothingElsewhere) {
  const ProcessResult result = RunAreas({"--report", tree_.Path("report.json")},
                                        "drives = { C = \"" + tree_.Path("BBS") +
                                            "\" }\n[[area]]\nname = \"gone\"\ndirectory = 'C:\\FILES\\GONE'\n"
                                            "[[area]]\nname = \"noextractor\"\ndirectory = 'C:\\FILES\\OLD'\n"
                                            "settings = { LUMVEK_EXTRACTORS = \"" +
                                            tree_.Path("NONE") +
                                            "\" }\n"
                                            "[[area]]\nname = \"zips\"\ndirectory = 'C:\\FILES\\ZIPS'\n");
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_NE(result.out.find("failed: C:\\FILES\\GONE is not an existing directory"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("failed: no extractor can run"), std::string::npos) << result.out;
  EXPECT_FALSE(tree_.Exists("BBS/FILES.BBS"));
  EXPECT_FALSE(tree_.Exists("BBS/FILES/OLD/FILES.BBS"));
  EXPECT_TRUE(tree_.Exists("BBS/FILES/ZIPS/FILES.BBS"));
  const nlohmann::json report = nlohmann::json::parse(tree_.Read("report.json"), nullptr, false);
  testing_support::SchemaCheck check(
      nlohmann::json::parse(testing_support::ReadHostFile(std::string(LUMVEK_SOURCE_DIR) + "/doc/report-schema.json")));
  for (const std::string& problem : check.Problems(report)) ADD_FAILURE() << problem;
  EXPECT_EQ(report["areas"][1]["exitCode"], 255);
  EXPECT_EQ(report["areas"][2]["exitCode"], 0);
}

// An area whose extractor sleeps for half a minute ("slow", C:\FILES\SLOW),
// as the areas file names it; `sleeper` is the sleep's command line.
std::string SlowArea(TempTree& tree, const std::string& sleeper) {
  tree.MakeDirectory("EXTRACT");
  const std::string tool = tree.Write("TOOLS/sleeper", "#!/bin/sh\nexec " + sleeper + "\n");
  chmod(tool.c_str(), 0755);
  chmod(tree.Path("TOOLS").c_str(), 0755);
  const std::string arc = tree.Write(
      "EXTRACT/ARC.EXE", "#!/bin/false LUMVEK extractor file\ntool " + tool + "\narguments {archive} {patterns}\n");
  chmod(arc.c_str(), 0755);
  std::string pad;
  for (int i = 0; i < 400; ++i) pad += static_cast<char>('!' + (i * 37 + i / 7) % 90);
  const auto made = testing_support::MakeToolArchive(ToolArchiveKind::Arc, {{"PAD.TXT", pad}}, {}, "SLOW.ARC");
  EXPECT_TRUE(made.ok) << made.error;
  testing_support::SetHostFileTime(tree.Write("BBS/FILES/SLOW/SLOW.ARC", made.bytes), {1994, 2, 14, 10, 30, 0});
  return "[[area]]\nname = \"slow\"\ndirectory = 'C:\\FILES\\SLOW'\nsettings = { LUMVEK_EXTRACTORS = \"" +
         tree.Path("EXTRACT") + "\" }\n";
}

// A stop signal to the areas run reaches the area running (its extractor
// would sleep for half a minute) and starts no other.
TEST_F(AreasTest, AStopSignalEndsTheRunningAreasAndStartsNoOther) {
  const std::string file =
      tree_.Write("areas.toml", "drives = { C = \"" + tree_.Path("BBS") + "\" }\n" + SlowArea(tree_, "sleep 30") +
                                    "[[area]]\nname = \"later\"\ndirectory = 'C:\\FILES\\ZIPS'\n");
  testing_support::ProcessOptions options;
  bool started = false;
  options.whileRunning = [&](int pid, const std::string&) {
    for (int i = 0; i < 3000 && !started; ++i) {
      started = tree_.Exists("BBS/FILES/SLOW/FILES.BBS");
      if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGTERM);
  };
  const ProcessResult result =
      RunProcess(LUMVEK_BINARY, {"--areas", file, "--jobs", "1"}, tree_.root(), Environment(), options);
  ASSERT_TRUE(started);
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_NE(result.out.find("failed: interrupted"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("later        -            -           -        -  not started"), std::string::npos)
      << result.out;
  EXPECT_FALSE(tree_.Exists("BBS/FILES/ZIPS/FILES.BBS"));
  EXPECT_TRUE(std::filesystem::is_empty(temp_.root()));
}

// The parent of a process, as /proc shows it; 0 when it is gone.
pid_t ParentOf(pid_t pid) {
  const std::string stat = testing_support::ReadHostFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t end = stat.rfind(')');
  if (end == std::string::npos) return 0;
  return static_cast<pid_t>(std::atoi(stat.c_str() + end + 4));
}

// An area process killed from outside (the OOM killer, a sysop's kill -9)
// did not end well, whatever it wrote before: its row fails, the others
// go on, and the run's exit code says so.
TEST_F(AreasTest, AnAreaKilledBySignalFailsAndTheRunExits255) {
  const std::string sleeper = "sleep 30." + std::to_string(getpid());
  const std::string file =
      tree_.Write("areas.toml", "drives = { C = \"" + tree_.Path("BBS") + "\" }\n" + SlowArea(tree_, sleeper) +
                                    "[[area]]\nname = \"zips\"\ndirectory = 'C:\\FILES\\ZIPS'\n");
  testing_support::ProcessOptions options;
  pid_t area = 0;
  options.whileRunning = [&](int pid, const std::string&) {
    if (testing_support::AwaitDescendant(pid, sleeper) == 0) return;
    for (pid_t candidate : testing_support::DescendantsRunning(pid, "/p:C:\\FILES\\SLOW")) {
      if (ParentOf(candidate) == pid) area = candidate;
    }
    if (area != 0) kill(area, SIGKILL);
  };
  const ProcessResult result =
      RunProcess(LUMVEK_BINARY, {"--areas", file, "--jobs", "2"}, tree_.root(), Environment(), options);
  for (pid_t left : testing_support::ProcessesRunning(sleeper)) kill(left, SIGKILL);
  ASSERT_NE(area, 0) << "the slow area's process was not found: " << result.err;
  EXPECT_EQ(result.exitCode, 255) << result.out;
  EXPECT_NE(result.out.find("\nslow        -            -           -"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("  failed: ended by signal 9\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\nzips        4            1           0"), std::string::npos) << result.out;
  EXPECT_TRUE(tree_.Exists("BBS/FILES/ZIPS/FILES.BBS"));
}

}  // namespace
