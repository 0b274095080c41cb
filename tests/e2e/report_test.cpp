// The report of a single-area run through the real binary: it follows its
// documented schema, and each description check is set on the archive
// made to trip it and on no other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/archive_edit.h"
#include "support/archive_fixtures.h"
#include "support/json_schema_check.h"
#include "support/test_tree.h"

namespace {

using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::TempTree;

struct Tripping {
  const char* name;
  std::optional<std::string> description;  // none: no FILE_ID.DIZ at all
  std::set<std::string> checks;
};

// The lines are numbered and end in CR LF, which makes sizes easy to work out: Lines(2000) is 72 +
// 810 + 9000 + 11011 = 20893 bytes, far over the 4096 that Run sets as the extraction cap.
std::string Lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "Line " + std::to_string(i) + "\r\n";
  return text;
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    area_ = tree_.MakeDirectory("AREA");
    // The bundled extractors, with ARC.EXE running a tool that never ends.
    tree_.MakeDirectory("EXTRACT");
    // Only the contents are copied from the build folder, so the mode is set by hand on each copy.
    for (const char* name : {"PKUNZIP.EXE", "ARJ.EXE", "LHA.EXE"}) {
      const std::string path =
          tree_.Write(std::string("EXTRACT/") + name,
                      testing_support::ReadHostFile(std::string(LUMVEK_BUILD_DIR) + "/extractors/" + name));
      chmod(path.c_str(), 0755);
    }
    // With exec the shell becomes the sleep itself, so a kill sent to the tool's process ends the
    // sleep too and leaves no grandchild behind. Its 30 seconds are far beyond the one second Run
    // allows an extractor.
    const std::string sleeper = tree_.Write("TOOLS/sleeper", "#!/bin/sh\nexec sleep 30\n");
    chmod(sleeper.c_str(), 0755);
    chmod(tree_.Path("TOOLS").c_str(), 0755);
    // The sleeper ignores the archive and patterns passed to it, so nothing is ever extracted from
    // an ARC file here, whatever it holds.
    const std::string arc = tree_.Write("EXTRACT/ARC.EXE", "#!/bin/false LUMVEK extractor file\ntool " + sleeper +
                                                               "\narguments {archive} {patterns}\n");
    chmod(arc.c_str(), 0755);
  }

  // For runs that must succeed. A value-returning helper can't use ASSERT, so a wrong exit code is
  // recorded and the report is parsed all the same. Exceptions are off in the parse: a missing or
  // broken report gives a discarded value, for which is_object() is false. The cache is off by
  // default, so a test that runs several times extracts afresh each time.
  nlohmann::json Run(const std::vector<std::string>& switches, const std::string& cache = "off") {
    std::vector<std::string> arguments = {"--report", tree_.Path("report.json")};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    const ProcessResult result = RunProcess(LUMVEK_BINARY, arguments, area_,
                                            {{"LUMVEK_DRIVES", "C=" + tree_.root()},
                                             {"LUMVEK_CLOCK", "1994-03-07 21:05:00"},
                                             {"TMPDIR", temp_.root()},
                                             {"PKTMP", ""},
                                             {"LUMVEK_CACHE", cache},
                                             {"LUMVEK_EXTRACTORS", tree_.Path("EXTRACT")},
                                             {"LUMVEK_EXTRACT_SECONDS", "1"},
                                             {"LUMVEK_EXTRACT_BYTES", "4096"}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return nlohmann::json::parse(tree_.Read("report.json"), nullptr, false);
  }

  // Looks at the first area only, which is enough for single-area runs. The entries are copied
  // into the map, so they outlive the report, and callers may pass in a temporary.
  std::map<std::string, nlohmann::json> FilesByName(const nlohmann::json& report) {
    std::map<std::string, nlohmann::json> files;
    for (const auto& file : report["areas"][0]["files"]) files[file["dosName"]] = file;
    return files;
  }

  // Holds the area, the extractors, the tools and the report. The report sits beside AREA, not in
  // it, so it never becomes one of the files being listed.
  TempTree tree_;
  TempTree temp_;
  std::string area_;
};

TEST_F(ReportTest, EachCheckIsSetOnTheArchiveMadeToTripIt) {
  const std::vector<Tripping> archives = {
      {"GOOD.ZIP", "GOOD 1.0 - keeps to the convention\r\nten lines, 45 columns\r\n", {}},
      {"NODIZ.ZIP", std::nullopt, {"noDescription"}},
      {"EMPTY.ZIP", "", {"emptyDescription"}},
      {"BLANKS.ZIP", "   \r\n\r\n \r\n", {"emptyDescription", "emptyFirstLine"}},
      {"LONG.ZIP", Lines(11), {"moreThan10Lines"}},
      {"TEN.ZIP", Lines(10), {}},
      {"TENPAD.ZIP", Lines(10) + "\r\n   \r\n\r\n", {}},
      {"WIDE.ZIP", std::string(46, 'w') + "\r\n", {"lineLongerThan45"}},
      {"EDGE.ZIP", std::string(45, 'e') + "\r\n", {}},
      {"EDGEPAD.ZIP", std::string(45, 'e') + "    \r\n", {}},
      {"BLANK.ZIP", "   \r\nThe text starts on line two\r\n", {"emptyFirstLine"}},
      {"ANSI.ZIP", "\x1B[1;33mYELLOW\x1B[0m - bright\r\n", {"controlCharacters"}},
      {"TAB.ZIP", "Columns\tshifted\r\n", {"controlCharacters"}},
      {"EOF.ZIP", "Ends with a DOS end-of-file mark\r\n\x1A", {}},
      {"BIG.ZIP", Lines(2000), {"cutAtSizeCap", "extractorFailed"}},
  };
  for (const Tripping& archive : archives) {
    std::vector<testing_support::ZipMember> members = {{"PROGRAM.EXE", std::string(64, 'p')}};
    if (archive.description) members.push_back({"FILE_ID.DIZ", *archive.description});
    tree_.Write(std::string("AREA/") + archive.name, testing_support::StoredZip(members));
  }
  // Corrupt after its signature: unzip gives up with an error.
  tree_.Write("AREA/BROKEN.ZIP", "PK\x03\x04" + std::string(200, '\x55'));
  // Past the 80 bytes the type test reads, whatever arc packs it into.
  std::string pad;
  for (int i = 0; i < 400; ++i) pad += static_cast<char>('!' + (i * 37 + i / 7) % 90);
  const auto arc = testing_support::MakeToolArchive(
      testing_support::ToolArchiveKind::Arc, {{"FILE_ID.DIZ", "Never read\r\n"}, {"PAD.TXT", pad}}, {}, "SLOW.ARC");
  ASSERT_TRUE(arc.ok) << arc.error;
  tree_.Write("AREA/SLOW.ARC", arc.bytes);
  tree_.Write("AREA/README.TXT", "Not an archive.\r\n");

  const nlohmann::json report = Run({"/o"});
  ASSERT_TRUE(report.is_object());
  testing_support::SchemaCheck check(
      nlohmann::json::parse(testing_support::ReadHostFile(std::string(LUMVEK_SOURCE_DIR) + "/doc/report-schema.json")));
  for (const std::string& problem : check.Problems(report)) ADD_FAILURE() << problem;

  std::map<std::string, nlohmann::json> files = FilesByName(report);
  std::vector<Tripping> expected = archives;
  expected.push_back({"BROKEN.ZIP", std::nullopt, {"noDescription", "extractorFailed"}});
  expected.push_back({"SLOW.ARC", std::nullopt, {"noDescription", "extractorFailed"}});
  expected.push_back({"README.TXT", std::nullopt, {}});
  for (const Tripping& archive : expected) {
    SCOPED_TRACE(archive.name);
    ASSERT_EQ(files.count(archive.name), 1u);
    const nlohmann::json& file = files[archive.name];
    std::set<std::string> set;
    for (const auto& [name, value] : file["checks"].items()) {
      if (value == true) set.insert(name);
    }
    // How the cut copy reads is not the point of BIG.ZIP.
    if (std::string(archive.name) == "BIG.ZIP") set.erase("moreThan10Lines");
    EXPECT_EQ(set, archive.checks) << file.dump();
  }

  const nlohmann::json& good = files["GOOD.ZIP"];
  EXPECT_EQ(good["descriptionFile"], "FILE_ID.DIZ");
  EXPECT_EQ(good["lines"], 2);
  EXPECT_EQ(good["longestLine"], 34);
  EXPECT_EQ(good["entry"], "yes");
  EXPECT_EQ(good["typeByContent"], "Zip");
  EXPECT_EQ(good["tool"], "/usr/bin/unzip");
  EXPECT_EQ(good["cacheHit"], false);
  EXPECT_EQ(files["EOF.ZIP"]["lines"], 1);
  EXPECT_EQ(files["EMPTY.ZIP"]["entry"], "head only");
  // The facts stay as the listing reads the text; only the checks leave
  // the trailing blanks out.
  EXPECT_EQ(files["TENPAD.ZIP"]["lines"], 13);
  EXPECT_EQ(files["EDGEPAD.ZIP"]["longestLine"], 49);
  EXPECT_EQ(files["NODIZ.ZIP"]["entry"], "head only");
  EXPECT_EQ(files["NODIZ.ZIP"]["exitStatus"], 11);
  EXPECT_EQ(files["SLOW.ARC"]["timedOut"], true);
  EXPECT_EQ(files["SLOW.ARC"]["signal"], 9);
  EXPECT_EQ(files["README.TXT"]["candidate"], false);
  EXPECT_EQ(files["README.TXT"]["entry"], "none");
  EXPECT_EQ(files["README.TXT"]["tool"], nullptr);
  const nlohmann::json& area = report["areas"][0];
  EXPECT_EQ(area["exitCode"], 0);
  EXPECT_EQ(area["fatalError"], nullptr);
  EXPECT_EQ(area["listing"], "C:\\AREA\\FILES.BBS");
}

// Each tool's exit status as that tool means it: arc counts the patterns
// that matched nothing (24 with the bundled file), arj gives 1 when no
// member matched; neither is a failure, but a cut or broken archive is.
TEST_F(ReportTest, ExtractorFailedReadsEachToolsStatusAsTheToolDefinesIt) {
  std::string pad;
  for (int i = 0; i < 400; ++i) pad += static_cast<char>('!' + (i * 37 + i / 7) % 90);
  const auto make = [&](testing_support::ToolArchiveKind kind,
                        const std::vector<testing_support::ArchiveMember>& members, const std::string& name) {
    const auto made = testing_support::MakeToolArchive(kind, members, {}, name);
    EXPECT_TRUE(made.ok) << made.error;
    return made.bytes;
  };
  using testing_support::ToolArchiveKind;
  tree_.Write("AREA/DESC.ARC",
              make(ToolArchiveKind::Arc, {{"FILE_ID.DIZ", "Described\r\n"}, {"PAD.TXT", pad}}, "D.ARC"));
  tree_.Write("AREA/NODESC.ARC", make(ToolArchiveKind::Arc, {{"README.TXT", pad}}, "N.ARC"));
  // Cut inside its description: what comes out fails its check.
  tree_.Write("AREA/CUT.ARC", make(ToolArchiveKind::Arc, {{"FILE_ID.DIZ", pad}}, "C.ARC").substr(0, 150));
  // The description first, then a header of a packing method arc does not
  // know: arc gives up on the archive.
  std::string broken = make(ToolArchiveKind::Arc, {{"FILE_ID.DIZ", "Described\r\n"}, {"PAD.TXT", pad}}, "B.ARC");
  ASSERT_EQ(broken.substr(2, 11), "FILE_ID.DIZ");
  const std::size_t second =
      29 + static_cast<unsigned char>(broken[15]) + (static_cast<unsigned char>(broken[16]) << 8);
  ASSERT_LT(second + 1, broken.size());
  ASSERT_EQ(broken[second], '\x1A');
  broken[second + 1] = '\x7F';
  tree_.Write("AREA/BROKEN.ARC", broken);
  tree_.Write("AREA/DESC.ARJ",
              make(ToolArchiveKind::Arj, {{"FILE_ID.DIZ", "Described\r\n"}, {"PAD.TXT", pad}}, "D.ARJ"));
  const std::string nodesc = make(ToolArchiveKind::Arj, {{"README.TXT", pad}, {"PROGRAM.EXE", pad}}, "N.ARJ");
  tree_.Write("AREA/NODESC.ARJ", nodesc);
  tree_.Write("AREA/CUT.ARJ", nodesc.substr(0, nodesc.size() - 200));

  struct Case {
    const char* tool;  // the ARC.EXE's tool
    const char* name;
    int exitStatus;
    bool described;
    bool failed;
  };
  const Case cases[] = {
      {"arc", "DESC.ARC", 23, true, false},       {"arc", "NODESC.ARC", 24, false, false},
      {"arc", "CUT.ARC", 24, true, true},         {"arc", "BROKEN.ARC", 1, true, true},
      {"arc", "DESC.ARJ", 0, true, false},        {"arc", "NODESC.ARJ", 1, false, false},
      {"arc", "CUT.ARJ", 2, false, true},         {"nomarch", "DESC.ARC", 0, true, false},
      {"nomarch", "NODESC.ARC", 0, false, false}, {"nomarch", "CUT.ARC", 1, false, true},
  };
  const std::string bundled = testing_support::ReadHostFile(std::string(LUMVEK_BUILD_DIR) + "/extractors/ARC.EXE");
  for (const char* tool : {"arc", "nomarch"}) {
    SCOPED_TRACE(tool);
    const std::string file = std::string(tool) == "arc"
                                 ? bundled
                                 : "#!/bin/false LUMVEK extractor file\ntool nomarch\narguments {archive} {patterns}\n"
                                   "patterns lower-case\n";
    chmod(tree_.Write("EXTRACT/ARC.EXE", file).c_str(), 0755);
    std::map<std::string, nlohmann::json> files = FilesByName(Run({"/o"}));
    for (const Case& c : cases) {
      if (std::string(c.tool) != tool) continue;
      SCOPED_TRACE(c.name);
      const nlohmann::json& file = files[c.name];
      EXPECT_EQ(file["exitStatus"], c.exitStatus) << file.dump();
      EXPECT_EQ(file["checks"]["noDescription"], !c.described) << file.dump();
      EXPECT_EQ(file["checks"]["extractorFailed"], c.failed) << file.dump();
    }
  }
}

TEST_F(ReportTest, AResultFromTheStoreIsMarkedAndHasNoChild) {
  tree_.Write("AREA/DESC.ZIP", testing_support::StoredZip({{"FILE_ID.DIZ", "Described\r\n"}}));
  tree_.Write("AREA/NODIZ.ZIP", testing_support::StoredZip({{"PROGRAM.EXE", std::string(64, 'p')}}));
  // Old enough that the store trusts them on the next run.
  for (const char* name : {"AREA/DESC.ZIP", "AREA/NODIZ.ZIP"}) {
    // Access and modification time, both in 2001.
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, tree_.Path(name).c_str(), times, 0);
  }
  const std::string cache = temp_.MakeDirectory("CACHE");
  // A store folder that others can write to is not used, so the mode must not depend on the umask.
  chmod(cache.c_str(), 0700);

  std::map<std::string, nlohmann::json> cold = FilesByName(Run({"/o"}, cache));
  std::map<std::string, nlohmann::json> warm = FilesByName(Run({"/o"}, cache));
  for (const char* name : {"DESC.ZIP", "NODIZ.ZIP"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(cold[name]["cacheHit"], false);
    // Which sandbox is used depends on the host, so any of the three names will do; a warm result
    // has none, as no child ran.
    EXPECT_TRUE(cold[name]["sandbox"] == "namespaces" || cold[name]["sandbox"] == "fallback" ||
                cold[name]["sandbox"] == "fallback without Landlock")
        << cold[name].dump();
    EXPECT_EQ(warm[name]["cacheHit"], true) << warm[name].dump();
    EXPECT_EQ(warm[name]["tool"], nullptr);
    EXPECT_EQ(warm[name]["sandbox"], nullptr);
    for (const char* same : {"descriptionFile", "lines", "longestLine", "entry", "checks", "typeByContent"}) {
      EXPECT_EQ(warm[name][same], cold[name][same]) << same;
    }
  }
}

TEST_F(ReportTest, EntriesFollowTheSwitches) {
  tree_.Write("AREA/DESC.ZIP", testing_support::StoredZip({{"FILE_ID.DIZ", "Described\r\n"}}));
  tree_.Write("AREA/EMPTY.ZIP", testing_support::StoredZip({{"FILE_ID.DIZ", ""}}));
  tree_.Write("AREA/NONE.ZIP", testing_support::StoredZip({{"README.TXT", "x"}}));
  tree_.Write("DEFAULT.TXT", "Ask the uploader.\n");
  struct Case {
    std::vector<std::string> switches;
    const char* desc;
    const char* empty;
    const char* none;
  };
  // EMPTY.ZIP shows that an empty description still counts as one: /x drops only NONE.ZIP, /e
  // drops EMPTY.ZIP along with DESC.ZIP, and the default text of /d goes to NONE.ZIP alone.
  for (const Case& c : std::vector<Case>{{{"/o"}, "yes", "head only", "head only"},
                                         {{"/o", "/x"}, "yes", "head only", "none"},
                                         {{"/o", "/e"}, "none", "none", "head only"},
                                         {{"/o", "/d:C:\\DEFAULT.TXT"}, "yes", "head only", "yes"}}) {
    SCOPED_TRACE(c.switches.back());
    std::map<std::string, nlohmann::json> files = FilesByName(Run(c.switches));
    EXPECT_EQ(files["DESC.ZIP"]["entry"], c.desc);
    EXPECT_EQ(files["EMPTY.ZIP"]["entry"], c.empty);
    EXPECT_EQ(files["NONE.ZIP"]["entry"], c.none);
  }
}

TEST_F(ReportTest, AFatalStopLeavesTheFilesAfterItUnreached) {
  tree_.Write("AREA/A.ZIP", testing_support::StoredZip({{"FILE_ID.DIZ", "First\r\n"}}));
  tree_.Write("AREA/B.ZIP", testing_support::StoredZip({{"FILE_ID.DIZ", "Second\r\n"}}));
  // A default description that is a directory cannot be opened: the first
  // archive without one stops the run.
  tree_.Write("AREA/A0.ZIP", testing_support::StoredZip({{"README.TXT", "x"}}));
  tree_.Write("AREA/FILES.BBS", "kept\r\n");
  chmod(tree_.Path("AREA/FILES.BBS").c_str(), 0444);
  std::vector<std::string> arguments = {"--report", tree_.Path("report.json"), "/o"};
  // Started directly because Run expects exit code 0.
  const ProcessResult result =
      RunProcess(LUMVEK_BINARY, arguments, area_,
                 {{"LUMVEK_DRIVES", "C=" + tree_.root()}, {"TMPDIR", temp_.root()}, {"PKTMP", ""}});
  EXPECT_EQ(result.exitCode, 255);
  const nlohmann::json report = nlohmann::json::parse(tree_.Read("report.json"), nullptr, false);
  // Even a run that stops on a fatal error has to leave a complete, parsable report.
  ASSERT_TRUE(report.is_object());
  const nlohmann::json& area = report["areas"][0];
  EXPECT_EQ(area["exitCode"], 255);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // rest of the message free.
  EXPECT_EQ(area["fatalError"].get<std::string>().rfind("Can NOT create Description file", 0), 0u) << area;
  // The listing could not be opened, so the scan never ran.
  EXPECT_EQ(area["files"].size(), 0u);
}

}  // namespace
