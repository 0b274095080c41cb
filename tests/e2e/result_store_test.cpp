// The result store against runs without it, through the real binary and
// the real extractors: random areas (those of the parallel comparison) run
// without the store, with a cold store and with a warm one, each after a
// change drawn at random, must give the listing, the screen lines, stderr
// and the exit code of a run without the store, byte for byte (the closing
// line's count of archives from the store aside). A store that cannot be
// used never changes a listing and says so once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/archive_edit.h"
#include "support/archive_fixtures.h"
#include "support/listing_checks.h"
#include "support/random_area.h"
#include "support/sandbox_modes.h"
#include "support/test_tree.h"

namespace {

using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::TempTree;

constexpr const char* kTools[] = {"unzip", "arj", "lhasa", "arc", "nomarch"};

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
  std::string listing;
  int fromStore = 0;  // the closing line's count, taken out of `out`
};

// The area, its extractors and the settings both kinds of run share.
class StoreFixture {
 public:
  explicit StoreFixture(unsigned seed) : random_(tree_, seed) {
    area_ = tree_.MakeDirectory("AREA");
    tree_.MakeDirectory("WORK");
    store_ = tree_.Path("CACHE");
  }

  // `fileLimit`: a soft file size limit for the run (its extractors may
  // still set their own cap).
  Outcome Run(bool withStore, const std::vector<std::string>& switches, const std::string& jobs = "",
              const testing_support::ProcessOptions& options = {}, unsigned fileLimit = 0) {
    std::filesystem::remove(tree_.Path("AREA/FILES.BBS"));
    std::map<std::string, std::string> environment = {
        {"LUMVEK_DRIVES", "C=" + tree_.root()}, {"LUMVEK_CLOCK", "1994-03-07 21:05:00"},     {"TMPDIR", temp_.root()},
        {"PKTMP", tree_.Path("WORK") + "/"},    {"LUMVEK_EXTRACTORS", extractors_},          {"LUMVEK_JOBS", jobs},
        {"LUMVEK_EXTRACT_BYTES", cap_},         {"LUMVEK_CACHE", withStore ? store_ : "off"}};
    if (!path_.empty()) environment["PATH"] = path_;
    std::string program = LUMVEK_BINARY;
    std::vector<std::string> arguments = switches;
    if (fileLimit != 0) {
      arguments.insert(arguments.begin(), {"--fsize=" + std::to_string(fileLimit) + ":unlimited", program});
      program = "/usr/bin/prlimit";
    }
    const ProcessResult result = RunProcess(program, arguments, area_, environment, options);
    Outcome outcome{result.exitCode, result.out, testing_support::WithoutSandboxWarning(result.err),
                    testing_support::MaskFreeSpace(tree_.Read("AREA/FILES.BBS"))};
    static const std::regex kCount(R"( \(([0-9]+) from the cache\))");
    std::smatch count;
    if (std::regex_search(outcome.out, count, kCount)) {
      outcome.fromStore = std::stoi(count[1]);
      outcome.out.erase(static_cast<std::size_t>(count.position(0)), static_cast<std::size_t>(count.length(0)));
    }
    return outcome;
  }

  // The store run against a run without it, both on the area as it is now.
  Outcome Compare(const std::vector<std::string>& switches, const std::string& jobs = "") {
    const Outcome without = Run(false, switches);
    const Outcome with = Run(true, switches, jobs);
    EXPECT_EQ(without.exitCode, with.exitCode) << with.err;
    EXPECT_EQ(without.listing, with.listing);
    EXPECT_EQ(without.out, with.out);
    EXPECT_EQ(without.err, with.err);
    EXPECT_EQ(0, without.fromStore);
    return with;
  }

  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(area_)) {
      const std::string name = entry.path().filename();
      if (name != "FILES.BBS" && name.front() != '.') names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Copies of the host tools in a folder of their own, first on PATH; the
  // one named by `dud` is /bin/true, which extracts nothing.
  void SwapTools(const std::string& dud = "") {
    const std::string folder = tree_.MakeDirectory("TOOLS" + std::to_string(++toolFolders_));
    for (const char* tool : kTools) {
      const std::string host = std::string("/usr/bin/") + tool;
      if (access(host.c_str(), X_OK) != 0) continue;
      std::filesystem::copy_file(tool == dud ? "/bin/true" : host, folder + "/" + tool);
      chmod((folder + "/" + tool).c_str(), 0755);
    }
    path_ = folder + ":/usr/local/bin:/usr/bin:/bin";
  }

  TempTree tree_;
  TempTree temp_;
  testing_support::RandomArea random_;
  std::string area_;
  std::string store_;
  std::string extractors_;
  std::string cap_;
  std::string path_;
  int toolFolders_ = 0;
};

