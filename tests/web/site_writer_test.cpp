// The site written into a real folder, night after night: an area whose
// inputs did not change keeps its pages as they are (the same files, not
// written again), an area that changed is drawn anew, a page gone by hand
// comes back, and whatever was kept is byte for byte what a site drawn
// from nothing gives. Files are told apart by their inode: a page written
// again is a new file renamed over the old one.
#include "web/site_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/test_tree.h"
#include "web/site_hash.h"

namespace {

using testing_support::TempTree;
using web::BuiltArea;

struct FileState {
  ino_t inode = 0;
  std::string bytes;
};

std::map<std::string, FileState> Snapshot(const std::string& folder) {
  std::map<std::string, FileState> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    struct stat info;
    if (lstat(entry.path().c_str(), &info) != 0) continue;
    files[entry.path().filename().string()] = {info.st_ino, testing_support::ReadHostFile(entry.path().string())};
  }
  return files;
}

web::SiteFile File(const std::string& name, const std::string& description, std::uint32_t day) {
  web::SiteFile file;
  file.dosName = name;
  file.hostName = name;
  file.size = 1000 + static_cast<std::int64_t>(day);
  file.dateTime = (14u << 25) | (3u << 21) | (day << 16) | (10u << 11);  // 1994-03-DAY 10:00
  file.described = !description.empty();
  file.description = description;
  return file;
}

// Utils: three files, one in colour, with download links, the newest of
// the night; games: enough files for two pages and more than the newest
// uploads show.
std::vector<BuiltArea> Night() {
  BuiltArea utils;
  utils.fresh = true;
  utils.area.name = "Utils";
  utils.area.url = "https://bbs.example/utils/";
  utils.area.files = {File("ARJ.ZIP", "ARJ 2.41 - archiver\r\n", 25),
                      File("PKZ.ZIP", "\x1B[1;33mPKZIP\x1B[0m 2.04g\r\n", 26), File("NODIZ.ZIP", "", 27)};
  BuiltArea games;
  games.fresh = true;
  games.area.name = "Games";
  for (int i = 0; i < 201; ++i) {
    games.area.files.push_back(File("G" + std::to_string(1000 + i) + ".ZIP", "Game " + std::to_string(i) + "\r\n",
                                    static_cast<std::uint32_t>(1 + i % 20)));
  }
  return {utils, games};
}

// The digest is SHA-256: the standard's answers, whole and fed in pieces
// across the 64-byte blocks.
TEST(SiteHashTest, GivesTheKnownDigests) {
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{1000001}}) {
      web::SiteHash hash = web::StartHash();
      for (std::size_t at = 0; at < c.text.size(); at += piece) {
        web::AddBytes(hash, std::string_view(c.text).substr(at, piece));
      }
      EXPECT_EQ(web::FinishHash(hash), c.digest) << c.text.size() << " bytes in pieces of " << piece;
    }
  }
}

class SiteWriterTest : public ::testing::Test {
 protected:
  // The built time on the index comes from the clock: held still.
  void SetUp() override { setenv("LUMVEK_CLOCK", "1994-03-21 21:05:00", 1); }
  void TearDown() override { unsetenv("LUMVEK_CLOCK"); }

  void Write(const std::string& folder, const std::vector<BuiltArea>& areas) {
    std::string problem;
    ASSERT_TRUE(web::WriteSite(tree_.Path(folder), areas, problem)) << problem;
  }

  TempTree tree_;
};

struct NightCase {
  const char* what;
  std::function<void(std::vector<BuiltArea>&)> change;  // to the areas of the night
  const char* removed;                                  // a file taken out of the site by hand, or null
  std::set<std::string> drawn;                          // the files written again
};

