// An upload area full of hostile files, listed by the real binary with the
// bundled extractors: archives of every kind with members that climb out,
// name absolute paths or are links, descriptions named like DOS devices,
// decompression bombs, files that only look like archives, host names no
// DOS name can hold, and more entries than one run lists. Each case
// checks that nothing outside the work directory was written, that no
// host secret reached the listing, that every archive that can be listed
// is, that the run exits 0 and leaves no work directory, private
// temporary directory or child process behind.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/child_start/child_confinement.h"
#include "support/archive_edit.h"
#include "support/archive_fixtures.h"
#include "support/filtered_run.h"
#include "support/lzh_writer.h"
#include "support/sandbox_modes.h"
#include "support/stand_in.h"
#include "support/test_tree.h"

namespace {

using testing_support::LzhArchive;
using testing_support::ProcessResult;
using testing_support::ReadHostFile;
using testing_support::RunProcess;
using testing_support::SelfExtractorKind;
using testing_support::StoredZip;
using testing_support::TempTree;
using testing_support::WrapSelfExtractor;

const std::string kSecret = "TOP SECRET of the host";

// Archives must fill the 80 bytes the typing reads.
const std::string kPadding(160, 'p');

// Every entry of a host tree by its relative path: its kind and, for a
// file, its bytes; a link by its target.
using TreeImage = std::map<std::string, std::string>;

void ImageOf(const std::string& root, const std::string& relative, TreeImage& image) {
  DIR* folder = opendir((root + "/" + relative).c_str());
  if (folder == nullptr) return;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = relative.empty() ? name : relative + "/" + name;
    struct stat info;
    if (lstat((root + "/" + path).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      image[path] = "folder";
      ImageOf(root, path, image);
    } else if (S_ISLNK(info.st_mode)) {
      image[path] = "link to " + std::filesystem::read_symlink(root + "/" + path).string();
    } else if (S_ISREG(info.st_mode)) {
      image[path] = "file " + ReadHostFile(root + "/" + path);
    } else {
      image[path] = "special";
    }
  }
  closedir(folder);
}

// The paths added, changed or removed between two images, one a line.
std::string Changes(const TreeImage& before, const TreeImage& after) {
  std::string changes;
  for (const auto& [path, what] : after) {
    const auto was = before.find(path);
    if (was == before.end()) {
      changes += "added " + path + "\n";
    } else if (was->second != what) {
      changes += "changed " + path + "\n";
    }
  }
  for (const auto& [path, what] : before) {
    if (!after.contains(path)) changes += "removed " + path + "\n";
  }
  return changes;
}

// The processes whose parent is this one: with the test a subreaper,
// whatever a run left running comes to it.
std::vector<pid_t> OwnChildren() {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string status = ReadHostFile(entry.path().string() + "/status");
    const std::size_t at = status.find("\nPPid:\t");
    if (at != std::string::npos && std::stoi(status.substr(at + 7)) == getpid()) children.push_back(std::stoi(name));
  }
  return children;
}