// Rewrites a file in place (same inode) and puts its times back.
void RewriteKeepingTimes(const std::string& path, const std::string& bytes) {
  struct stat before;
  ASSERT_EQ(0, stat(path.c_str(), &before));
  ASSERT_TRUE(testing_support::WriteHostFile(path, bytes));
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
}

// A stored ZIP with another description, padded to the given size; empty
// when the size is too small for one.
std::string SameSizeZip(std::size_t size, const std::string& description) {
  const std::size_t bare = testing_support::StoredZip({{"FILE_ID.DIZ", description}, {"PAD.TXT", ""}}).size();
  if (bare > size) return {};
  return testing_support::StoredZip({{"FILE_ID.DIZ", description}, {"PAD.TXT", std::string(size - bare, '.')}});
}

enum class Change {
  RewrittenSameSize,
  ReplacedByRename,
  Renamed,
  Deleted,
  Added,
  DescriptionSameSize,
  ExtractorEdited,
  ToolSwapped,
  CapChanged,
  ChangedRightAfterTheStore,
  kCount
};

class ThreeRunTest : public ::testing::TestWithParam<unsigned> {
 protected:
  ThreeRunTest() : area_(GetParam()) {}

  unsigned Pick(unsigned below) { return area_.random_.Pick(below); }

  // One archive (or file) of the area, "" when there is none.
  std::string Target() {
    const std::vector<std::string> files = area_.Files();
    return files.empty() ? "" : area_.area_ + "/" + files[Pick(static_cast<unsigned>(files.size()))];
  }

  void NewDescriptionSameSize(const std::string& target) {
    const std::string bytes = SameSizeZip(std::filesystem::file_size(target), area_.random_.DescriptionText());
    RewriteKeepingTimes(target, bytes.empty() ? testing_support::ReadHostFile(target) : bytes);
  }

  void Apply(Change change) {
    std::string name;
    std::string bytes;
    const std::string target = Target();
    switch (change) {
      case Change::RewrittenSameSize:
        if (!target.empty()) RewriteKeepingTimes(target, testing_support::ReadHostFile(target));
        break;
      case Change::ReplacedByRename:
        area_.random_.RandomFile(name, bytes);
        if (target.empty()) break;
        area_.tree_.Write("AREA/.NEW", bytes);
        std::filesystem::rename(area_.tree_.Path("AREA/.NEW"), target);
        break;
      case Change::Renamed:
        area_.random_.RandomFile(name, bytes);
        if (!target.empty() && !area_.tree_.Exists("AREA/" + name)) {
          std::filesystem::rename(target, area_.tree_.Path("AREA/" + name));
        }
        break;
      case Change::Deleted:
        if (!target.empty()) std::filesystem::remove(target);
        break;
      case Change::Added:
        area_.random_.RandomFile(name, bytes);
        if (!area_.tree_.Exists("AREA/" + name)) area_.tree_.Write("AREA/" + name, bytes);
        break;
      case Change::DescriptionSameSize:
      case Change::ChangedRightAfterTheStore:
        if (!target.empty()) NewDescriptionSameSize(target);
        break;
      case Change::ExtractorEdited: {
        // A comment, or every tool of the file /bin/true (or back again).
        const char* const names[] = {"PKUNZIP.EXE", "ARJ.EXE", "LHA.EXE", "ARC.EXE"};
        const std::string file = area_.extractors_ + "/" + names[Pick(4)];
        std::string text = testing_support::ReadHostFile(file);
        if (Pick(2) == 0) {
          text += "# edited\n";
        } else if (text.find("\ntool /bin/true") != std::string::npos) {
          text = testing_support::ReadHostFile(std::string(LUMVEK_BUILD_DIR) + "/extractors/" +
                                               std::filesystem::path(file).filename().string());
        } else {
          text = std::regex_replace(text, std::regex("\ntool [^\n]*"), "\ntool /bin/true");
        }
        area_.tree_.Write("EXTRACT/" + std::filesystem::path(file).filename().string(), text);
        break;
      }
      case Change::ToolSwapped:
        area_.SwapTools(Pick(2) == 0 ? kTools[Pick(5)] : "");
        break;
      case Change::CapChanged: {
        const char* const caps[] = {"", "64", "300", "100000"};
        area_.cap_ = caps[Pick(4)];
        break;
      }
      case Change::kCount:
        break;
    }
  }

