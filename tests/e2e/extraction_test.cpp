// The real binary with the bundled extractors on archives made by the
// tests: each kind gives its description, the search order holds, hostile
// archives and uploads lead nowhere, and no run leaves anything behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/archive_edit.h"
#include "support/lzh_writer.h"
#include "support/process_probe.h"
#include "support/sandbox_modes.h"
#include "support/stand_in.h"
#include "support/test_tree.h"

extern char** environ;

namespace {

using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::StoredZip;
using testing_support::TempTree;

// Archives must fill the 80 bytes the typing reads, packed or not.
const std::string kPadding = [] {
  std::string text;
  std::uint32_t state = 12345;
  for (int i = 0; i < 160; ++i) {
    state = state * 1103515245u + 12345u;
    text += static_cast<char>('A' + (state >> 16) % 26);
  }
  return text;
}();

class ExtractionRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    area_ = tree_.MakeDirectory("AREA");
    staging_ = tree_.MakeDirectory("STAGING");
    tree_.MakeDirectory("WORK");
    tree_.Write("SECRET.TXT", "TOP SECRET of the host\n");
  }

  std::map<std::string, std::string> Environment(std::map<std::string, std::string> extra = {}) const {
    extra.emplace("LUMVEK_DRIVES", "C=" + tree_.root());
    extra.emplace("LUMVEK_CLOCK", "1994-03-07 21:05:00");
    extra.emplace("TMPDIR", temp_.root());
    // The work directory goes to C:\WORK\$$FM$$, where a test can see it.
    extra.emplace("PKTMP", tree_.Path("WORK") + "/");
    return extra;
  }

  ProcessResult Run(const std::vector<std::string>& arguments = {}, std::map<std::string, std::string> extra = {}) {
    ProcessResult result = RunProcess(LUMVEK_BINARY, arguments, area_, Environment(std::move(extra)));
    result.err = testing_support::WithoutSandboxWarning(result.err);
    return result;
  }

  // Runs a tool in the staging folder on files written there first.
  void Tool(const std::string& tool, std::vector<std::string> arguments,
            const std::vector<std::pair<std::string, std::string>>& files) {
    std::filesystem::remove_all(staging_);
    std::filesystem::create_directories(staging_);
    for (const auto& [name, content] : files) {
      tree_.Write("STAGING/" + name, content);
      arguments.push_back(name);
    }
    ProcessResult made = RunProcess(tool, arguments, staging_);
    ASSERT_TRUE(made.exitCode == 0 || made.exitCode == 1) << tool << ": " << made.out << made.err;
  }
  // The tool's archive, moved into the area under its DOS name.
  void ToArea(const std::string& made, const std::string& name) {
    std::filesystem::rename(tree_.Path("STAGING/" + made), tree_.Path("AREA/" + name));
  }

  void Zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    Tool("/usr/bin/zip", {"-q", "-X", "OUT.ZIP"}, files);
    ToArea("OUT.ZIP", name);
  }
  void Arj(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    Tool("/usr/bin/arj", {"a", "-y", "-e", "OUT.ARJ"}, files);
    ToArea("OUT.ARJ", name);
  }
  void Arc(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    Tool("/usr/bin/arc", {"a", "OUT.ARC"}, files);
    ToArea("OUT.ARC", name);
  }

  // A host program on PATH ahead of the bundled extractors, as a sysop
  // may put one there.
  std::map<std::string, std::string> HostExtractor(const std::string& name, const std::string& script) {
    const std::string path = tree_.Write("TOOLS/" + name, "#!/bin/sh\n" + script);
    EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    return {{"PATH", tree_.Path("TOOLS") + ":/usr/bin:/bin"}};
  }

  std::string Listing() const { return tree_.Read("AREA/FILES.BBS"); }
  bool WorkDirectoryLeft() const { return tree_.Exists("WORK/$$FM$$"); }
  std::vector<std::string> TempLeftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp_.root())) names.push_back(entry.path().string());
    return names;
  }
  void ExpectNoTrace() const {
    EXPECT_FALSE(WorkDirectoryLeft());
    EXPECT_TRUE(TempLeftovers().empty());
  }

  TempTree tree_;
  TempTree temp_;
  std::string area_;
  std::string staging_;
};