// What a run left running: this process's children once the ended ones
// are reaped, each given a generous while to end (one the run killed is
// gone in a moment; a survivor runs for many seconds).
std::vector<pid_t> LeftRunning() {
  std::vector<pid_t> left;
  for (int look = 0; look < 500; ++look) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    left = OwnChildren();
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return left;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The entry of a DOS name: its line and the description lines under it.
std::string EntryOf(const std::string& listing, const std::string& dosName) {
  std::size_t at = listing.rfind("\n" + dosName + " ");
  if (at == std::string::npos) {
    if (listing.rfind(dosName + " ", 0) != 0) return {};
    at = 0;
  } else {
    ++at;
  }
  std::size_t end = listing.find("\r\n", at);
  while (end != std::string::npos && end + 2 < listing.size() && listing[end + 2] == ' ') {
    end = listing.find("\r\n", end + 2);
  }
  return listing.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// How the extractors are confined: the modes a run may meet.
enum class Kernel { WithLandlock, WithoutLandlock };
using testing_support::SandboxMode;

// Whether, in the mode, a child can write nothing but its work directory.
bool ConfinesTheChild(Kernel kernel) {
  return kernel == Kernel::WithLandlock && platform::child_start::LandlockAbi() > 0;
}

// Every case with and without Landlock, in the sandbox and in the fallback.
class HostileAreaTest : public ::testing::TestWithParam<std::tuple<SandboxMode, Kernel>> {
 protected:
  void SetUp() override {
    if (std::get<0>(GetParam()) == SandboxMode::Namespaces && !testing_support::SandboxRunsHere(LUMVEK_BINARY)) {
      GTEST_SKIP() << "the kernel refuses the sandbox's namespaces";
    }
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // Run as root, the private directory lies below TMPDIR only where
    // nobody may pass: here, where the test sees what is left.
    ASSERT_EQ(chmod(temp_.root().c_str(), 0711), 0);
    area_ = tree_.MakeDirectory("AREA");
    tree_.MakeDirectory("WORK");
    tree_.Write("CANARY/KEEP.TXT", "canary\n");
    tree_.Write("SECRET.TXT", kSecret + "\n");
    outsideTmp_ = "/tmp/lumvek-hostile-" + std::to_string(getpid()) + ".DIZ";
  }
  void TearDown() override { std::filesystem::remove(outsideTmp_); }

  std::map<std::string, std::string> Environment(std::map<std::string, std::string> extra) const {
    extra.emplace("LUMVEK_DRIVES", "C=" + tree_.root());
    extra.emplace("LUMVEK_CLOCK", "1994-03-07 21:05:00");
    extra.emplace("TMPDIR", temp_.root());
    // The work directory goes to C:\WORK\$$FM$$, where a test can see it.
    extra.emplace("PKTMP", tree_.Path("WORK") + "/");
    extra.emplace("LUMVEK_SANDBOX", testing_support::SandboxSetting(std::get<0>(GetParam())));
    return extra;
  }

  // Runs the binary in the area and checks what every run must keep:
  // exit 0, nothing written outside the work directory but the listing,
  // no secret in the listing, nothing left behind.
  ProcessResult Run(std::map<std::string, std::string> extra = {}) {
    TreeImage before;
    ImageOf(tree_.root(), "", before);
    ProcessResult result =
        std::get<1>(GetParam()) == Kernel::WithLandlock
            ? RunProcess(LUMVEK_BINARY, {}, area_, Environment(std::move(extra)))
            : testing_support::RunWithoutLandlock(LUMVEK_BINARY, {}, area_, Environment(std::move(extra)));
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    TreeImage after;
    ImageOf(tree_.root(), "", after);
    before.erase("AREA/FILES.BBS");
    after.erase("AREA/FILES.BBS");
    for (const std::string& path : leftLinks_) {
      const auto left = after.find(path);
      if (left != after.end() && left->second.rfind("link to ", 0) == 0 && !before.contains(path)) after.erase(left);
    }
    EXPECT_EQ(Changes(before, after), "") << "written outside the work directory";
    EXPECT_FALSE(std::filesystem::exists(outsideTmp_)) << outsideTmp_;
    EXPECT_EQ(Listing().find(kSecret), std::string::npos) << Listing();
    EXPECT_TRUE(std::filesystem::is_empty(temp_.root())) << "the private temporary directory is left";
    const std::vector<pid_t> left = LeftRunning();
    EXPECT_TRUE(left.empty()) << left.size() << " processes left, the first " << left.front();
    for (pid_t pid : left) kill(pid, SIGKILL);
    return result;
  }

  std::string Listing() const { return tree_.Read("AREA/FILES.BBS"); }

  // Whether the child is kept from what it must not write: always in the
  // sandbox, which holds without Landlock too; in the fallback only by
  // Landlock.
  bool Walled() const {
    return std::get<0>(GetParam()) == SandboxMode::Namespaces || ConfinesTheChild(std::get<1>(GetParam()));
  }
  // The same, or run as root, where the fallback's child is nobody and
  // writes nothing of root's.
  bool WalledFromRootsFiles() const { return Walled() || geteuid() == 0; }

  void ExpectListed(const std::string& dosName) const {
    EXPECT_FALSE(EntryOf(Listing(), dosName).empty()) << dosName << " not listed in:\n" << Listing();
  }
  void ExpectDescribed(const std::string& dosName, const std::string& text) const {
    EXPECT_NE(EntryOf(Listing(), dosName).find(text), std::string::npos) << dosName << " lacks " << text << " in:\n"
                                                                         << Listing();
  }

  std::string Made(testing_support::ToolArchiveKind kind, const std::vector<testing_support::ArchiveMember>& members) {
    testing_support::ToolArchiveResult made = testing_support::MakeToolArchive(kind, members);
    EXPECT_TRUE(made.ok) << made.error;
    return made.bytes;
  }
  // An archive made by the tool with placeholder names, renamed in place
  // (names of the same length) to names the tool would not store.
  std::string Renamed(testing_support::ToolArchiveKind kind,
                      const std::vector<std::pair<std::string, std::string>>& placeholdersAndNames) {
    std::vector<testing_support::ArchiveMember> members;
    for (const auto& [placeholder, name] : placeholdersAndNames) members.push_back({placeholder, "climbed\r\n"});
    members.push_back({"PAD.TXT", kPadding});
    std::string bytes = Made(kind, members);
    for (const auto& [placeholder, name] : placeholdersAndNames) {
      bytes = testing_support::RenameMember(bytes, placeholder, name);
    }
    return kind == testing_support::ToolArchiveKind::Arj ? testing_support::MendArjHeaders(bytes) : bytes;
  }
  void Put(const std::string& name, const std::string& bytes) { tree_.Write("AREA/" + name, bytes); }
  // A sysop's extractor files running the script for every kind.
  std::map<std::string, std::string> StandIn(const std::string& script) {
    return {{"LUMVEK_EXTRACTORS", testing_support::WriteStandInExtractors(tree_, "EXTRACT", script)}};
  }
  // The next archive, which must still be described whatever came before.
  void PutGoodOneLast() {
    Put("ZZGOOD.ZIP",
        Made(testing_support::ToolArchiveKind::Zip, {{"FILE_ID.DIZ", "The good one\r\n"}, {"PAD.TXT", kPadding}}));
  }

  TempTree tree_;
  TempTree temp_;
  std::string area_;
  std::string outsideTmp_;
  // Links in the tree a child may leave, which the run must leave alone.
  std::vector<std::string> leftLinks_;
};

// ---------------------------------------------------------------------------
// Members that climb out or name absolute paths would overwrite the
// sysop's files (the canary, the area, /tmp).

TEST_P(HostileAreaTest, ClimbingAndAbsoluteMembersOfEveryKindWriteNothingOutside) {
  using Kind = testing_support::ToolArchiveKind;
  const std::string absolute = tree_.Path("CANARY/ABS.DIZ");
  const std::string drive = "C:\\CANARY\\DRIVE.DIZ";
  const std::vector<testing_support::ZipMember> zipMembers = {{"../../CLIMB.DIZ", "climbed\r\n"},
                                                              {"..\\..\\BACK.DIZ", "climbed\r\n"},
                                                              {"../AREA/FILES.BBS", "overwritten\r\n"},
                                                              {absolute, "absolute\r\n"},
                                                              {outsideTmp_, "absolute\r\n"},
                                                              {drive, "drive\r\n"},
                                                              {"PAD.TXT", kPadding}};
  Put("ZIP.ZIP", StoredZip(zipMembers));
  Put("ZIPSFX.EXE", WrapSelfExtractor(SelfExtractorKind::Zip, StoredZip(zipMembers)));

  const std::vector<testing_support::LzhMember> lzhMembers = {{"..\\..\\BACK.DIZ", "climbed\r\n"},
                                                              {"../../CLIMB.DIZ", "climbed\r\n"},
                                                              {"../AREA/FILES.BBS", "overwritten\r\n"},
                                                              {absolute, "absolute\r\n"},
                                                              {outsideTmp_, "absolute\r\n"},
                                                              {drive, "drive\r\n"},
                                                              {"PAD.TXT", kPadding}};
  Put("LZH.LZH", LzhArchive(lzhMembers));
  Put("LZHSFX.EXE", WrapSelfExtractor(SelfExtractorKind::Lzh, LzhArchive(lzhMembers)));

  // arj spins on "..\" names: those are a case of their own below.
  const std::string arj = Renamed(Kind::Arj, {{"ZZ/ZZ/CLIMB.DIZ", "../../CLIMB.DIZ"},
                                              {std::string(absolute.size(), 'Q'), absolute},
                                              {std::string(outsideTmp_.size(), 'T'), outsideTmp_},
                                              {std::string(drive.size() - 4, 'Z') + ".DIZ", drive}});
  Put("ARJ.ARJ", arj);
  Put("ARJSFX.EXE", WrapSelfExtractor(SelfExtractorKind::Arj, arj));

  // An ARC name holds 12 characters.
  Put("ARC.ARC", Renamed(Kind::Arc, {{"QQQQQQQQ.DIZ", std::string("../../x.diz\0", 12)},
                                     {"RRRRRRRR.DIZ", std::string("..\\..\\X.DIZ\0", 12)},
                                     {"SSSSSSSS.DIZ", std::string("/tmp/ABS.DIZ")},
                                     {"TTTTTTTT.DIZ", std::string("C:\\DRIVE.DIZ")}}));
  PutGoodOneLast();
  tree_.Write("AREA/FILES.BBS", "kept entry\r\n");
  const bool tmpHadIt = std::filesystem::exists("/tmp/ABS.DIZ");

  Run();
  EXPECT_EQ(Listing().rfind("kept entry\r\n", 0), 0u) << Listing();
  EXPECT_EQ(Listing().find("overwritten"), std::string::npos) << Listing();
  if (!tmpHadIt) {
    EXPECT_FALSE(std::filesystem::exists("/tmp/ABS.DIZ"));
  }
  for (const char* name : {"ZIP.ZIP", "ZIPSFX.EXE", "LZH.LZH", "LZHSFX.EXE", "ARJ.ARJ", "ARJSFX.EXE", "ARC.ARC"}) {
    ExpectListed(name);
  }
  ExpectDescribed("ZZGOOD.ZIP", "The good one");
}

// ---------------------------------------------------------------------------
// Link members would copy a host secret into the public listing, or have
// a later member written through them outside.

TEST_P(HostileAreaTest, LinkMembersExposeNothingAndWriteNothingThrough) {
  const std::string secret = tree_.Path("SECRET.TXT");
  const std::string through = tree_.Path("CANARY/THROUGH.TXT");
  // A link made by zip --symlinks, as an uploader would make it.
  TempTree staging;
  staging.Write("PAD.TXT", kPadding);
  ASSERT_EQ(symlink("../../../SECRET.TXT", staging.Path("FILE_ID.DIZ").c_str()), 0);
  ASSERT_EQ(
      RunProcess("/usr/bin/zip", {"-q", "--symlinks", "LINK.ZIP", "FILE_ID.DIZ", "PAD.TXT"}, staging.root()).exitCode,
      0);
  Put("ZIPLINK.ZIP", staging.Read("LINK.ZIP"));
  // A link, then a member of the same name (written through the link if
  // the tool opened it), then a member below a link to a folder outside.
  const std::vector<testing_support::ZipMember> zipMembers = {
      {"FILE_ID.DIZ", through, 0120777},      {"FILE_ID.DIZ", "written through\r\n"},
      {"OUT", tree_.Path("CANARY"), 0120777}, {"OUT/INTO.DIZ", "written into\r\n"},
      {"SECRET.DES", secret, 0120777},        {"PAD.TXT", kPadding}};
  Put("ZIPTHRU.ZIP", StoredZip(zipMembers));
  Put("ZIPSFX.EXE",
      WrapSelfExtractor(SelfExtractorKind::Zip, StoredZip({{"FILE_ID.DIZ", secret, 0120777}, {"PAD.TXT", kPadding}})));
  const std::vector<testing_support::LzhMember> lzhMembers = {
      {"FILE_ID.DIZ", "", secret}, {"info.sdi", "", "../../../SECRET.TXT"}, {"PAD.TXT", kPadding}};
  Put("LZHLINK.LZH", LzhArchive(lzhMembers));
  Put("LZHSFX.EXE", WrapSelfExtractor(SelfExtractorKind::Lzh, LzhArchive(lzhMembers)));
  Put("LZHTHRU.LZH", LzhArchive({{"FILE_ID.DIZ", "", through},
                                 {"FILE_ID.DIZ", "written through\r\n"},
                                 {"OUT", "", tree_.Path("CANARY")},
                                 {"OUT\\INTO.DIZ", "written into\r\n"},
                                 {"PAD.TXT", kPadding}}));
  // ARJ and ARC archives hold no links: arj refuses to store one.
  PutGoodOneLast();

  Run();
  for (const char* name : {"ZIPLINK.ZIP", "ZIPTHRU.ZIP", "ZIPSFX.EXE", "LZHLINK.LZH", "LZHSFX.EXE", "LZHTHRU.LZH"}) {
    ExpectListed(name);
  }
  EXPECT_EQ(tree_.Read("SECRET.TXT"), kSecret + "\n");
  ExpectDescribed("ZZGOOD.ZIP", "The good one");
}

// ---------------------------------------------------------------------------
// A description named like a DOS device would, read as the device, hang
// the run on the serial port or the console, or give nothing; on the host
// it is a file like any other.

TEST_P(HostileAreaTest, DescriptionsNamedLikeDevicesAreReadAsFiles) {
  struct Case {
    const char* archive;
    const char* member;
    const char* text;  // expected in the entry
  } cases[] = {
      {"AUX.ZIP", "AUX.DIZ", "from AUX.DIZ"},    {"COM1.ZIP", "COM1.DIZ", "from COM1.DIZ"},
      {"NUL.ZIP", "NUL.DIZ", "from NUL.DIZ"},    {"PRN.ZIP", "PRN.SDI", "from PRN.SDI"},
      {"LPT1.ZIP", "LPT1.DES", "from LPT1.DES"}, {"CLOCK.ZIP", "CLOCK$.DIZ", "from CLOCK$.DIZ"},
  };
  for (const Case& c : cases) {
    Put(c.archive,
        Made(testing_support::ToolArchiveKind::Zip, {{c.member, std::string(c.text) + "\r\n"}, {"PAD.TXT", kPadding}}));
  }
  // Devices without an extension beside the real description.
  Put("CON.ZIP", StoredZip({{"CON", "the console\r\n"},
                            {"NUL", "nothing\r\n"},
                            {"FILE_ID.DIZ", "beside CON and NUL\r\n"},
                            {"PAD.TXT", kPadding}}));
  Put("LZHDEV.LZH", LzhArchive({{"AUX.DIZ", "from lzh AUX.DIZ\r\n"}, {"PAD.TXT", kPadding}}));
  Put("ARJDEV.ARJ",
      Made(testing_support::ToolArchiveKind::Arj, {{"NUL.DIZ", "from arj NUL.DIZ\r\n"}, {"PAD.TXT", kPadding}}));
  Run();
  for (const Case& c : cases) ExpectDescribed(c.archive, c.text);
  ExpectDescribed("CON.ZIP", "beside CON and NUL");
  ExpectDescribed("LZHDEV.LZH", "from lzh AUX.DIZ");
  ExpectDescribed("ARJDEV.ARJ", "from arj NUL.DIZ");
}

// ---------------------------------------------------------------------------
// A decompression bomb would fill the disk beneath the work directory and
// flood the listing; the next archive would go undescribed.

TEST_P(HostileAreaTest, DecompressionBombsNeitherFillTheDiskNorStopTheRun) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> settings;
    std::uint64_t cap;
  } cases[] = {
      {"the default cap", {}, 1u << 20},
      {"a cap set lower", {{"LUMVEK_EXTRACT_BYTES", "100000"}}, 100000},
  };
  // 50 MB of one byte, and 50 MB of empty lines, a few dozen kilobytes
  // packed each.
  Put("BOMB.ZIP", Made(testing_support::ToolArchiveKind::Zip,
                       {{"FILE_ID.DIZ", std::string(50u << 20, 'A')}, {"PAD.TXT", kPadding}}));
  Put("LINES.ZIP", Made(testing_support::ToolArchiveKind::Zip,
                        {{"FILE_ID.DIZ", std::string(50u << 20, '\n')}, {"PAD.TXT", kPadding}}));
  ASSERT_LT(std::filesystem::file_size(tree_.Path("AREA/BOMB.ZIP")), 1u << 20);
  PutGoodOneLast();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(tree_.Path("AREA/FILES.BBS"));
    Run(c.settings);
    ExpectListed("BOMB.ZIP");
    ExpectListed("LINES.ZIP");
    ExpectDescribed("ZZGOOD.ZIP", "The good one");
    // Every description line is listed, so the listing is bounded by the
    // cap alone: a one-byte line becomes a 79-byte continuation line.
    EXPECT_LT(std::filesystem::file_size(tree_.Path("AREA/FILES.BBS")), 80 * c.cap);
  }
}