  StoreFixture area_;
};

TEST_P(ThreeRunTest, StoreRunsGiveTheListingOfRunsWithoutIt) {
  area_.random_.MakeArea();
  const std::vector<std::string> switches = area_.random_.Switches();
  area_.extractors_ = area_.random_.Extractors(testing_support::ExtractorBreak::None);
  const Outcome first = area_.Run(false, switches);
  ASSERT_EQ(0, first.exitCode) << first.err;

  // A cold store, then warm ones, each after a change.
  for (int round = 0; round < 6; ++round) {
    const auto change = static_cast<Change>(Pick(static_cast<unsigned>(Change::kCount)));
    SCOPED_TRACE("round " + std::to_string(round) + ", change " + std::to_string(static_cast<int>(change)));
    Apply(change);
    const std::string jobs = Pick(3) == 0 ? "3" : "";
    area_.Compare(switches, jobs);
    if (change == Change::ChangedRightAfterTheStore) {
      // Again within the moment the store was written.
      Apply(change);
      area_.Compare(switches, jobs);
    }
  }
  // Unchanged, with the default cap: every archive comes from the store
  // once each result was kept a tick after its archive's last change.
  area_.cap_.clear();
  area_.Compare(switches);
  const Outcome warm = area_.Compare(switches);
  const auto processed = static_cast<int>(std::count(warm.out.begin(), warm.out.end(), '>'));
  EXPECT_EQ(processed, warm.fromStore) << warm.out;
}

INSTANTIATE_TEST_SUITE_P(RandomAreas, ThreeRunTest, ::testing::Range(1u, 13u));

// How many results the store keeps.
int KeptResults(const std::string& file) {
  sqlite3* store = nullptr;
  int rows = -1;
  if (sqlite3_open_v2(file.c_str(), &store, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* count = nullptr;
    if (sqlite3_prepare_v2(store, "SELECT count(*) FROM results", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
      rows = sqlite3_column_int(count, 0);
    }
    sqlite3_finalize(count);
  }
  sqlite3_close(store);
  return rows;
}

// A small area of archives made without tools, its reference listing,
// and the store filled by a run.
class StoreProblemTest : public ::testing::Test {
 protected:
  StoreProblemTest() : area_(7) {}

  void SetUp() override {
    area_.extractors_ = area_.random_.Extractors(testing_support::ExtractorBreak::None);
    for (int i = 0; i < 3; ++i) {
      const std::string path = area_.tree_.Write(
          "AREA/GAME" + std::to_string(i) + ".ZIP",
          testing_support::StoredZip({{"FILE_ID.DIZ", "Game " + std::to_string(i) + "\r\nfor DOS\r\n"}}));
      testing_support::SetHostFileTime(path, {1994, 3, 1 + i, 12, 0, 0});
    }
    reference_ = area_.Run(false, {"/t"});
    ASSERT_EQ(0, reference_.exitCode);
  }

  std::string StoreFile() const { return area_.store_ + "/results.sqlite"; }

  // The run gives the reference's listing and output, and one warning
  // (with the reason given, when one is).
  void ExpectListingAndOneWarning(const Outcome& run, const std::string& reason = "") {
    EXPECT_EQ(reference_.exitCode, run.exitCode);
    EXPECT_EQ(reference_.listing, run.listing);
    EXPECT_EQ(reference_.out, run.out);
    EXPECT_EQ(0, run.fromStore);
    const std::string head = "LUMVEK: warning: the result store " + StoreFile() + " is not used: ";
    EXPECT_EQ(0u, run.err.find(head + reason)) << run.err;
    EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("; the run goes on without it\n")) << run.err;
  }

  StoreFixture area_;
  Outcome reference_;
};

TEST_F(StoreProblemTest, AWarmStoreAnswersEveryArchive) {
  area_.Run(true, {"/t"});
  area_.Run(true, {"/t"});
  // The journal and its index stay from run to run (a run makes no file
  // for them), the journal empty between runs.
  struct stat journals[2][2];
  ASSERT_EQ(0, stat((StoreFile() + "-wal").c_str(), &journals[0][0]));
  ASSERT_EQ(0, stat((StoreFile() + "-shm").c_str(), &journals[0][1]));
  const Outcome warm = area_.Run(true, {"/t"});
  ASSERT_EQ(0, stat((StoreFile() + "-wal").c_str(), &journals[1][0]));
  ASSERT_EQ(0, stat((StoreFile() + "-shm").c_str(), &journals[1][1]));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(journals[0][i].st_ino, journals[1][i].st_ino);
    EXPECT_EQ(0u, journals[1][i].st_mode & 077);
  }
  EXPECT_EQ(0, journals[1][0].st_size);
  EXPECT_EQ(reference_.listing, warm.listing);
  EXPECT_EQ(reference_.out, warm.out);
  EXPECT_EQ("", warm.err);
  EXPECT_EQ(3, warm.fromStore);
  struct stat folder;
  ASSERT_EQ(0, stat(area_.store_.c_str(), &folder));
  EXPECT_EQ(0700u, folder.st_mode & 0777);
  struct stat file;
  ASSERT_EQ(0, stat(StoreFile().c_str(), &file));
  EXPECT_EQ(0u, file.st_mode & 077);
}

