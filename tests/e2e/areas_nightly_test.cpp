// An areas file night after night through the real binary: an optional
// area whose folder is absent is skipped, a listing shared by areas is
// rebuilt whole, warnings about the host come once a run and the alias
// warning once an archive, and a run by root leaves every listing its
// owner's.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/filtered_run.h"
#include "support/json_schema_check.h"
#include "support/listing_checks.h"
#include "support/test_tree.h"

namespace {

using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::TempTree;

class AreasNightlyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Zip("BBS/FILES/ZIPS/EDITOR.ZIP", "EDITOR 2.1 - a text editor\r\n");
    Zip("BBS/FILES/ZIPS/TERM.ZIP", "TERM - a terminal\r\n");
    Zip("BBS/FILES/OLD/DOOR.ZIP", "DOOR - a BBS door game\r\n");
    Zip("BBS/FILES/NEW/FRESH.ZIP", "FRESH - just uploaded\r\n");
    Zip("CDROM/PUB/DISK1.ZIP", "DISK1 of the CD\r\n");
  }

  void Zip(const std::string& relative, const std::string& description) {
    const auto made = testing_support::MakeToolArchive(
        testing_support::ToolArchiveKind::Zip, {{"FILE_ID.DIZ", description}, {"PAD.TXT", std::string(300, 'p')}});
    ASSERT_TRUE(made.ok) << made.error;
    const std::string path = tree_.Write(relative, made.bytes);
    testing_support::SetHostFileTime(path, {1994, 2, 14, 10, 30, 0});
  }

  std::map<std::string, std::string> Environment() const {
    return {{"LUMVEK_DRIVES", "C=" + tree_.Path("BBS")},
            {"LUMVEK_CLOCK", "1994-03-07 21:05:00"},
            {"TMPDIR", temp_.root()},
            {"PKTMP", ""},
            {"LUMVEK_CACHE", "off"}};
  }

  std::string Drives() const {
    return "drives = { C = \"" + tree_.Path("BBS") + "\", D = \"" + tree_.Path("CDROM") + ":cdrom\" }\n";
  }

  ProcessResult RunAreas(const std::string& text, std::vector<std::string> options = {}) {
    const std::string file = tree_.Write("areas.toml", text);
    options.insert(options.begin(), {"--areas", file});
    return RunProcess(LUMVEK_BINARY, options, tree_.root(), Environment());
  }

  // The listing the single-area command line writes alone, from drive C:'s root.
  std::string SingleListing(const std::vector<std::string>& words) {
    std::filesystem::remove(tree_.Path("BBS/ONE.BBS"));
    std::vector<std::string> arguments = words;
    arguments.push_back("/f:C:\\ONE.BBS");
    const ProcessResult result = RunProcess(LUMVEK_BINARY, arguments, tree_.Path("BBS"), Environment());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return testing_support::MaskFreeSpace(tree_.Read("BBS/ONE.BBS"));
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(text.substr(at, end - at));
    }
    return lines;
  }

  nlohmann::json Report(const std::string& relative) {
    const nlohmann::json report = nlohmann::json::parse(tree_.Read(relative), nullptr, false);
    testing_support::SchemaCheck check(nlohmann::json::parse(
        testing_support::ReadHostFile(std::string(LUMVEK_SOURCE_DIR) + "/doc/report-schema.json")));
    for (const std::string& problem : check.Problems(report)) ADD_FAILURE() << problem;
    return report;
  }

  TempTree tree_;
  TempTree temp_;
};