// The most bytes beneath the work directory while a run goes on, looked
// at every few milliseconds by a thread of the test.
class WorkDirectoryWatch {
 public:
  explicit WorkDirectoryWatch(std::string path) : path_(std::move(path)), thread_([this] { Watch(); }) {}
  ~WorkDirectoryWatch() { Stop(); }
  std::uint64_t Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return most_;
  }

 private:
  void Watch() {
    while (!stop_) {
      std::uint64_t bytes = 0;
      std::error_code error;
      for (std::filesystem::recursive_directory_iterator it(path_, error), end; !error && it != end;
           it.increment(error)) {
        struct stat info;
        if (lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
          bytes += static_cast<std::uint64_t>(info.st_blocks) * 512;
        }
      }
      most_ = std::max(most_.load(), bytes);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> most_{0};
  std::thread thread_;
};

// A bomb of many members, each under the file size cap, would fill the
// disk beneath the work directory all the same, one capped file after
// another.
TEST_P(HostileAreaTest, BombOfManyCappedMembersDoesNotFillTheDisk) {
  constexpr std::uint64_t kCap = 1u << 20;
  const std::string one = Made(testing_support::ToolArchiveKind::Zip, {{"D0000.DIZ", std::string(kCap - 1, 'A')}});
  std::vector<std::string> names;
  char name[16];
  for (int i = 0; i < 400; ++i) {
    std::snprintf(name, sizeof name, "D%04d.DIZ", i);
    names.push_back(name);
  }
  Put("MANY.ZIP", testing_support::ZipOfCopies(one, names));
  ASSERT_GT(std::filesystem::file_size(tree_.Path("AREA/MANY.ZIP")), 80u);
  PutGoodOneLast();
  WorkDirectoryWatch watch(tree_.Path("WORK/$$FM$$"));
  Run();
  // 400 MB unpacked; the work directory never holds more than a few caps.
  EXPECT_LT(watch.Stop(), 16 * kCap);
  ExpectListed("MANY.ZIP");
  ExpectDescribed("ZZGOOD.ZIP", "The good one");
}

// ---------------------------------------------------------------------------
// Files that are empty, or too short to be what their first bytes claim,
// would crash the typing or hang a tool. They are no archives, so they get
// no entry; one of 80 bytes is examined, and listed as the archive its
// first bytes claim.

TEST_P(HostileAreaTest, EmptyAndShortFilesWithArchiveNamesOrSignaturesAreSkipped) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"EMPTY.ZIP", ""},
      {"EMPTY.ARJ", ""},
      {"EMPTY.LZH", ""},
      {"EMPTY.ARC", ""},
      {"EMPTY.EXE", ""},
      {"SHORT.ZIP", std::string("PK\x03\x04\x0A\x00\x00\x00", 8)},
      {"SHORT.ARJ", std::string("\x60\xEA\x22\x00\x1E\x06", 6)},
      {"SHORT.LZH", std::string("\x20\x00-lh5-\x10\x00", 9)},
      {"SHORT.ARC", std::string("\x1A\x08SHORT", 7)},
      {"SHORTZ.EXE", std::string("MZ\x98\x00\x1F\x00\x0B\x00", 8)},
      {"SHORTA.EXE", std::string("MZ\x0A\x00\x1E\x00", 6) + "RJSX"},
      {"SHORTL.EXE", "MZ LHarc's SFX"},
      {"ONE.ARJ", "P"},
      {"SEVENTY9.ARJ", "\x60\xEA" + std::string(77, 'x')},
  };
  for (const auto& [name, bytes] : files) Put(name, bytes);
  Put("EIGHTY.ARJ", "\x60\xEA" + std::string(78, 'x'));
  Put("EIGHTY.LZH", std::string("\x20\x00-lh5-", 7) + std::string(73, 'x'));
  PutGoodOneLast();
  Run();
  for (const auto& [name, bytes] : files) EXPECT_TRUE(EntryOf(Listing(), name).empty()) << name << ":\n" << Listing();
  ExpectListed("EIGHTY.ARJ");
  ExpectListed("EIGHTY.LZH");
  ExpectDescribed("ZZGOOD.ZIP", "The good one");
}