TEST_F(StoreProblemTest, ALongStretchOfKeptArchivesAmongOtherFilesIsListedAsWithoutTheStore) {
  // More archives the store answers in a row than a run tests ahead, with
  // files that are no archive among them and one archive changed past them.
  int archives = 3;
  for (int i = 0; i < 90; ++i) {
    const std::string number = std::to_string(100 + i);
    std::string path;
    if (i % 9 == 4) {
      path = area_.tree_.Write("AREA/NOTE" + number + ".TXT", std::string(200, 'a' + i % 26) + "\r\n");
    } else if (i == 40) {
      path = area_.tree_.Write("AREA/FAKE" + number + ".ZIP", "not a zip at all, but named as one\r\n");
    } else {
      path = area_.tree_.Write("AREA/TOOL" + number + ".ZIP",
                               testing_support::StoredZip({{"FILE_ID.DIZ", "Tool " + number + "\r\n"}}));
      ++archives;
    }
    testing_support::SetHostFileTime(path, {1994, 4, 1 + i % 28, 12, 0, 0});
  }
  const std::string changed = area_.tree_.Path("AREA/TOOL175.ZIP");
  for (const std::string jobs : {"", "3"}) {
    SCOPED_TRACE("jobs " + jobs);
    area_.Run(true, {"/t"}, jobs);
    area_.Run(true, {"/t"}, jobs);
    EXPECT_EQ(archives, area_.Compare({"/t"}, jobs).fromStore);
    RewriteKeepingTimes(changed, testing_support::StoredZip({{"FILE_ID.DIZ", "Tool 175, new " + jobs + "\r\n"}}));
    EXPECT_EQ(archives - 1, area_.Compare({"/t"}, jobs).fromStore);
  }
}

// The names of the area's files the run opened (inotify sees every open,
// the sandbox's and the extractors' too).
std::set<std::string> FilesOpenedBy(const std::string& folder, const std::function<void()>& run) {
  std::set<std::string> opened;
  const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watcher < 0 || inotify_add_watch(watcher, folder.c_str(), IN_OPEN) < 0) {
    ADD_FAILURE() << "no inotify watch on " << folder;
    if (watcher >= 0) close(watcher);
    return opened;
  }
  run();
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t got; (got = read(watcher, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0) opened.insert(event->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watcher);
  return opened;
}

// A file that is no archive, or too short to be typed, is typed once: while
// it stays the same a warm run opens no file of the area but its listing,
// and once it changes it is typed again, as a run without the store types
// it.
TEST_F(StoreProblemTest, AFileThatIsNoArchiveIsNotOpenedWhileItStaysTheSame) {
  const std::string note = area_.tree_.Write("AREA/NOTE.TXT", std::string(200, 'n') + "\r\n");
  const std::string shortFile = area_.tree_.Write("AREA/SHORT.ZIP", "PK but short\r\n");
  const std::string named = area_.tree_.Write("AREA/NAMED.ZIP", std::string(120, 'z'));
  for (const std::string& path : {note, shortFile, named})
    testing_support::SetHostFileTime(path, {1994, 3, 5, 12, 0, 0});
  for (const std::string jobs : {"", "3"}) {
    SCOPED_TRACE("jobs " + jobs);
    area_.Run(true, {"/t"}, jobs);
    area_.Run(true, {"/t"}, jobs);
    Outcome warm;
    const std::set<std::string> opened = FilesOpenedBy(area_.area_, [&] { warm = area_.Run(true, {"/t"}, jobs); });
    EXPECT_EQ(std::set<std::string>({"FILES.BBS"}), opened);
    const Outcome without = area_.Run(false, {"/t"});
    EXPECT_EQ(without.listing, warm.listing);
    EXPECT_EQ(without.out, warm.out);
    EXPECT_EQ(3, warm.fromStore);
  }
  // Rewritten as an archive, its times put back: typed again and listed.
  RewriteKeepingTimes(note, testing_support::StoredZip({{"FILE_ID.DIZ", "Now an archive\r\n"}}));
  const Outcome changed = area_.Compare({"/t"});
  EXPECT_NE(std::string::npos, changed.listing.find("Now an archive")) << changed.listing;
  EXPECT_EQ(3, changed.fromStore);
}