TEST_F(ExtractionRunTest, EachKindGivesItsDescription) {
  Zip("ZIPPED.ZIP", {{"FILE_ID.DIZ", "Made by zip\r\n"}, {"PAD.TXT", kPadding}});
  Arj("ARJED.ARJ", {{"FILE_ID.DIZ", "Made by arj\r\n"}, {"PAD.TXT", kPadding}});
  Arc("ARCED.ARC", {{"FILE_ID.DIZ", "Made by arc\r\n"}, {"PAD.TXT", kPadding}});
  tree_.Write("AREA/LHAED.LZH",
              testing_support::LzhArchive({{"FILE_ID.DIZ", "Made for lha\r\n"}, {"PAD.TXT", kPadding}}));
  ProcessResult result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string listing = Listing();
  for (const char* text : {"Made by zip", "Made by arj", "Made by arc", "Made for lha"}) {
    EXPECT_NE(listing.find(text), std::string::npos) << text << " in:\n" << listing;
  }
  for (const char* name : {"ZIPPED.ZIP", "ARJED.ARJ", "ARCED.ARC", "LHAED.LZH"}) {
    EXPECT_NE(result.out.find(std::string("Processing --> C:\\AREA\\") + name), std::string::npos) << name;
  }
  ExpectNoTrace();
}

// A DOS program head carrying a self-extractor's signature, in front of a
// real archive, as the self-extracting programs are laid out.
std::string SelfExtractor(const std::string& signature, const std::string& archive) {
  std::string head = "MZ" + std::string(30, '\0') + signature;
  head.resize(512, '\0');
  return head + archive;
}

TEST_F(ExtractionRunTest, SelfExtractorsOfEachKindGiveTheirDescription) {
  Zip("Z.TMP", {{"FILE_ID.DIZ", "Self-extracting zip\r\n"}, {"PAD.TXT", kPadding}});
  Arj("A.TMP", {{"FILE_ID.DIZ", "Self-extracting arj\r\n"}, {"PAD.TXT", kPadding}});
  // The zip signature sits in the program head's first bytes.
  std::string zip = SelfExtractor("", tree_.Read("AREA/Z.TMP"));
  zip.replace(1, 6, std::string("\x5A\x98\x00\x1F\x00\x0B", 6));
  tree_.Write("AREA/ZIPSFX.EXE", zip);
  tree_.Write("AREA/ARJSFX.EXE", SelfExtractor("RJSX", tree_.Read("AREA/A.TMP")));
  tree_.Write("AREA/LZHSFX.EXE",
              SelfExtractor("LHarc's SFX", testing_support::LzhArchive(
                                               {{"FILE_ID.DIZ", "Self-extracting lzh\r\n"}, {"PAD.TXT", kPadding}})));
  std::filesystem::remove(tree_.Path("AREA/Z.TMP"));
  std::filesystem::remove(tree_.Path("AREA/A.TMP"));
  ProcessResult result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const char* text : {"Self-extracting zip", "Self-extracting arj", "Self-extracting lzh"}) {
    EXPECT_NE(Listing().find(text), std::string::npos) << text << " in:\n" << Listing();
  }
  ExpectNoTrace();
}