TEST_F(SiteWriterTest, AKeptPageIsTheSameFileAndTheSameBytesAsADrawnOne) {
  const std::set<std::string> utils = {"area-utils.html", "area-utils.json"};
  const std::set<std::string> site = {"index.html", "new.html"};
  const NightCase cases[] = {
      {"nothing changed", [](std::vector<BuiltArea>&) {}, nullptr, {}},
      // Only the description's bytes differ: same size, same date.
      {"a description",
       [](std::vector<BuiltArea>& areas) { areas[0].area.files[0].description = "ARJ 2.42 - archiver\r\n"; },
       nullptr,
       {"area-utils.html", "area-utils.json", "new.html"}},
      {"a host name, in a download link",
       [](std::vector<BuiltArea>& areas) { areas[0].area.files[2].hostName = "no diz.zip"; },
       nullptr,
       {"area-utils.html", "area-utils.json"}},
      {"the area's url",
       [](std::vector<BuiltArea>& areas) { areas[0].area.url = "https://mirror.example/u"; },
       nullptr,
       {"area-utils.html", "area-utils.json"}},
      {"the date of one file on the second page, now the newest",
       [](std::vector<BuiltArea>& areas) { areas[1].area.files[200].dateTime = File("", "", 28).dateTime; },
       nullptr,
       {"area-games.2.html", "area-games.json", "new.html", "index.html"}},
      {"a page taken away", [](std::vector<BuiltArea>&) {}, "area-games.2.html", {"area-games.2.html"}},
      {"an area's data taken away", [](std::vector<BuiltArea>&) {}, "area-utils.json", {"area-utils.json"}},
      {"the index taken away", [](std::vector<BuiltArea>&) {}, "index.html", {"index.html"}},
      {"the stylesheet taken away", [](std::vector<BuiltArea>&) {}, "lumvek.css", {"lumvek.css"}},
  };
  for (const NightCase& night : cases) {
    SCOPED_TRACE(night.what);
    const std::string folder = std::string("site-") + std::to_string(&night - cases);
    std::vector<BuiltArea> areas = Night();
    Write(folder, areas);
    // A second night as the first, so that the list holds what it drew.
    Write(folder, areas);
    const std::map<std::string, FileState> before = Snapshot(tree_.Path(folder));
    // Every file of the site held by a second link, so that no inode is
    // freed for a new file to take: a rewritten file always shows a new one.
    const std::string held = tree_.Path(folder + "-held");
    std::filesystem::create_directory(held);
    for (const auto& entry : std::filesystem::directory_iterator(tree_.Path(folder)))
      if (entry.is_regular_file())
        std::filesystem::create_hard_link(entry.path(), held + "/" + entry.path().filename().string());
    night.change(areas);
    if (night.removed != nullptr) std::filesystem::remove(tree_.Path(folder + "/" + night.removed));
    Write(folder, areas);
    const std::map<std::string, FileState> after = Snapshot(tree_.Path(folder));

    // Drawn from nothing: every page, the same bytes.
    Write(folder + "-fresh", areas);
    std::map<std::string, FileState> fresh = Snapshot(tree_.Path(folder + "-fresh"));
    ASSERT_EQ(after.size(), fresh.size());
    for (const auto& [name, state] : after) {
      if (name == web::kPageListName) continue;
      ASSERT_EQ(fresh.count(name), 1u) << name;
      EXPECT_EQ(state.bytes, fresh[name].bytes) << name;
      const bool written = before.count(name) == 0 || before.at(name).inode != state.inode;
      EXPECT_EQ(written, night.drawn.count(name) != 0) << name;
    }
    // A night after it changes nothing, the list neither.
    Write(folder, areas);
    const std::map<std::string, FileState> again = Snapshot(tree_.Path(folder));
    for (const auto& [name, state] : again) EXPECT_EQ(state.inode, after.at(name).inode) << name;
  }
}

// A kept page is not even read: one changed by hand stays as it is until
// its area changes.
TEST_F(SiteWriterTest, AnAreaDrawnFromTheSameInputsIsNotDrawnAgain) {
  std::vector<BuiltArea> areas = Night();
  Write("site", areas);
  const std::string page = tree_.Read("site/area-games.html");
  tree_.Write("site/area-games.html", page + "<!-- the sysop's -->\n");
  Write("site", areas);
  EXPECT_EQ(tree_.Read("site/area-games.html"), page + "<!-- the sysop's -->\n");
  areas[1].area.files[0].description = "Game 0, again\r\n";
  Write("site", areas);
  const std::string drawn = tree_.Read("site/area-games.html");
  EXPECT_EQ(drawn.find("the sysop's"), std::string::npos);
  EXPECT_NE(drawn.find("Game 0, again"), std::string::npos);
}

}  // namespace