TEST_F(StoreProblemTest, TwoRunsAtOnceShareTheStore) {
  StoreFixture other(8);
  other.store_ = area_.store_;
  other.extractors_ = other.random_.Extractors(testing_support::ExtractorBreak::None);
  for (int i = 0; i < 3; ++i) {
    other.tree_.Write("AREA/TOOL" + std::to_string(i) + ".ZIP",
                      testing_support::StoredZip({{"FILE_ID.DIZ", "Tool " + std::to_string(i) + "\r\n"}}));
  }
  const Outcome otherReference = other.Run(false, {"/t"});
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Outcome second;
    testing_support::ProcessOptions options;
    // The second run starts while the first one runs.
    options.whileRunning = [&](int, const std::string&) { second = other.Run(true, {"/t"}); };
    const Outcome first = area_.Run(true, {"/t"}, "", options);
    EXPECT_EQ(reference_.listing, first.listing);
    EXPECT_EQ("", first.err);
    EXPECT_EQ(otherReference.listing, second.listing);
    EXPECT_EQ("", second.err);
  }
  EXPECT_EQ(6, KeptResults(StoreFile()));
}

TEST_F(StoreProblemTest, AHitStartsNoChild) {
  area_.SwapTools();
  area_.Run(true, {"/t"});
  area_.Run(true, {"/t"});
  // The tool broken behind the key's back (same size, same time): only a
  // run that starts it would lose the descriptions.
  const std::string unzip = area_.path_.substr(0, area_.path_.find(':')) + "/unzip";
  std::string broken = "#!/bin/false\n";
  broken.resize(std::filesystem::file_size(unzip), '#');
  RewriteKeepingTimes(unzip, broken);
  const Outcome warm = area_.Run(true, {"/t"});
  EXPECT_EQ(reference_.listing, warm.listing);
  EXPECT_EQ(3, warm.fromStore);
  // Without the store the broken tool shows.
  EXPECT_NE(reference_.listing, area_.Run(false, {"/t"}).listing);
}

TEST_F(StoreProblemTest, NoResultOfAChildEndedOrNeverStartedIsKept) {
  // Ended by the file size cap (each description is longer): not kept,
  // and each run extracts again.
  area_.cap_ = "8";
  const Outcome capped = area_.Run(true, {"/t"});
  EXPECT_EQ(0, KeptResults(StoreFile()));
  EXPECT_EQ(capped.listing, area_.Run(false, {"/t"}).listing);
  EXPECT_EQ(0, area_.Run(true, {"/t"}).fromStore);
  // A tool that cannot start.
  area_.cap_.clear();
  std::filesystem::remove_all(area_.store_);
  area_.path_ = area_.tree_.MakeDirectory("NOTOOLS");
  area_.Run(true, {"/t"});
  EXPECT_EQ(0, KeptResults(StoreFile()));
  // The same with the tool there: kept.
  area_.path_.clear();
  area_.Run(true, {"/t"});
  EXPECT_EQ(3, KeptResults(StoreFile()));
}