TEST_F(ExtractionRunTest, DescriptionsAreSearchedDizThenSdiThenDes) {
  Zip("A.ZIP", {{"FILE_ID.DIZ", "from the diz\n"}, {"README.SDI", "from the sdi\n"}, {"PAD.TXT", kPadding}});
  Zip("B.ZIP", {{"NOTES.SDI", "notes sdi\n"}, {"INFO.DES", "info des\n"}, {"PAD.TXT", kPadding}});
  Zip("C.ZIP", {{"INFO.DES", "only des\n"}, {"PAD.TXT", kPadding}});
  Zip("D.ZIP", {{"PAD.TXT", kPadding}});
  ProcessResult result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string listing = Listing();
  EXPECT_NE(listing.find("from the diz"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("from the sdi"), std::string::npos) << listing;
  EXPECT_NE(listing.find("notes sdi"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("info des"), std::string::npos) << listing;
  EXPECT_NE(listing.find("only des"), std::string::npos) << listing;
  // Without a description the archive is still listed, by its head.
  EXPECT_NE(listing.find("D.ZIP"), std::string::npos) << listing;
  ExpectNoTrace();
}

// Members that climb out of the work directory or name an absolute path
// would overwrite the sysop's files.
TEST_F(ExtractionRunTest, TraversalAndAbsoluteMembersStayInTheWorkDirectory) {
  const std::string absolute = tree_.Path("ABSOLUTE.DIZ");
  tree_.Write("AREA/CLIMB.ZIP", StoredZip({{"../../ESCAPE.DIZ", "climbed\n"},
                                           {"../AREA/FILES.BBS", "overwritten\n"},
                                           {absolute, "absolute\n"},
                                           {"PAD.TXT", kPadding}}));
  tree_.Write("AREA/FILES.BBS", "kept entry\r\n");
  ProcessResult result = Run();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_FALSE(tree_.Exists("ESCAPE.DIZ"));
  EXPECT_FALSE(tree_.Exists("WORK/ESCAPE.DIZ"));
  EXPECT_FALSE(std::filesystem::exists(absolute));
  EXPECT_EQ(Listing().rfind("kept entry\r\n", 0), 0u) << Listing();
  EXPECT_EQ(Listing().find("overwritten"), std::string::npos);
  ExpectNoTrace();
}

// A link member named FILE_ID.DIZ would copy a host secret into the
// public listing.
TEST_F(ExtractionRunTest, LinkMemberNamedFileIdDizExposesNothing) {
  const std::string secret = tree_.Path("SECRET.TXT");
  tree_.Write("AREA/LINKED.ZIP", StoredZip({{"FILE_ID.DIZ", secret, 0120777}, {"PAD.TXT", kPadding}}));
  tree_.Write("AREA/ETC.ZIP", StoredZip({{"FILE_ID.DIZ", "/etc/passwd", 0120777}, {"PAD.TXT", kPadding}}));
  ProcessResult result = Run();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Listing().find("TOP SECRET"), std::string::npos) << Listing();
  EXPECT_EQ(Listing().find("root:"), std::string::npos) << Listing();
  EXPECT_NE(Listing().find("LINKED.ZIP"), std::string::npos) << Listing();
  EXPECT_EQ(tree_.Read("SECRET.TXT"), "TOP SECRET of the host\n");
  ExpectNoTrace();
}

// A description of megabytes would fill the disk under the work directory
// and the listing; the extractor's file size cap stops it, and the run goes
// on to the next archive.
TEST_F(ExtractionRunTest, HugeDescriptionIsCappedAndTheRunGoesOn) {
  std::string huge;
  for (int i = 0; huge.size() < 4'000'000; ++i) huge += "line " + std::to_string(i) + " of a huge description\r\n";
  Zip("BIG.ZIP", {{"FILE_ID.DIZ", huge}});
  Zip("SMALL.ZIP", {{"FILE_ID.DIZ", "Small one\r\n"}, {"PAD.TXT", kPadding}});
  ProcessResult result = Run();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(Listing().find("Small one"), std::string::npos);
  EXPECT_LT(Listing().size(), huge.size());
  ExpectNoTrace();
}

// A description that is a directory or a FIFO would stop the run (the
// copy cannot be made) or hang it on the open; it counts as none.
TEST_F(ExtractionRunTest, DescriptionThatIsNoPlainFileCountsAsNone) {
  struct Case {
    const char* what;
    const char* script;
  } cases[] = {
      {"a FIFO", "mkfifo FILE_ID.DIZ\n"},
      {"a directory", "mkdir FILE_ID.DIZ\n"},
      {"a directory first, a file after it", "mkdir A.DIZ; echo second >B.DIZ\n"},
      {"a link to a secret", "ln -s ../../SECRET.TXT FILE_ID.DIZ\n"},
  };
  tree_.Write("AREA/ANY.ZIP", StoredZip({{"PAD.TXT", kPadding}}));
  for (const Case& c : cases) {
    ProcessResult result = Run({"/o"}, HostExtractor("PKUNZIP.EXE", c.script));
    EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.err;
    EXPECT_NE(Listing().find("ANY.ZIP"), std::string::npos) << c.what << ":\n" << Listing();
    EXPECT_EQ(Listing().find("TOP SECRET"), std::string::npos) << c.what;
    ExpectNoTrace();
  }
}

// The first temporary number a run draws under the test clock (21:05:00),
// as the generator seeded from the time of day gives it.
int FirstTempNumber() {
  const std::uint32_t seed = (21u << 24) | (5u << 16);
  const std::uint32_t next = seed * 134775813u + 1u;
  return static_cast<int>((static_cast<std::uint64_t>(next) * 63999u) >> 32) + 1;
}

// An extractor that leaves a description under the name the converted copy
// gets would have the copy truncate it: the description would be lost.
TEST_F(ExtractionRunTest, DescriptionNamedLikeItsCopyIsKept) {
  std::string number = std::to_string(FirstTempNumber());
  const std::string name = "XXX" + std::string(5 - number.size(), ' ') + number + ".DIZ";
  tree_.Write("AREA/ANY.ZIP", StoredZip({{"PAD.TXT", kPadding}}));
  ProcessResult result = Run({}, HostExtractor("PKUNZIP.EXE", "echo 'kept whole' >'" + name + "'\n"));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(Listing().find("kept whole"), std::string::npos) << name << ":\n" << Listing();
  ExpectNoTrace();
}

// A work directory swapped for a link into the area would have the
// search read the area's files and the emptying delete them. The
// extractor climbs from its job's folder to the one that holds it.
TEST_F(ExtractionRunTest, WorkDirectorySwappedForALinkLeadsNowhere) {
  tree_.Write("AREA/A.ZIP", StoredZip({{"PAD.TXT", kPadding}}));
  tree_.Write("AREA/B.ZIP", StoredZip({{"PAD.TXT", kPadding}}));
  tree_.Write("AREA/NOTES.DIZ", "the area's own file\n");
  ProcessResult result = Run(
      {},
      HostExtractor(
          "PKUNZIP.EXE",
          "while [ ! -e '$$FM$$' ] && [ \"$PWD\" != / ]; do cd ..; done; rm -rf '$$FM$$' && ln -s ../AREA '$$FM$$'\n"));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(tree_.Read("AREA/NOTES.DIZ"), "the area's own file\n");
  EXPECT_TRUE(tree_.Exists("AREA/A.ZIP"));
  EXPECT_TRUE(tree_.Exists("AREA/B.ZIP"));
  EXPECT_EQ(Listing().find("the area's own file"), std::string::npos) << Listing();
  std::filesystem::remove(tree_.Path("WORK/$$FM$$"));
}

// An extraction that finds no description leaves the work directory
// empty: the next archive's extractor would meet the first one's files
// and count them against its own size cap.
TEST_F(ExtractionRunTest, TheNextExtractorMeetsNothingTheLastOneLeft) {
  tree_.Write("AREA/A.ZIP", testing_support::ZipLookingFile("first"));
  tree_.Write("AREA/B.ZIP", testing_support::ZipLookingFile("second"));
  const std::string extractors = testing_support::WriteStandInExtractors(
      tree_, "EXTRACT",
      "met=$(ls -A | tr '\\n' ' ')\n"
      "if grep -q first \"$1\"; then echo left >LEFT.TXT; echo left >LEFT.BAK; exit 0; fi\n"
      "echo \"Met: ${met}end\" >FILE_ID.DIZ\n");
  ProcessResult result = Run({}, {{"LUMVEK_EXTRACTORS", extractors}});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(Listing().find("Met: end"), std::string::npos) << Listing();
  ExpectNoTrace();
}

// An upload named like an extractor in the area, which the search meets
// first, would run a stranger's code as the sysop.
TEST_F(ExtractionRunTest, UploadNamedPkunzipInTheAreaNeverRuns) {
  Zip("GOOD.ZIP", {{"FILE_ID.DIZ", "described by the bundled one\n"}, {"PAD.TXT", kPadding}});
  // Run, each would leave A.DIZ in the work directory, found before the
  // archive's own FILE_ID.DIZ.
  const std::string script = "#!/bin/sh\nprintf upload-ran >A.DIZ\n";
  const std::string extractorFile =
      "#!/bin/false LUMVEK extractor file\ntool /bin/sh\narguments -c printf${IFS}upload-ran>A.DIZ {archive} "
      "{patterns}\n";
  struct Case {
    const char* what;
    const std::string& content;
    mode_t mode;
  } cases[] = {
      {"a script as uploaded, no execute bit", script, 0644},
      {"a script executable but writable by the group", script, 0775},
      {"an extractor file as uploaded", extractorFile, 0644},
      {"an extractor file writable by anyone", extractorFile, 0757},
  };
  for (const Case& c : cases) {
    const std::string upload = tree_.Write("AREA/PKUNZIP.EXE", c.content);
    ASSERT_EQ(chmod(upload.c_str(), c.mode), 0);
    ProcessResult result = Run({"/o"});
    EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.err;
    EXPECT_EQ(Listing().find("upload-ran"), std::string::npos) << c.what;
    EXPECT_NE(Listing().find("described by the bundled one"), std::string::npos) << c.what << ":\n" << Listing();
  }
}

TEST_F(ExtractionRunTest, FatalErrorLeavesNoWorkDirectory) {
  Zip("GOOD.ZIP", {{"FILE_ID.DIZ", "a description\n"}, {"PAD.TXT", kPadding}});
  // The host's file size limit stands in for a full disk under the listing.
  // It holds for stderr too: the mode is set, so that no warning of a host
  // that refuses the sandbox takes the room of the message.
  std::map<std::string, std::string> environment = Environment({{"LUMVEK_SANDBOX", "fallback"}});
  ProcessResult result = RunProcess("/usr/bin/prlimit", {"--fsize=100", LUMVEK_BINARY, "/t"}, area_, environment);
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(result.err.rfind("LUMVEK: Can NOT write Description file", 0), 0u) << result.err;
  ExpectNoTrace();
}

// Past the DOS program's 4096 records the closing line still counts every
// entry the run met.
TEST_F(ExtractionRunTest, EntriesPastTheDosLimitAreAllCounted) {
  for (int i = 0; i < 4100; ++i) tree_.Write("AREA/F" + std::to_string(i) + ".TXT", "");
  ProcessResult result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out.find("Only 4096"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(", 4100 files not listed"), std::string::npos) << result.out;
  ExpectNoTrace();
}

// Starts the binary in the area without waiting for it.
pid_t StartBinary(const std::string& directory, const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    std::size_t equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) merged[name] = value;
  std::vector<std::string> texts;
  for (const auto& [name, value] : merged) texts.push_back(name + "=" + value);
  pid_t pid = fork();
  if (pid != 0) return pid;
  std::vector<char*> envp;
  for (std::string& text : texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0), dup2(null, 1), dup2(null, 2);
  if (chdir(directory.c_str()) != 0) _exit(127);
  char* argv[] = {const_cast<char*>(LUMVEK_BINARY), nullptr};
  execve(LUMVEK_BINARY, argv, envp.data());
  _exit(127);
}