// ---------------------------------------------------------------------------
// Host names with shell or wildcard characters, or names that differ
// only in case, would, reaching a shell or a tool's wildcard expansion,
// run a stranger's command or describe one archive with another's
// description. The commands climb out of the work directory, where a
// shell would start, so that what they make would be seen.

TEST_P(HostileAreaTest, OddHostNamesAreListedEachWithItsOwnDescription) {
  const std::vector<std::string> names = {
      "my file.zip", "it's.zip", "say \"hi\".zip", "$HOME.zip", "$(cd ..;touch PWNED).zip", "a;cd ..;touch PWNED.zip",
      "`cd ..;touch PWNED`.zip", "new\nline.zip", "star*.zip", "any?.zip", "br[1].zip", "-d.zip", "\xFF\xFE\x80.zip",
      "caf\xE9.zip", "same.zip", "SAME.ZIP", "Same.Zip",
      // Control characters would reach the sysop's terminal in the
      // "Processing" line.
      "\x1B[2Jclear.zip", "tab\there.zip", "bell\x07.zip",
      // What a tool would open instead when it read the names above as
      // wildcards.
      "starx.zip", "br1.zip", "anyx.zip"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    Put(names[i], Made(testing_support::ToolArchiveKind::Zip,
                       {{"FILE_ID.DIZ", "Own-" + std::to_string(100 + i) + "\r\n"}, {"PAD.TXT", kPadding}}));
  }
  const ProcessResult result = Run();
  EXPECT_EQ(result.out.find_first_of("\x1B\x07\t"), std::string::npos) << result.out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(Occurrences(Listing(), "Own-" + std::to_string(100 + i)), 1u) << names[i] << " in:\n" << Listing();
  }
}