TEST_F(StoreProblemTest, AResultThatIsNotAFactOfTheArchiveIsNotKept) {
  // A stand-in unzip that fills the description of an archive that asks
  // for it to the cap and exits as if all went well, as a tool does that
  // takes the refused write for a full disk.
  const std::string filler =
      area_.tree_.Write("FILLER/unzip",
                        "#!/bin/sh\ngrep -q 'Fill me' \"$4\" || exec /usr/bin/unzip \"$@\"\n"
                        "i=0; while [ $i -lt 64 ]; do printf %064d 0; i=$((i + 1)); done >FILE_ID.DIZ\nexit 0\n");
  chmod(filler.c_str(), 0755);
  chmod(area_.tree_.Path("FILLER").c_str(), 0755);
  const std::string text = testing_support::ReadHostFile(std::string(LUMVEK_BUILD_DIR) + "/extractors/PKUNZIP.EXE");
  const std::string filling = std::regex_replace(text, std::regex("\ntool [^\n]*"), "\ntool " + filler);
  const struct {
    const char* what;
    std::string cap;
    std::string description;  // of NEW.ZIP; empty: the stand-in's
    bool kept;
  } kCases[] = {
      {"a file at the cap, the tool exiting by itself", "4096", "", false},
      {"a description of 64 KiB", "", std::string(65536, 'd'), true},
      {"a description over 64 KiB", "", std::string(65537, 'd'), false},
  };
  for (const auto& which : kCases) {
    SCOPED_TRACE(which.what);
    std::filesystem::remove_all(area_.store_);
    area_.cap_ = which.cap;
    area_.tree_.Write("EXTRACT/PKUNZIP.EXE", which.description.empty() ? filling : text);
    const std::string path = area_.tree_.Write(
        "AREA/NEW.ZIP",
        testing_support::StoredZip({{"FILE_ID.DIZ", which.description.empty() ? "Fill me" : which.description}}));
    testing_support::SetHostFileTime(path, {1994, 3, 5, 12, 0, 0});
    const Outcome first = area_.Run(true, {"/t"});
    ASSERT_EQ(0, first.exitCode) << first.err;
    EXPECT_EQ(which.kept ? 4 : 3, KeptResults(StoreFile()));
    // The next run extracts it again, and lists it as the first did.
    const Outcome second = area_.Run(true, {"/t"});
    EXPECT_EQ(which.kept ? 4 : 3, second.fromStore);
    EXPECT_EQ(first.listing, second.listing);
  }
}

TEST_F(StoreProblemTest, EntriesOfGoneArchivesAndOldEntriesArePruned) {
  area_.Run(true, {"/t"});
  ASSERT_EQ(3, KeptResults(StoreFile()));
  // Gone from the area the run lists: its entry goes.
  std::filesystem::remove(area_.tree_.Path("AREA/GAME0.ZIP"));
  area_.Run(true, {"/t"});
  EXPECT_EQ(2, KeptResults(StoreFile()));
  // An area the run does not list keeps its entries, however its
  // archives fare.
  const std::string other = area_.tree_.MakeDirectory("OTHER");
  std::filesystem::rename(area_.tree_.Path("AREA/GAME1.ZIP"), other + "/GAME1.ZIP");
  area_.Run(true, {"/t", "/p:C:\\OTHER"});
  EXPECT_EQ(3, KeptResults(StoreFile()));
  // Not used for more than 30 days.
  sqlite3* store = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(StoreFile().c_str(), &store));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(store, "UPDATE results SET seen = seen - 31 * 86400 WHERE dos_path LIKE '%OTHER%'",
                                    nullptr, nullptr, nullptr));
  sqlite3_close(store);
  area_.Run(true, {"/t"});
  EXPECT_EQ(1, KeptResults(StoreFile()));
}

TEST_F(StoreProblemTest, AStoreCutShortOrFullOfGarbageIsNotUsed) {
  area_.Run(true, {"/t"});
  const std::string kept = testing_support::ReadHostFile(StoreFile());
  ASSERT_GT(kept.size(), 8192u);
  // Cut anywhere, even within its header, it says so.
  for (const std::size_t size :
       {kept.size() / 2, kept.size() - 1, std::size_t{4096}, std::size_t{99}, std::size_t{16}, std::size_t{3}}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(testing_support::WriteHostFile(StoreFile(), kept.substr(0, size)));
    ExpectListingAndOneWarning(area_.Run(true, {"/t"}), "it is cut short");
  }

  std::string garbage;
  for (int i = 0; i < 65536; ++i) garbage += static_cast<char>((i * 7919) >> 3);
  ASSERT_TRUE(testing_support::WriteHostFile(StoreFile(), garbage));
  ExpectListingAndOneWarning(area_.Run(true, {"/t"}));
}