// A stop while an extractor hangs must not leave the extractor running on
// nor the work directory behind.
TEST_F(ExtractionRunTest, StopSignalDuringASlowExtractorLeavesNothing) {
  Zip("SLOW.ZIP", {{"FILE_ID.DIZ", "never read\n"}, {"PAD.TXT", kPadding}});
  // Found from outside by its command line: inside the sandbox its own
  // pid means nothing here.
  const std::string sleeper = "/bin/sleep 60." + std::to_string(getpid());
  std::map<std::string, std::string> environment = Environment(HostExtractor("PKUNZIP.EXE", "exec " + sleeper + "\n"));
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const pid_t run = StartBinary(area_, environment);
    ASSERT_GT(run, 0);
    const pid_t extractor = testing_support::AwaitDescendant(run, sleeper);
    ASSERT_GT(extractor, 0) << sigabbrev_np(signal);
    kill(run, signal);
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    ASSERT_TRUE(WIFEXITED(status)) << sigabbrev_np(signal);
    EXPECT_EQ(WEXITSTATUS(status), 255) << sigabbrev_np(signal);
    EXPECT_TRUE(testing_support::IsGoneOrZombie(extractor)) << sigabbrev_np(signal) << ": the extractor still runs";
    if (kill(extractor, 0) == 0) kill(extractor, SIGKILL);
    ExpectNoTrace();
  }
}

}  // namespace