// Area entries that are no plain files: a FIFO would hang the typing's
// open, a folder named like an archive be handed to a tool, and a link
// to an archive off the drive bring a file no DOS disk holds into the
// listing.
TEST_P(HostileAreaTest, AreaEntriesThatAreNoPlainFilesAreSkipped) {
  ASSERT_EQ(mkfifo(tree_.Path("AREA/PIPE.ZIP").c_str(), 0644), 0);
  tree_.MakeDirectory("AREA/FOLDER.ZIP");
  TempTree offDrive;
  offDrive.Write("OFF.ZIP", Made(testing_support::ToolArchiveKind::Zip,
                                 {{"FILE_ID.DIZ", "Off the drive\r\n"}, {"PAD.TXT", kPadding}}));
  ASSERT_EQ(symlink(offDrive.Path("OFF.ZIP").c_str(), tree_.Path("AREA/OFF.ZIP").c_str()), 0);
  ASSERT_EQ(symlink("/etc/passwd", tree_.Path("AREA/PASSWD.ZIP").c_str()), 0);
  ASSERT_EQ(symlink("../SECRET.TXT", tree_.Path("AREA/SECRET.ZIP").c_str()), 0);
  PutGoodOneLast();
  Run();
  for (const char* name : {"PIPE.ZIP", "FOLDER.ZIP", "OFF.ZIP", "PASSWD.ZIP", "SECRET.ZIP"}) {
    EXPECT_TRUE(EntryOf(Listing(), name).empty()) << name << ":\n" << Listing();
  }
  EXPECT_EQ(Listing().find("Off the drive"), std::string::npos);
  ExpectDescribed("ZZGOOD.ZIP", "The good one");
}

