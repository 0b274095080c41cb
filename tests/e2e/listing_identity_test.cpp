// An /o run replaces the listing without changing what the BBS sees of it:
// a symbolic link stays a link and its target gets the new text, every
// hard link shows the new text, owner, group, mode and the DOS attributes
// stay, and a listing whose folder the runner may not write, or whose
// owner it cannot give to a new file, is still rewritten, in place. After
// each run no part of the new listing is left anywhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/test_tree.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::TempTree;

constexpr int kNobody = 65534;
constexpr int kOtherUser = 1234;
const std::string kEarlier = "EARLIER.ZIP     1234  01-02-94  A line an earlier run wrote\r\n";

// What a listing's name shows to the BBS.
struct Identity {
  bool link = false;
  std::string linkText;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  nlink_t links = 0;
  std::string dosAttributes;  // user.DOSATTRIB, empty when there is none
};

Identity IdentityOf(const std::string& path) {
  Identity identity;
  struct stat named {};
  struct stat target {};
  EXPECT_EQ(lstat(path.c_str(), &named), 0) << path;
  EXPECT_EQ(stat(path.c_str(), &target), 0) << path;
  identity.link = S_ISLNK(named.st_mode);
  if (identity.link) identity.linkText = std::filesystem::read_symlink(path).string();
  identity.owner = target.st_uid;
  identity.group = target.st_gid;
  identity.mode = target.st_mode & 07777;
  identity.links = target.st_nlink;
  char text[32] = {};
  const ssize_t length = getxattr(path.c_str(), "user.DOSATTRIB", text, sizeof text - 1);
  if (length > 0) identity.dosAttributes.assign(text, static_cast<std::size_t>(length));
  return identity;
}

struct IdentityCase;

class ListingIdentityTest : public ::testing::TestWithParam<IdentityCase> {
 public:
  void SetUp() override {
    area_ = tree_.MakeDirectory("AREA");
    tree_.MakeDirectory("LISTS");
    temp_ = tree_.MakeDirectory("TMP");
    const auto made = testing_support::MakeToolArchive(
        testing_support::ToolArchiveKind::Zip,
        {{"FILE_ID.DIZ", "The new listing's entry\r\n"}, {"PAD.TXT", std::string(200, 'p')}});
    ASSERT_TRUE(made.ok);
    tree_.Write("AREA/AAA.ZIP", made.bytes);
  }
  void TearDown() override { chmod(area_.c_str(), 0755); }

  ProcessResult Run(int userId) {
    ProcessOptions options;
    options.userId = userId;
    if (userId >= 0) {
      for (const std::string& directory : {tree_.root(), temp_}) chmod(directory.c_str(), 0777);
    }
    return RunProcess(LUMVEK_BINARY, {"/o", "/t"}, area_,
                      {{"LUMVEK_DRIVES", "C=" + tree_.root()},
                       {"LUMVEK_CLOCK", "1994-03-07 21:05:00"},
                       {"TMPDIR", temp_},
                       {"PKTMP", ""}},
                      options);
  }

  // Every file left in the folders of the listing and its links is one
  // the test made: no part of a new listing stays beside them, nor in the
  // run's temporary folder.
  void ExpectNothingBesideTheListing() const {
    for (const std::string folder : {"AREA", "LISTS"}) {
      for (const auto& entry : std::filesystem::directory_iterator(tree_.Path(folder))) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "FILES.BBS" || name == "AAA.ZIP" || name == "UTILS.BBS" || name == "ALL.BBS")
            << "left: " << entry.path();
      }
    }
    for (const auto& entry : std::filesystem::directory_iterator(temp_)) ADD_FAILURE() << "left: " << entry.path();
  }

  TempTree tree_;
  std::string area_;
  std::string temp_;
};

struct IdentityCase {
  const char* name;
  // Makes C:\AREA\FILES.BBS (holding kEarlier) in its shape; returns the
  // other names that must show the new listing, or the reason to skip.
  std::function<std::vector<std::string>(ListingIdentityTest&, std::string& skip)> arrange;
  bool needsRoot = false;
  bool asNobody = false;  // run by an ordinary user (as root: nobody)
};

void PrintTo(const IdentityCase& c, std::ostream* out) {
  *out << c.name;
}