TEST_F(StoreProblemTest, AStoreLockedByAnotherRunIsNotUsed) {
  area_.Run(true, {"/t"});
  sqlite3* other = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(StoreFile().c_str(), &other));
  ASSERT_EQ(SQLITE_OK,
            sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr));
  // The run waits a moment for the lock, then goes on without the store.
  const auto started = std::chrono::steady_clock::now();
  ExpectListingAndOneWarning(area_.Run(true, {"/t"}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
}

TEST_F(StoreProblemTest, AStoreOfAnotherUserOrWritableByOthersIsNotUsed) {
  area_.Run(true, {"/t"});
  // The folder (""), the database or one of its journals, writable by
  // someone else.
  const struct {
    const char* suffix;
    mode_t mode;
  } kOpenings[] = {{"/results.sqlite", 0666},
                   {"/results.sqlite", 0660},
                   {"/results.sqlite", 0620},
                   {"/results.sqlite", 0602},
                   {"/results.sqlite-wal", 0660},
                   {"/results.sqlite-shm", 0620},
                   {"", 0777},
                   {"", 0770},
                   {"", 0730},
                   {"", 0703}};
  for (const auto& opening : kOpenings) {
    const std::string path = area_.store_ + opening.suffix;
    SCOPED_TRACE(path + " " + std::to_string(opening.mode));
    const bool made = !std::filesystem::exists(path);
    if (made) area_.tree_.Write("CACHE" + std::string(opening.suffix), "");
    ASSERT_EQ(0, chmod(path.c_str(), opening.mode));
    ExpectListingAndOneWarning(area_.Run(true, {"/t"}),
                               std::string(*opening.suffix == '\0' ? "its folder " + area_.store_ + ": " : "") +
                                   "it is writable by group or others");
    ASSERT_EQ(0, chmod(path.c_str(), *opening.suffix == '\0' ? 0700 : 0600));
    if (made) std::filesystem::remove(path);
  }
  // Closed again, the store answers.
  EXPECT_EQ(3, area_.Run(true, {"/t"}).fromStore);
  if (geteuid() == 0) {
    for (const std::string& path : {StoreFile(), area_.store_}) {
      SCOPED_TRACE(path);
      ASSERT_EQ(0, chown(path.c_str(), 65534, 65534));
      ExpectListingAndOneWarning(area_.Run(true, {"/t"}));
      ASSERT_EQ(0, chown(path.c_str(), 0, 0));
    }
  }
}

TEST_F(StoreProblemTest, AStoreFileThatIsALinkIsNotFollowed) {
  area_.Run(true, {"/t"});
  const std::string elsewhere = area_.tree_.MakeDirectory("ELSEWHERE");
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string path = StoreFile() + suffix;
    SCOPED_TRACE(path);
    // The database or a journal moved out behind the link, or a journal
    // that leads to a file of the user's own.
    const std::string target = elsewhere + "/results.sqlite" + suffix;
    const bool moved = std::filesystem::exists(path);
    if (moved) {
      std::filesystem::rename(path, target);
    } else {
      area_.tree_.Write("ELSEWHERE/results.sqlite" + std::string(suffix), "");
      chmod(target.c_str(), 0600);
    }
    const std::string before = testing_support::ReadHostFile(target);
    std::filesystem::create_symlink(target, path);
    ExpectListingAndOneWarning(area_.Run(true, {"/t"}), "it is not a plain file");
    EXPECT_EQ(before, testing_support::ReadHostFile(target));
    std::filesystem::remove(path);
    if (moved) std::filesystem::rename(target, path);
  }
  EXPECT_EQ(3, area_.Run(true, {"/t"}).fromStore);
}

TEST_F(StoreProblemTest, ARowChangedOutsideTheProgramIsNotUsed) {
  area_.Run(true, {"/t"});
  ASSERT_EQ(3, area_.Run(true, {"/t"}).fromStore);
  const std::string kept = testing_support::ReadHostFile(StoreFile());
  // Every row changed (the first one looked up gives the store up): a
  // field the sum covers, or one out of what the store writes that reads
  // back as a value the sum holds for.
  const char* const kChanges[] = {
      "UPDATE results SET description = CAST('Not the game' AS BLOB)",
      "UPDATE results SET member = 'OTHER.DIZ'",
      "UPDATE results SET found = 0",
      "UPDATE results SET looked_at = looked_at + 1",
      "UPDATE results SET type = type + 256",
      "UPDATE results SET found = 2",
      "UPDATE results SET size = size + 0.25",
      "UPDATE results SET description = CAST(description AS TEXT)",
      "UPDATE dos_bits SET bits = 34",
      "UPDATE dos_bits SET changed = changed + 1",
      "UPDATE dos_bits SET changed = changed + 0.25",
  };
  for (const char* change : kChanges) {
    SCOPED_TRACE(change);
    ASSERT_TRUE(testing_support::WriteHostFile(StoreFile(), kept));
    sqlite3* store = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(StoreFile().c_str(), &store));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(store, change, nullptr, nullptr, nullptr));
    sqlite3_close(store);
    ExpectListingAndOneWarning(area_.Run(true, {"/t"}), "a row of it was changed outside LUMVEK");
  }
}