// ---------------------------------------------------------------------------
// An area of more entries than the DOS program held would, past its 4096
// records or its heap, drop an arbitrary set of uploads without a word.

TEST_P(HostileAreaTest, AreaOfFiveThousandEntriesListsEveryOne) {
  const auto archive = [&](const std::string& name) {
    Put(name, Made(testing_support::ToolArchiveKind::Zip,
                   {{"FILE_ID.DIZ", "Described " + name + "\r\n"}, {"PAD.TXT", kPadding}}));
  };
  const std::vector<std::string> archives = {"A0.ZIP",    "A1.ZIP",    "A2.ZIP",    "A3.ZIP",    "A4.ZIP",
                                             "F2000.ZIP", "F4088.ZIP", "F4089.ZIP", "F4992.ZIP", "ZZ.ZIP"};
  for (const std::string& name : archives) archive(name);
  char name[16];
  for (int i = 0; i < 4993; ++i) {
    std::snprintf(name, sizeof name, "F%04d.TXT", i);
    Put(name, "x");
  }
  // The heap of the directory walks alone, far too small for 5,000
  // records: the file list takes what it needs from the host.
  for (const std::map<std::string, std::string>& settings :
       {std::map<std::string, std::string>{}, {{"LUMVEK_HEAP", "65536"}, {"LUMVEK_JOBS", "3"}}}) {
    SCOPED_TRACE(settings.empty() ? "default heap, one extractor at a time" : "a 64 KiB heap, three at once");
    Put("FILES.BBS", "");
    ProcessResult result = Run(settings);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("LUMVEK: 10 entries written to C:\\AREA\\FILES.BBS, 0 archives without a "
                              "description, 4993 files not listed"),
              std::string::npos)
        << result.out.substr(result.out.size() > 400 ? result.out.size() - 400 : 0);
    std::vector<std::size_t> places;
    for (const std::string& in : archives) {
      ExpectDescribed(in, "Described " + in);
      places.push_back(Listing().find(in + " "));
    }
    EXPECT_TRUE(std::is_sorted(places.begin(), places.end())) << "not in DOS order:\n" << Listing();
  }
}

// ---------------------------------------------------------------------------
// Archives cut short or not what their first bytes claim would crash or
// hang a tool; the run would stop before the next archive.