// The CD-ROM area may be absent: present, it runs as any other; absent, it
// is skipped and the run ends with 0; not marked so, its absence fails.
TEST_F(AreasNightlyTest, AnOptionalAreaWhoseFolderIsAbsentIsSkipped) {
  const std::string zips = "[[area]]\nname = \"zips\"\ndirectory = 'C:\\FILES\\ZIPS'\nswitches = [\"/o\"]\n";
  const std::string cd =
      "[[area]]\nname = \"cd\"\ndirectory = 'D:\\PUB'\nlisting = 'C:\\FILES\\CD.BBS'\n"
      "switches = [\"/o\"]\n";
  const ProcessResult mounted = RunAreas(Drives() + zips + cd + "optional = true\n");
  ASSERT_EQ(mounted.exitCode, 0) << mounted.err;
  const std::string listing = tree_.Read("BBS/FILES/CD.BBS");
  ASSERT_NE(listing.find("DISK1 of the CD"), std::string::npos) << listing;

  std::filesystem::remove_all(tree_.Path("CDROM/PUB"));
  struct Night {
    const char* what;
    std::string optional;
    int exitCode;
    std::string result;
  };
  for (const Night& night : std::vector<Night>{
           {"optional", "optional = true\n", 0, "skipped: D:\\PUB is not an existing directory"},
           {"not optional", "optional = false\n", 255, "failed: D:\\PUB is not an existing directory"},
       }) {
    SCOPED_TRACE(night.what);
    const ProcessResult result = RunAreas(Drives() + zips + cd + night.optional, {"--report", tree_.Path("r.json")});
    EXPECT_EQ(result.exitCode, night.exitCode) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_TRUE(lines[1].ends_with("  ok")) << lines[1];
    EXPECT_EQ(lines[2], "cd          -            -           -        -  " + night.result);
    EXPECT_EQ(tree_.Read("BBS/FILES/CD.BBS"), listing);
    const nlohmann::json area = Report("r.json")["areas"][1];
    EXPECT_EQ(area["exitCode"], nullptr);
    EXPECT_EQ(area.contains("skipped"), night.exitCode == 0) << area.dump();
    EXPECT_EQ(area["fatalError"].is_null(), night.exitCode == 0) << area.dump();
  }
  // Skipped, it says nothing on stderr: the night is as it should be.
  EXPECT_EQ(RunAreas(Drives() + zips + cd + "optional = true\n").err, "");
}