TEST_P(ListingIdentityTest, OverwriteKeepsWhatTheBbsSeesOfTheListing) {
  const IdentityCase& c = GetParam();
  const bool root = geteuid() == 0;
  if (c.needsRoot && !root) GTEST_SKIP() << "giving a file to another user needs root";
  std::string skip;
  const std::vector<std::string> others = c.arrange(*this, skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  const std::string listing = tree_.Path("AREA/FILES.BBS");
  const Identity before = IdentityOf(listing);
  const ProcessResult result = Run(c.asNobody && root ? kNobody : -1);
  if (result.exitCode == 127) GTEST_SKIP() << "the binary cannot be started as nobody from here";
  EXPECT_EQ(0, result.exitCode) << result.err;
  const std::string written = tree_.Read("AREA/FILES.BBS");
  EXPECT_EQ(written.rfind("LUMVEK created", 0), 0u) << written;
  EXPECT_NE(written.find("AAA.ZIP"), std::string::npos) << written;
  EXPECT_NE(written.find("The new listing's entry"), std::string::npos) << written;
  for (const std::string& other : others) EXPECT_EQ(tree_.Read(other), written) << other;
  const Identity after = IdentityOf(listing);
  EXPECT_EQ(before.link, after.link);
  EXPECT_EQ(before.linkText, after.linkText);
  EXPECT_EQ(before.owner, after.owner);
  EXPECT_EQ(before.group, after.group);
  EXPECT_EQ(before.mode, after.mode) << std::oct << before.mode << " became " << after.mode;
  EXPECT_EQ(before.links, after.links);
  EXPECT_EQ(before.dosAttributes, after.dosAttributes);
  ExpectNothingBesideTheListing();
}

const IdentityCase kCases[] = {
    {"SymbolicLinkToAListingInAnotherFolder",
     [](ListingIdentityTest& test, std::string&) {
       test.tree_.Write("LISTS/UTILS.BBS", kEarlier);
       std::filesystem::create_symlink("../LISTS/UTILS.BBS", test.tree_.Path("AREA/FILES.BBS"));
       return std::vector<std::string>{"LISTS/UTILS.BBS"};
     }},
    {"SecondHardLink",
     [](ListingIdentityTest& test, std::string&) {
       const std::string listing = test.tree_.Write("AREA/FILES.BBS", kEarlier);
       std::filesystem::create_hard_link(listing, test.tree_.Path("LISTS/ALL.BBS"));
       return std::vector<std::string>{"LISTS/ALL.BBS"};
     }},
    {"HiddenAndArchiveDosAttributes",
     [](ListingIdentityTest& test, std::string& skip) {
       const std::string listing = test.tree_.Write("AREA/FILES.BBS", kEarlier);
       if (setxattr(listing.c_str(), "user.DOSATTRIB", "0x22", 4, 0) != 0) skip = "no user extended attributes here";
       return std::vector<std::string>{};
     }},
    {"OwnerGroupAndModeOfAnotherUser",
     [](ListingIdentityTest& test, std::string&) {
       const std::string listing = test.tree_.Write("AREA/FILES.BBS", kEarlier);
       EXPECT_EQ(chown(listing.c_str(), kOtherUser, kOtherUser), 0);
       EXPECT_EQ(chmod(listing.c_str(), 0640), 0);
       return std::vector<std::string>{};
     },
     true},
    {"FolderTheRunnerMayNotWrite",
     [](ListingIdentityTest& test, std::string&) {
       const std::string listing = test.tree_.Write("AREA/FILES.BBS", kEarlier);
       // As root the run is nobody's, in root's folder.
       if (geteuid() == 0) {
         EXPECT_EQ(chown(listing.c_str(), kNobody, kNobody), 0);
       } else {
         EXPECT_EQ(chmod(test.area_.c_str(), 0555), 0);
       }
       return std::vector<std::string>{};
     },
     false, true},
    {"ListingOfAnotherUserTheRunnerMayWrite",
     [](ListingIdentityTest& test, std::string&) {
       const std::string listing = test.tree_.Write("AREA/FILES.BBS", kEarlier);
       EXPECT_EQ(chown(listing.c_str(), kOtherUser, kOtherUser), 0);
       EXPECT_EQ(chmod(listing.c_str(), 0666), 0);
       EXPECT_EQ(chmod(test.area_.c_str(), 0777), 0);
       return std::vector<std::string>{};
     },
     true, true},
};

INSTANTIATE_TEST_SUITE_P(Listings, ListingIdentityTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<IdentityCase>& info) { return info.param.name; });

}  // namespace