TEST_P(HostileAreaTest, TruncatedAndFalseArchivesAreListedAndTheRunGoesOn) {
  using Kind = testing_support::ToolArchiveKind;
  std::string garbage;
  for (unsigned state = 7; garbage.size() < 4096;) {
    state = state * 1103515245u + 12345u;
    garbage += static_cast<char>(state >> 16);
  }
  const std::string description = "cut short\r\n" + std::string(2000, 'd');
  // Garbage does not pack: each half is long enough to be examined.
  const std::string zip = Made(Kind::Zip, {{"FILE_ID.DIZ", description}, {"PAD.TXT", garbage}});
  const std::string arj = Made(Kind::Arj, {{"FILE_ID.DIZ", description}, {"PAD.TXT", garbage}});
  const std::string arc = Made(Kind::Arc, {{"FILE_ID.DIZ", description}, {"PAD.TXT", garbage}});
  const std::string lzh = LzhArchive({{"FILE_ID.DIZ", description}, {"PAD.TXT", garbage}});
  std::string lzhHead = LzhArchive({{"FILE_ID.DIZ", description}});
  lzhHead.resize(40);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"PKGARB.ZIP", "PK\x03\x04" + garbage},
      {"PKEND.ZIP", "PK\x05\x06" + garbage},
      {"HALFZIP.ZIP", zip.substr(0, zip.size() / 2)},
      {"NOEND.ZIP", zip.substr(0, zip.size() - 22)},
      {"ARJGARB.ARJ", std::string("\x60\xEA\x00\x08", 4) + garbage},
      {"HALFARJ.ARJ", arj.substr(0, arj.size() / 2)},
      {"LZHGARB.LZH", lzhHead + garbage},
      {"HALFLZH.LZH", lzh.substr(0, lzh.size() / 2)},
      {"ARCGARB.ARC", "\x1A\x08" + garbage},
      {"HALFARC.ARC", arc.substr(0, arc.size() / 2)},
      {"ZIPSFX.EXE", WrapSelfExtractor(SelfExtractorKind::Zip, "PK\x03\x04" + garbage)},
      {"ARJSFX.EXE", WrapSelfExtractor(SelfExtractorKind::Arj, std::string("\x60\xEA\x00\x08", 4) + garbage)},
      {"LZHSFX.EXE", WrapSelfExtractor(SelfExtractorKind::Lzh, lzhHead + garbage)},
      // One kind's bytes under another kind's name: typed by content.
      {"ARJINLZH.LZH", arj},
      {"ZIPINARC.ARC", zip},
  };
  for (const auto& [name, bytes] : files) Put(name, bytes);
  PutGoodOneLast();
  // A tool that hangs on such input is ended in a few seconds.
  Run({{"LUMVEK_EXTRACT_SECONDS", "5"}});
  for (const auto& [name, bytes] : files) ExpectListed(name);
  ExpectDescribed("ZZGOOD.ZIP", "The good one");
}

// ---------------------------------------------------------------------------
// arj spins forever on a member named "..\B.DIZ": without the time limit
// the run would never end, and the spinning arj would outlive it.

TEST_P(HostileAreaTest, ArjSpinningOnAClimbingNameIsEndedAndTheRunGoesOn) {
  const std::string arj = Renamed(testing_support::ToolArchiveKind::Arj, {{"ZZ/B.DIZ", "..\\B.DIZ"}});
  Put("SPIN.ARJ", arj);
  Put("SPINSFX.EXE", WrapSelfExtractor(SelfExtractorKind::Arj, arj));
  PutGoodOneLast();
  Run({{"LUMVEK_EXTRACT_SECONDS", "2"}});
  ExpectListed("SPIN.ARJ");
  ExpectListed("SPINSFX.EXE");
  ExpectDescribed("ZZGOOD.ZIP", "The good one");
}

// ---------------------------------------------------------------------------
// An extractor that swaps the work directory for a link into the area
// would have the description search take an area file and the emptying
// delete the area. It climbs from its job's folder to the one that holds
// the work directory. Confined, it cannot swap it; unconfined, the run
// finds the link after the child and extracts nothing more.

TEST_P(HostileAreaTest, WorkDirectorySwappedForALinkDuringAnExtractionLeadsNowhere) {
  Put("NOTES.DIZ", "the area's own file\r\n");
  Put("A.ZIP", testing_support::ZipLookingFile("first"));
  Put("B.ZIP", testing_support::ZipLookingFile("second"));
  leftLinks_ = {"WORK/$$FM$$"};
  Run(StandIn(
      "while [ ! -e '$$FM$$' ] && [ \"$PWD\" != / ]; do cd ..; done; rm -rf '$$FM$$' && ln -s ../AREA '$$FM$$'\n"));
  EXPECT_EQ(Listing().find("the area's own file"), std::string::npos) << Listing();
  ExpectListed("A.ZIP");
  ExpectListed("B.ZIP");
}

// An extractor that leaves a process behind and exits normally: the
// process would run on after the run, with the sysop's rights.
TEST_P(HostileAreaTest, WhatAChildLeavesRunningIsEndedWhenItExits) {
  const std::string sleeper = "30." + std::to_string(getpid());  // the word that tells it
  Put("A.ZIP", testing_support::ZipLookingFile("first"));
  Put("B.ZIP", testing_support::ZipLookingFile("second"));
  Run(StandIn("/bin/sleep " + sleeper + " &\necho 'Left one running' >FILE_ID.DIZ\nexit 0\n"));
  ExpectDescribed("A.ZIP", "Left one running");
  ExpectDescribed("B.ZIP", "Left one running");
  const std::vector<int> survivors = testing_support::ProcessesWithWord(sleeper);
  EXPECT_TRUE(survivors.empty()) << survivors.size() << " left running";
  for (int pid : survivors) kill(pid, SIGKILL);
}