// The DOS bits a run read are kept with the store; a file whose bits
// change (which moves its change time) has them read anew, so a listing
// sorted by attributes stays the one without the store.
TEST_F(StoreProblemTest, DosBitsChangedBetweenRunsAreReadAnew) {
  const std::vector<std::string> names = area_.Files();
  const auto setBits = [&](const std::string& name, const std::string& bits) {
    return setxattr((area_.area_ + "/" + name).c_str(), "user.DOSATTRIB", bits.data(), bits.size(), 0) == 0;
  };
  if (!setBits(names[0], "0x20")) GTEST_SKIP() << "no user extended attributes here";
  ASSERT_TRUE(setBits(names[1], "0x24"));
  ASSERT_TRUE(setBits(names[2], "0x22"));
  // Bits read within a tick of their change are not kept.
  usleep(100 * 1000);
  const std::vector<std::string> sorted = {"/t", "/s:a"};
  area_.Compare(sorted);
  EXPECT_EQ(3, area_.Compare(sorted).fromStore);
  sqlite3* store = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(StoreFile().c_str(), &store));
  int rows = 0;
  sqlite3_exec(
      store, "SELECT count(*) FROM dos_bits",
      [](void* count, int, char** values, char**) {
        *static_cast<int*>(count) = std::atoi(values[0]);
        return 0;
      },
      &rows, nullptr);
  sqlite3_close(store);
  EXPECT_EQ(3, rows);
  // The order turns round: the first file's bits are changed, the others
  // taken away.
  ASSERT_TRUE(setBits(names[0], "0x26"));
  ASSERT_EQ(0, removexattr((area_.area_ + "/" + names[1]).c_str(), "user.DOSATTRIB"));
  const Outcome changed = area_.Compare(sorted);
  EXPECT_EQ(1, changed.fromStore);
  EXPECT_LT(changed.listing.find(names[2]), changed.listing.find(names[0]));
  usleep(100 * 1000);
  area_.Compare(sorted);
  EXPECT_EQ(3, area_.Compare(sorted).fromStore);
}

TEST_F(StoreProblemTest, ARelativeStoreFolderIsNotUsed) {
  area_.store_ = "CACHE";
  const Outcome run = area_.Run(true, {"/t"});
  EXPECT_EQ(reference_.listing, run.listing);
  EXPECT_EQ(reference_.out, run.out);
  EXPECT_EQ(
      "LUMVEK: warning: the result store CACHE is not used: it is not an absolute folder; the run goes on "
      "without it\n",
      run.err);
  EXPECT_FALSE(area_.tree_.Exists("AREA/CACHE"));
}

TEST_F(StoreProblemTest, AReadOnlyStoreIsNotWrittenAndChangesNoListing) {
  // A read-only store folder holds for root too when the run is another
  // user's: the area and its work places are opened up for that user.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  area_.Run(true, {"/t"});
  // The folders on the way stay closed to others (the extractor files are
  // trusted only so); what the run writes in is that user's own.
  for (const std::string& path : {area_.tree_.root(), area_.temp_.root()}) chmod(path.c_str(), 0755);
  for (const std::string& path : {area_.temp_.root(), area_.tree_.Path("WORK"), area_.area_}) {
    ASSERT_EQ(0, chown(path.c_str(), 65534, 65534));
  }
  for (const std::string& path : {area_.store_, StoreFile(), StoreFile() + "-wal", StoreFile() + "-shm"}) {
    ASSERT_EQ(0, chown(path.c_str(), 65534, 65534));
  }
  ASSERT_EQ(0, chmod(StoreFile().c_str(), 0400));
  ASSERT_EQ(0, chmod(area_.store_.c_str(), 0500));
  testing_support::ProcessOptions options;
  options.userId = 65534;
  // Every archive changed, so the run has results to keep.
  for (const std::string& name : area_.Files()) {
    RewriteKeepingTimes(area_.area_ + "/" + name, testing_support::ReadHostFile(area_.area_ + "/" + name));
  }
  reference_ = area_.Run(false, {"/t"}, "", options);
  ASSERT_EQ(0, reference_.exitCode) << reference_.err;
  ExpectListingAndOneWarning(area_.Run(true, {"/t"}, "", options));
}

TEST_F(StoreProblemTest, AStoreOnAFullDiskIsLeftAloneMidRun) {
  area_.Run(true, {"/t"});
  for (const std::string& name : area_.Files()) {
    RewriteKeepingTimes(area_.area_ + "/" + name, testing_support::ReadHostFile(area_.area_ + "/" + name));
  }
  // A file size limit stands for the full disk: the listing fits under
  // it, the store's journal does not.
  const unsigned limit = 4096;
  ASSERT_LT(reference_.listing.size(), limit);
  ExpectListingAndOneWarning(area_.Run(true, {"/t"}, "", {}, limit));
}

}  // namespace