// Three areas list into one listing; the first has /o. Each night gives
// the same listing, the three single runs one after the other; until the
// last has written, and when one of them fails, the old listing stays.
TEST_F(AreasNightlyTest, AListingSharedByAreasIsRebuiltWhole) {
  std::string text = Drives();
  for (const char* directory : {"ZIPS", "OLD", "NEW"}) {
    text += std::string("[[area]]\nname = \"") + directory + "\"\ndirectory = 'C:\\FILES\\" + directory +
            "'\nlisting = 'C:\\ALL.BBS'\nswitches = [" + (directory == std::string("ZIPS") ? "\"/o\", " : "") +
            "\"/s:d\"]\n";
  }
  std::string expected;
  for (const char* directory : {"ZIPS", "OLD", "NEW"}) {
    expected += SingleListing({std::string("/p:C:\\FILES\\") + directory, "/o", "/s:d"});
  }
  tree_.Write("BBS/ALL.BBS", "last week's listing\r\n");
  chmod(tree_.Path("BBS/ALL.BBS").c_str(), 0640);
  for (int night = 1; night <= 2; ++night) {
    SCOPED_TRACE("night " + std::to_string(night));
    const ProcessResult result = RunAreas(text, {"--jobs", "3"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(testing_support::MaskFreeSpace(tree_.Read("BBS/ALL.BBS")), expected);
    struct stat info {};
    ASSERT_EQ(stat(tree_.Path("BBS/ALL.BBS").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_TRUE(std::filesystem::is_empty(temp_.root()));
  }
  // The middle area fails: the last one does not run, the listing stays.
  const std::string before = tree_.Read("BBS/ALL.BBS");
  std::filesystem::remove_all(tree_.Path("BBS/FILES/OLD"));
  const ProcessResult failed = RunAreas(text);
  EXPECT_EQ(failed.exitCode, 255);
  const std::vector<std::string> lines = Lines(failed.out);
  ASSERT_EQ(lines.size(), 4u) << failed.out;
  EXPECT_TRUE(lines[1].ends_with("  ok")) << lines[1];
  EXPECT_NE(lines[2].find("failed: C:\\FILES\\OLD is not an existing directory"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("failed: area \"OLD\" of its listing failed: C:\\ALL.BBS is left as it was"),
            std::string::npos)
      << lines[3];
  EXPECT_EQ(tree_.Read("BBS/ALL.BBS"), before);
  EXPECT_TRUE(std::filesystem::is_empty(temp_.root()));
}

// Every area meets the same host: a sandbox that cannot start (its root
// refused) and a store that cannot be used (a folder others may write).
// Each is said once for the run, not once per area.
TEST_F(AreasNightlyTest, WarningsAboutTheHostAreSaidOncePerRun) {
  const std::string store = tree_.MakeDirectory("STORE");
  chmod(store.c_str(), 0777);
  std::string text = Drives() + "[settings]\nLUMVEK_CACHE = \"" + store + "\"\n";
  for (const char* directory : {"ZIPS", "OLD", "NEW"}) {
    text += std::string("[[area]]\nname = \"") + directory + "\"\ndirectory = 'C:\\FILES\\" + directory + "'\n";
  }
  text += "[[area]]\nname = \"cd\"\ndirectory = 'D:\\PUB'\nlisting = 'C:\\FILES\\CD.BBS'\n";
  const std::vector<sock_filter> noRoot = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pivot_root, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  std::map<std::string, std::string> environment = Environment();
  environment["LUMVEK_SANDBOX"] = "";
  const ProcessResult result = testing_support::RunUnderFilter(
      LUMVEK_BINARY, {"--areas", tree_.Write("areas.toml", text), "--jobs", "2"}, tree_.root(), environment, noRoot);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<std::string> lines = Lines(result.err);
  ASSERT_EQ(lines.size(), 2u) << result.err;
  const std::vector<std::string> starts = {
      "LUMVEK: warning: the extractors' sandbox cannot start (",
      "LUMVEK: warning: the result store " + store + "/results.sqlite is not used"};
  for (const std::string& start : starts) {
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); }), 1)
        << start << "\n"
        << result.err;
  }
  EXPECT_NE(tree_.Read("BBS/FILES/CD.BBS").find("DISK1 of the CD"), std::string::npos);
}

// An upload whose host name has no DOS name is listed under an alias: the
// first night says so on stderr, the nights the store knows the archive
// do not; the report says it every night.
TEST_F(AreasNightlyTest, TheAliasWarningComesTheNightAnArchiveIsFirstListed) {
  Zip("BBS/FILES/ZIPS/longfilename.zip", "A long name\r\n");
  const std::string store = tree_.MakeDirectory("STORE");
  chmod(store.c_str(), 0700);
  const std::string text = Drives() + "[[area]]\nname = \"zips\"\ndirectory = 'C:\\FILES\\ZIPS'\n" +
                           "switches = [\"/o\"]\nsettings = { LUMVEK_CACHE = \"" + store + "\" }\n";
  const std::string warning =
      "area zips: LUMVEK: warning: longfilename.zip has no DOS name and is listed as LONGFI~1.ZIP";
  bool fromStore = false;
  for (int night = 1; night <= 4 && !fromStore; ++night) {
    SCOPED_TRACE("night " + std::to_string(night));
    const ProcessResult result = RunAreas(text, {"--report", tree_.Path("r.json")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_NE(tree_.Read("BBS/FILES/ZIPS/FILES.BBS").find("LONGFI~1.ZIP"), std::string::npos);
    const nlohmann::json report = Report("r.json");
    const auto files = report["areas"][0]["files"];
    const auto found = std::find_if(files.begin(), files.end(),
                                    [](const nlohmann::json& file) { return file["dosName"] == "LONGFI~1.ZIP"; });
    ASSERT_NE(found, files.end());
    EXPECT_EQ((*found)["alias"], true);
    for (const nlohmann::json& file : files) {
      if (file["dosName"] != "LONGFI~1.ZIP") {
        EXPECT_EQ(file["alias"], false) << file["dosName"];
      }
    }
    fromStore = (*found)["cacheHit"] == true;
    ASSERT_TRUE(fromStore || night < 4);
    // Kept within a tick of its change, a result is not trusted: such a
    // night extracts the archive again, as the first.
    EXPECT_EQ(result.err, fromStore ? "" : warning + "\n");
    if (night == 1) {
      ASSERT_FALSE(fromStore);
    }
    if (!fromStore) std::this_thread::sleep_for(std::chrono::milliseconds(night == 1 ? 50 : 2100));
  }
}

// Whether every folder down to `path` lets others through: an area run
// as another user must reach the binary and its extractors.
bool OthersReach(const std::string& path) {
  for (std::filesystem::path at = path; at != at.parent_path(); at = at.parent_path()) {
    struct stat info {};
    if (stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
      return false;
    }
  }
  return true;
}

// Run by root, each area runs as the owner of its listing (or of the
// folder a new one goes in): an existing listing stays its owner's, and a
// new one is made by its folder's owner.
TEST_F(AreasNightlyTest, RunByRootEachAreaRunsAsItsListingsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  for (const std::string& path : {tree_.root(), temp_.root()}) chmod(path.c_str(), 0711);
  if (!OthersReach(LUMVEK_BINARY) || !OthersReach(tree_.root()) || !OthersReach(temp_.root())) {
    GTEST_SKIP() << "another user cannot reach the binary or the test's folders";
  }
  // An upload root alone may read: listed by root, but not by the area.
  Zip("BBS/FILES/ZIPS/SECRET.ZIP", "SECRET - for root's eyes\r\n");
  chmod(tree_.Path("BBS/FILES/ZIPS/SECRET.ZIP").c_str(), 0600);
  tree_.Write("BBS/FILES/ZIPS/FILES.BBS", "last night's listing\r\n");
  ASSERT_EQ(chown(tree_.Path("BBS/FILES/ZIPS/FILES.BBS").c_str(), 1234, 1234), 0);
  ASSERT_EQ(chown(tree_.Path("BBS/FILES/NEW").c_str(), 1235, 1236), 0);
  const std::string text = Drives() +
                           "[[area]]\nname = \"kept\"\ndirectory = 'C:\\FILES\\ZIPS'\n"
                           "[[area]]\nname = \"new\"\ndirectory = 'C:\\FILES\\NEW'\nswitches = [\"/o\"]\n";
  const ProcessResult result = RunAreas(text);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  struct Owned {
    const char* listing;
    uid_t uid;
    gid_t gid;
    const char* holds;
  };
  for (const Owned& owned : {Owned{"BBS/FILES/ZIPS/FILES.BBS", 1234, 1234, "EDITOR 2.1"},
                             Owned{"BBS/FILES/NEW/FILES.BBS", 1235, 1236, "FRESH - just uploaded"}}) {
    SCOPED_TRACE(owned.listing);
    struct stat info {};
    ASSERT_EQ(stat(tree_.Path(owned.listing).c_str(), &info), 0) << result.out << result.err;
    EXPECT_EQ(info.st_uid, owned.uid);
    EXPECT_EQ(info.st_gid, owned.gid);
    EXPECT_NE(tree_.Read(owned.listing).find(owned.holds), std::string::npos) << result.out << result.err;
  }
  EXPECT_NE(tree_.Read("BBS/FILES/ZIPS/FILES.BBS").find("last night's listing"), std::string::npos);
  EXPECT_EQ(tree_.Read("BBS/FILES/ZIPS/FILES.BBS").find("SECRET - for root's eyes"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(temp_.root()));
}

}  // namespace