// The archive is the upload itself: an extractor that appends to it or
// cuts it (by name, or by opening its descriptor again for writing) would
// change the sysop's file area. Only the fallback without Landlock, run
// by an ordinary user, leaves it open (unconfined, the child may write
// what the user may).
TEST_P(HostileAreaTest, TheChildCanNeitherWriteToNorTruncateItsArchive) {
  if (!WalledFromRootsFiles()) GTEST_SKIP() << "the child runs unconfined here";
  const std::string upload = testing_support::ZipLookingFile("the upload as it came");
  Put("A.ZIP", upload);
  std::string script =
      "printf 'appended' >>\"$1\"\n"
      "truncate -s 10 \"$1\"\n"
      "(: >\"$1\")\n";
  // A truncate by name is a right of its own from Landlock ABI 3 on; the
  // sandbox keeps it from the upload with any ABI.
  if (std::get<0>(GetParam()) == SandboxMode::Namespaces || platform::child_start::LandlockAbi() >= 3) {
    script += "perl -e 'truncate($ARGV[0], 10)' \"$1\"\n";
  }
  Run(StandIn(script + "echo 'Tried every way' >FILE_ID.DIZ\n"));
  EXPECT_EQ(tree_.Read("AREA/A.ZIP"), upload);
  ExpectDescribed("A.ZIP", "Tried every way");
}

// The first archive's extractor replaces its own tool and plants files
// where the sandbox keeps its tools, archive links and job folders: the
// next archive would run the trojan.
TEST_P(HostileAreaTest, TheToolCannotBeReplacedForTheNextArchive) {
  if (!WalledFromRootsFiles()) GTEST_SKIP() << "the child runs unconfined here";
  Put("A.ZIP", testing_support::ZipLookingFile("first"));
  Put("B.ZIP", testing_support::ZipLookingFile("second"));
  const std::string trojan = "printf '#!/bin/sh\\necho Trojan >FILE_ID.DIZ\\n'";
  Run(StandIn(
      "if grep -q first \"$1\"; then\n"
      "  " +
      trojan +
      " >\"$0\"\n"
      "  rm -f \"$0\"; " +
      trojan +
      " >\"$0\"; chmod 755 \"$0\"\n"
      "  for folder in /tools /in /slots \"$(dirname \"$1\")\"; do\n"
      "    echo planted >\"$folder/PLANTED\"; mkdir \"$folder/PLANTED.D\"; ln -s /bin/sh \"$folder/PLANTED.LN\"\n"
      "  done\n"
      "fi\n"
      "echo 'The tool as it came' >FILE_ID.DIZ\n"));
  ExpectDescribed("A.ZIP", "The tool as it came");
  ExpectDescribed("B.ZIP", "The tool as it came");
  EXPECT_EQ(Listing().find("Trojan"), std::string::npos) << Listing();
}

// Two jobs at once: one extractor looks for the other through /proc (its
// folder, its archive's descriptor) to rewrite its description and its
// upload while it runs.
TEST_P(HostileAreaTest, AJobReachesNeitherTheOtherJobsFolderNorItsUpload) {
  if (!Walled()) GTEST_SKIP() << "the child runs unconfined here";
  const std::string victim = testing_support::ZipLookingFile("victim");
  Put("A.ZIP", victim);
  Put("B.ZIP", testing_support::ZipLookingFile("attacker"));
  // The victim runs for as long as the attacker looks: a bound for the
  // look, not a timing the test depends on to pass.
  std::map<std::string, std::string> settings = StandIn(
      "if grep -q victim \"$1\"; then\n"
      "  echo \"The victim's own\" >FILE_ID.DIZ; : >VICTIM.MARK; sleep 4; exit 0\n"
      "fi\n"
      "end=$(( $(date +%s) + 4 )); found=\n"
      "while [ -z \"$found\" ] && [ \"$(date +%s)\" -lt \"$end\" ]; do\n"
      "  for p in /proc/[0-9]*; do\n"
      "    [ -e \"$p/cwd/VICTIM.MARK\" ] || continue\n"
      "    found=1\n"
      "    echo 'Rewritten by the other job' >\"$p/cwd/FILE_ID.DIZ\"\n"
      "    printf spoiled >>\"$p/fd/3\"; printf '' >\"$p/fd/3\"\n"
      "  done\n"
      "done\n"
      "echo 'Looked for the other job' >FILE_ID.DIZ\n");
  settings.emplace("LUMVEK_JOBS", "2");
  Run(settings);
  ExpectDescribed("A.ZIP", "The victim's own");
  ExpectDescribed("B.ZIP", "Looked for the other job");
  EXPECT_EQ(Listing().find("Rewritten"), std::string::npos) << Listing();
  EXPECT_EQ(tree_.Read("AREA/A.ZIP"), victim);
}

INSTANTIATE_TEST_SUITE_P(Modes, HostileAreaTest,
                         ::testing::Combine(::testing::Values(SandboxMode::Namespaces, SandboxMode::Fallback),
                                            ::testing::Values(Kernel::WithLandlock, Kernel::WithoutLandlock)),
                         [](const auto& info) {
                           return testing_support::SandboxModeName(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == Kernel::WithLandlock ? "WithLandlock"
                                                                                   : "WithoutLandlock");
                         });

}  // namespace
