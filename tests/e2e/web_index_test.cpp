// The web index through the real binary, from archives made by the real
// zip and read by the real unzip: every file on its area's page with its
// description drawn as a DOS screen shows it, hostile descriptions and
// host names as text only, pages left alone when nothing changed, and
// only the site's own pages removed. Then in a real browser where one is
// installed (Debian's headless Chromium), and through tidy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/test_tree.h"

namespace {

using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::TempTree;

struct Upload {
  std::string hostName;
  std::optional<std::string> diz;  // none: the archive has no description
  int day;                         // of March 1994: the upload's date
  // Fragments of the area page's HTML its description must give.
  std::vector<std::string> html;
};

const std::string kEighty = "+" + std::string(78, '=') + "+";

std::vector<Upload> Uploads() {
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "Plain line " + std::to_string(i) + "\r\n";
  return {
      {"BANNER.ZIP",
       "\xC9\xCD\xCD\xCD\xBB\r\n\xBA\x01 \x02\xBA  \xB0\xB1\xB2\xDB\r\n\xC8\xCD\xCD\xCD\xBC Caf\x82\r\n",
       1,
       {"\u2554\u2550\u2550\u2550\u2557\n\u2551\u263A \u263B\u2551  "
        "\u2591\u2592\u2593\u2588\n\u255A\u2550\u2550\u2550\u255D "
        "Caf\u00E9"}},
      {"ANSI.ZIP",
       "\x1B[1;33mYELLOW\x1B[0m and \x1B[37;44mblue\x1B[0m\r\n",
       2,
       {"<span class=\"f14\">YELLOW</span> and <span class=\"b1\">blue</span>"}},
      {"WIDE.ZIP", kEighty + "\r\n" + kEighty + "\r\n", 3, {kEighty + "\n" + kEighty + "</pre>"}},
      {"TEN.ZIP", ten, 4, {"Plain line 1\n", "Plain line 10</pre>"}},
      {"TAB.ZIP", "Name\tSize\r\n", 5, {"Name    Size</pre>"}},
      {"NODIZ.ZIP", std::nullopt, 6, {}},
      {"SCRIPT.ZIP",
       "<script>document.title='PWNED'</script>\r\n",
       7,
       {"&lt;script&gt;document.title='PWNED'&lt;/script&gt;"}},
      {"IMG.ZIP", "<img src=x onerror=alert(1)>\r\n", 8, {"&lt;img src=x onerror=alert(1)&gt;"}},
      {"IFRAME.ZIP",
       "</pre><iframe src=javascript:alert(1)>\r\n",
       9,
       {"&lt;/pre&gt;&lt;iframe src=javascript:alert(1)&gt;"}},
      {"JSURL.ZIP",
       "<a href=\"javascript:alert(1)\">click</a>\r\n",
       10,
       {"&lt;a href=\"javascript:alert(1)\"&gt;click&lt;/a&gt;"}},
      // Not UTF-8: each byte is its CP437 glyph.
      {"BYTES.ZIP", "\xC3\x28\xFF\xFE\x80\r\n", 11, {"\u251C(\u00A0\u25A0\u00C7</pre>"}},
      {"OSC.ZIP", "\x1B]0;PWNED\x07Title kept\x1B[2J\r\n", 12, {"<pre class=\"diz\">Title kept</pre>"}},
      // A host name that is markup: a DOS alias is listed, the link encodes it.
      {"x\"'><b>.zip", "Hostile name\r\n", 13, {}},
  };
}

class WebIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Upload& upload : Uploads()) {
      std::vector<testing_support::ArchiveMember> members = {{"PROGRAM.EXE", std::string(200, 'p')}};
      if (upload.diz) members.push_back({"FILE_ID.DIZ", *upload.diz});
      const auto zip = testing_support::MakeToolArchive(testing_support::ToolArchiveKind::Zip, members);
      ASSERT_TRUE(zip.ok) << zip.error;
      const std::string path = tree_.Write("BBS/UTILS/" + upload.hostName, zip.bytes);
      ASSERT_TRUE(testing_support::SetHostFileTime(path, {1994, 3, upload.day, 10, 0, 0}));
    }
    const auto other = testing_support::MakeToolArchive(
        testing_support::ToolArchiveKind::Zip, {{"FILE_ID.DIZ", "Other area\r\n"}, {"A.EXE", std::string(200, 'a')}});
    ASSERT_TRUE(other.ok) << other.error;
    ASSERT_TRUE(testing_support::SetHostFileTime(tree_.Write("BBS/GAMES/GAME.ZIP", other.bytes), {1994, 3, 20, 9}));
  }

  std::map<std::string, std::string> Environment() const {
    return {{"LUMVEK_DRIVES", "C=" + tree_.Path("BBS")},
            {"LUMVEK_CLOCK", "1994-03-21 21:05:00"},
            {"TMPDIR", temp_.root()},
            {"PKTMP", ""},
            {"LUMVEK_CACHE", "off"}};
  }

  std::string AreasText(bool withGames = true) const {
    std::string text = "drives = { C = \"" + tree_.Path("BBS") + "\" }\nweb = \"" + tree_.Path("site") +
                       "\"\n\n[[area]]\nname = \"Utils <&> Tools\"\ndirectory = 'C:\\UTILS'\nswitches = [\"/o\"]\n"
                       "url = \"https://bbs.example/files/utils\"\n";
    if (withGames) text += "\n[[area]]\nname = \"games\"\ndirectory = 'C:\\GAMES'\nswitches = [\"/o\"]\n";
    return text;
  }

  ProcessResult RunAreas(const std::string& text, const std::vector<std::string>& more = {}) {
    std::vector<std::string> arguments = {"--areas", tree_.Write("areas.toml", text)};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return RunProcess(LUMVEK_BINARY, arguments, tree_.root(), Environment());
  }

  std::string Site(const std::string& name) const { return tree_.Read("site/" + name); }

  // Every file of the site and its modification time in nanoseconds.
  std::map<std::string, long long> Times(const std::string& folder = "site") const {
    std::map<std::string, long long> times;
    for (const auto& entry : std::filesystem::directory_iterator(tree_.Path(folder))) {
      struct stat info;
      if (lstat(entry.path().c_str(), &info) != 0) continue;
      times[entry.path().filename().string()] = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    }
    return times;
  }

  // Every file of the site and its inode: a page written again is a new
  // file renamed over the old one.
  std::map<std::string, ino_t> Inodes(const std::string& folder = "site") const {
    std::map<std::string, ino_t> inodes;
    for (const auto& entry : std::filesystem::directory_iterator(tree_.Path(folder))) {
      struct stat info;
      if (lstat(entry.path().c_str(), &info) == 0) inodes[entry.path().filename().string()] = info.st_ino;
    }
    return inodes;
  }

  TempTree tree_;
  TempTree temp_;
};

TEST_F(WebIndexTest, EveryFileAndDescriptionIsTextOnItsAreasPage) {
  const ProcessResult result = RunAreas(AreasText());
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string page = Site("area-utils-tools.html");
  for (const Upload& upload : Uploads()) {
    for (const std::string& fragment : upload.html) EXPECT_NE(page.find(fragment), std::string::npos) << fragment;
  }
  // Every upload by its DOS name, in the listing's order, the one without a
  // description saying so.
  std::size_t at = 0;
  for (const char* name : {"ANSI.ZIP", "BANNER.ZIP", "BYTES.ZIP", "IFRAME.ZIP", "IMG.ZIP", "JSURL.ZIP", "NODIZ.ZIP",
                           "OSC.ZIP", "SCRIPT.ZIP", "TAB.ZIP", "TEN.ZIP", "WIDE.ZIP"}) {
    at = page.find("<h2>" + std::string(name) + "</h2>", at);
    ASSERT_NE(at, std::string::npos) << name;
  }
  const std::size_t noDiz = page.find("<h2>NODIZ.ZIP</h2>");
  EXPECT_EQ(page.find("<p class=\"none\">No description</p>", noDiz), page.find("<p class=\"none\">", noDiz));
  EXPECT_NE(page.find("<p class=\"none\">No description</p>", noDiz), std::string::npos);
  // The hostile host name: a link with every markup byte encoded.
  EXPECT_NE(page.find("href=\"https://bbs.example/files/utils/x%22%27%3E%3Cb%3E.zip\""), std::string::npos);
  EXPECT_NE(page.find("href=\"https://bbs.example/files/utils/BANNER.ZIP\""), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  // Markup only the site's own: no element a description or a name made.
  for (const char* tag : {"<script", "<img", "<iframe", "<a href=\"javascript", "\x1B", "PWNED\"", "<b>"}) {
    EXPECT_EQ(page.find(tag), std::string::npos) << tag;
  }
  EXPECT_EQ(Site("area-games.html").find("download"), std::string::npos);  // no url: no link
  // The index and the newest uploads.
  const std::string index = Site("index.html");
  EXPECT_NE(index.find(">Utils &lt;&amp;&gt; Tools</a>"), std::string::npos) << index;
  EXPECT_NE(index.find("<td class=\"n\">13</td>"), std::string::npos);
  EXPECT_NE(index.find("Built 1994-03-21 21:05"), std::string::npos);
  EXPECT_NE(index.find("<script src=\"lumvek.js\" defer></script>"), std::string::npos);
  const std::string newest = Site("new.html");
  const std::size_t game = newest.find("area-games.html#f1\">GAME.ZIP");
  const std::size_t hostile = newest.find(">Hostile name</td>");
  const std::size_t banner = newest.find(">BANNER.ZIP</a>");
  ASSERT_NE(game, std::string::npos) << newest;
  EXPECT_LT(game, hostile);
  EXPECT_LT(hostile, banner);
  // Each page under its policy, with nothing of the host in the site.
  for (const auto& [name, time] : Times()) {
    const std::string text = Site(name);
    if (name.ends_with(".html")) {
      EXPECT_NE(text.find("Content-Security-Policy"), std::string::npos) << name;
    }
    for (const std::string& host : {tree_.root(), temp_.root(), std::string("namespaces"), std::string("/usr/bin")}) {
      EXPECT_EQ(text.find(host), std::string::npos) << name << " holds " << host;
    }
    EXPECT_EQ(text.find("style="), std::string::npos) << name;
  }
}

TEST_F(WebIndexTest, AWarmRunRewritesNoPageAndRemovesOnlyItsOwn) {
  ASSERT_EQ(RunAreas(AreasText()).exitCode, 0);
  tree_.Write("site/notes.html", "the sysop's own page\n");
  tree_.Write("site/area-mine.txt", "not the site's\n");
  const std::map<std::string, long long> before = Times();
  sleep(1);
  ASSERT_EQ(RunAreas(AreasText()).exitCode, 0);
  EXPECT_EQ(Times(), before);
  // An area that left the file: its pages go, nothing else does.
  ASSERT_EQ(RunAreas(AreasText(false)).exitCode, 0);
  std::map<std::string, long long> after = Times();
  EXPECT_EQ(after.count("area-games.html"), 0u);
  EXPECT_EQ(after.count("area-games.json"), 0u);
  for (const char* kept : {"notes.html", "area-mine.txt", "area-utils-tools.html", "lumvek.css"}) {
    EXPECT_EQ(after[kept], before.at(kept)) << kept;
  }
  EXPECT_EQ(Site(".lumvek-pages").find("games"), std::string::npos);
  EXPECT_EQ(Site("index.html").find("games"), std::string::npos);
}

TEST_F(WebIndexTest, AChangedAreaIsDrawnAgainAndTheOthersKeepTheirPages) {
  ASSERT_EQ(RunAreas(AreasText()).exitCode, 0);
  ASSERT_EQ(RunAreas(AreasText()).exitCode, 0);
  const std::map<std::string, ino_t> before = Inodes();
  const std::string utilsPage = Site("area-utils-tools.html");
  // A new upload in one area, and a page of the other taken away by hand.
  ASSERT_TRUE(testing_support::SetHostFileTime(tree_.Write("BBS/GAMES/NEW.ZIP", tree_.Read("BBS/GAMES/GAME.ZIP")),
                                               {1994, 3, 21, 9}));
  std::filesystem::remove(tree_.Path("site/area-utils-tools.html"));
  ASSERT_EQ(RunAreas(AreasText()).exitCode, 0);
  const std::map<std::string, ino_t> after = Inodes();
  EXPECT_NE(after.at("area-games.html"), before.at("area-games.html"));
  EXPECT_NE(Site("area-games.html").find("<h2>NEW.ZIP</h2>"), std::string::npos);
  EXPECT_NE(Site("new.html").find("NEW.ZIP"), std::string::npos);
  EXPECT_EQ(Site("area-utils-tools.html"), utilsPage);
  EXPECT_EQ(after.at("area-utils-tools.json"), before.at("area-utils-tools.json"));
  EXPECT_EQ(after.at("lumvek.css"), before.at("lumvek.css"));
  // Byte for byte the site a run draws from nothing.
  ASSERT_EQ(RunAreas(AreasText(), {"--web", tree_.Path("fresh")}).exitCode, 0);
  const std::map<std::string, ino_t> fresh = Inodes("fresh");
  EXPECT_EQ(fresh.size(), after.size());
  for (const auto& [name, inode] : fresh) {
    if (name == ".lumvek-pages") continue;
    EXPECT_EQ(Site(name), tree_.Read("fresh/" + name)) << name;
  }
}

// The link names the file the scan found, by the host name it found:
// also where the DOS path of the file passes 79 characters and no lookup
// by that path can find it again.
TEST_F(WebIndexTest, TheDownloadLinkIsTheHostNameTheScanFound) {
  const std::string deep = "D1234567/D1234567/D1234567/D1234567/D1234567/D1234567/D1234567/X";
  const std::string game = tree_.Read("BBS/GAMES/GAME.ZIP");
  for (const char* name : {"A.ZIP", "LONGNAME.ZIP", "long name here.zip"})
    tree_.Write("BBS/" + deep + "/" + name, game);
  std::string directory = "C:\\" + deep;
  for (std::size_t at; (at = directory.find('/')) != std::string::npos;) directory.replace(at, 1, "\\");
  ASSERT_EQ(directory.size(), 67u);
  const std::string text = "drives = { C = \"" + tree_.Path("BBS") + "\" }\nweb = \"" + tree_.Path("site") +
                           "\"\n[[area]]\nname = \"deep\"\ndirectory = '" + directory +
                           "'\nlisting = 'C:\\DEEP.BBS'\nswitches = [\"/o\"]\nurl = \"https://bbs.example/deep\"\n";
  ASSERT_EQ(RunAreas(text).exitCode, 0);
  const std::string page = Site("area-deep.html");
  for (const char* link : {"/deep/A.ZIP\"", "/deep/LONGNAME.ZIP\"", "/deep/long%20name%20here.zip\""}) {
    EXPECT_NE(page.find(std::string("href=\"https://bbs.example") + link), std::string::npos) << link;
  }
}

TEST_F(WebIndexTest, AnAreaThatFailsKeepsItsPages) {
  ASSERT_EQ(RunAreas(AreasText()).exitCode, 0);
  const std::map<std::string, long long> before = Times();
  const std::string page = Site("area-games.html");
  // A new upload, then a listing the run cannot write: the area fails.
  tree_.Write("BBS/GAMES/NEW.ZIP", tree_.Read("BBS/GAMES/GAME.ZIP"));
  std::filesystem::remove(tree_.Path("BBS/GAMES/FILES.BBS"));
  tree_.MakeDirectory("BBS/GAMES/FILES.BBS");
  const ProcessResult failed = RunAreas(AreasText());
  EXPECT_EQ(failed.exitCode, 255);
  EXPECT_EQ(Site("area-games.html"), page);
  std::map<std::string, long long> after = Times();
  EXPECT_EQ(after["area-games.html"], before.at("area-games.html"));
  EXPECT_EQ(after["area-games.json"], before.at("area-games.json"));
  EXPECT_NE(Site("index.html").find("(not updated by the last run)"), std::string::npos);
  EXPECT_NE(Site("index.html").find("href=\"area-games.html\""), std::string::npos);
  EXPECT_NE(Site("new.html").find("GAME.ZIP"), std::string::npos);
  EXPECT_NE(Site(".lumvek-pages").find("area-games.html"), std::string::npos);
}

TEST_F(WebIndexTest, ASingleAreaBuildsItsOwnSiteAndTouchesNoOther) {
  ASSERT_EQ(RunAreas(AreasText()).exitCode, 0);
  const std::map<std::string, long long> nightly = Times();
  // The option wins over the areas file's key, and a single run has a site
  // of its own, its area named by its DOS path.
  const ProcessResult single =
      RunProcess(LUMVEK_BINARY, {"--web", tree_.Path("one"), "/p:C:\\GAMES", "/f:C:\\GAMES\\FILES.BBS", "/o"},
                 tree_.Path("BBS"), Environment());
  ASSERT_EQ(single.exitCode, 0) << single.err;
  EXPECT_NE(tree_.Read("one/area-c-games.html").find("<h2>GAME.ZIP</h2>"), std::string::npos);
  EXPECT_NE(tree_.Read("one/index.html").find(">C:\\GAMES</a>"), std::string::npos);
  // The listing itself is no file of the area.
  EXPECT_EQ(tree_.Read("one/area-c-games.html").find("FILES.BBS"), std::string::npos);
  EXPECT_EQ(Times(), nightly);
  ASSERT_EQ(RunAreas(AreasText(), {"--web", tree_.Path("two")}).exitCode, 0);
  EXPECT_NE(tree_.Read("two/area-games.html").find("GAME.ZIP"), std::string::npos);
  EXPECT_EQ(Times(), nightly);
}

TEST_F(WebIndexTest, AnAreaOfManyFilesHasPagesLinkedInTurn) {
  const std::string game = tree_.Read("BBS/GAMES/GAME.ZIP");
  for (int i = 0; i < 450; ++i) tree_.Write("BBS/MANY/F" + std::to_string(1000 + i) + ".ZIP", game);
  const std::string text = "drives = { C = \"" + tree_.Path("BBS") + "\" }\nweb = \"" + tree_.Path("site") +
                           "\"\n[[area]]\nname = \"many\"\ndirectory = 'C:\\MANY'\nswitches = [\"/o\"]\n";
  ASSERT_EQ(RunAreas(text).exitCode, 0);
  const std::string first = Site("area-many.html");
  const std::string second = Site("area-many.2.html");
  const std::string third = Site("area-many.3.html");
  EXPECT_NE(first.find("<h2>F1000.ZIP</h2>"), std::string::npos);
  EXPECT_NE(first.find("<h2>F1199.ZIP</h2>"), std::string::npos);
  EXPECT_EQ(first.find("<h2>F1200.ZIP</h2>"), std::string::npos);
  EXPECT_NE(second.find("<h2>F1200.ZIP</h2>"), std::string::npos);
  EXPECT_NE(third.find("<h2>F1449.ZIP</h2>"), std::string::npos);
  EXPECT_NE(first.find("rel=\"next\" href=\"area-many.2.html\""), std::string::npos);
  EXPECT_NE(second.find("rel=\"prev\" href=\"area-many.html\""), std::string::npos);
  EXPECT_NE(second.find("rel=\"next\" href=\"area-many.3.html\""), std::string::npos);
  EXPECT_EQ(third.find("rel=\"next\""), std::string::npos);
  // The newest uploads stop at a hundred.
  const std::string newest = Site("new.html");
  std::size_t rows = 0;
  for (std::size_t at = 0; (at = newest.find("<tr><td><time", at)) != std::string::npos; ++at) ++rows;
  EXPECT_EQ(rows, 100u);
}

// A browser, where one is installed.
std::string Browser() {
  for (const char* path : {"/usr/bin/chromium-headless-shell", "/usr/bin/chromium"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

class WebIndexBrowserTest : public WebIndexTest {
 protected:
  ProcessResult Browse(const std::vector<std::string>& what) {
    std::vector<std::string> arguments = {"--headless",
                                          "--no-sandbox",
                                          "--disable-gpu",
                                          "--no-first-run",
                                          "--disable-background-networking",
                                          "--disable-component-update",
                                          "--disable-sync",
                                          "--user-data-dir=" + temp_.Path("profile")};
    arguments.insert(arguments.end(), what.begin(), what.end());
    return RunProcess(Browser(), arguments, tree_.root(), {{"HOME", temp_.root()}});
  }
};

TEST_F(WebIndexBrowserTest, TheDomHoldsTheDescriptionsAsTextAndNoElementOfTheirs) {
  if (Browser().empty()) GTEST_SKIP() << "no chromium-headless-shell or chromium installed";
  ASSERT_EQ(RunAreas(AreasText()).exitCode, 0);
  const ProcessResult dom = Browse({"--dump-dom", "file://" + tree_.Path("site/area-utils-tools.html")});
  ASSERT_EQ(dom.exitCode, 0) << dom.err;
  // The title as built: no description ran.
  EXPECT_NE(dom.out.find("<title>Files: Utils &lt;&amp;&gt; Tools</title>"), std::string::npos) << dom.out;
  EXPECT_EQ(dom.out.find("PWNED</title>"), std::string::npos);
  // The DOM's text as the browser writes it out: a no-break space by name.
  for (const Upload& upload : Uploads()) {
    for (std::string fragment : upload.html) {
      for (std::size_t at; (at = fragment.find("\u00A0")) != std::string::npos;) fragment.replace(at, 2, "&nbsp;");
      EXPECT_NE(dom.out.find(fragment), std::string::npos) << fragment;
    }
  }
  // Elements of the page: only the site's own kinds.
  std::set<std::string> tags;
  const std::regex tag("<([a-z][a-z0-9]*)");
  for (std::sregex_iterator it(dom.out.begin(), dom.out.end(), tag), end; it != end; ++it) tags.insert((*it)[1]);
  EXPECT_EQ(tags, (std::set<std::string>{"html", "head", "meta", "title", "link", "body", "header", "nav", "a", "h1",
                                         "main", "section", "h2", "p", "span", "time", "pre", "footer"}));
}

TEST_F(WebIndexBrowserTest, AnAreaPageDrawsSomething) {
  if (Browser().empty()) GTEST_SKIP() << "no chromium-headless-shell or chromium installed";
  ASSERT_EQ(RunAreas(AreasText()).exitCode, 0);
  tree_.Write("site/blank.html", "<!DOCTYPE html><html><head><title>b</title></head><body></body></html>\n");
  const std::string shot = temp_.Path("area.png");
  const std::string blank = temp_.Path("blank.png");
  for (const auto& [page, png] : {std::pair{std::string("area-utils-tools.html"), shot}, {"blank.html", blank}}) {
    const ProcessResult result =
        Browse({"--window-size=1000,1600", "--screenshot=" + png, "file://" + tree_.Path("site/" + page)});
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }
  // A PNG of one colour packs into very few bytes; text, colours and boxes
  // do not.
  const std::string drawn = testing_support::ReadHostFile(shot);
  const std::string empty = testing_support::ReadHostFile(blank);
  ASSERT_EQ(drawn.substr(1, 3), "PNG");
  ASSERT_FALSE(empty.empty());
  EXPECT_GT(drawn.size(), 10 * empty.size()) << drawn.size() << " bytes against " << empty.size();
  if (const char* keep = std::getenv("LUMVEK_KEEP_SCREENSHOT")) testing_support::WriteHostFile(keep, drawn);
}

TEST_F(WebIndexTest, TidyFindsNoErrorInAnyPage) {
  if (access("/usr/bin/tidy", X_OK) != 0) GTEST_SKIP() << "tidy is not installed";
  ASSERT_EQ(RunAreas(AreasText()).exitCode, 0);
  for (const char* page : {"index.html", "new.html", "area-utils-tools.html", "area-games.html"}) {
    const ProcessResult result =
        RunProcess("/usr/bin/tidy", {"-q", "-e", tree_.Path(std::string("site/") + page)}, tree_.root());
    // 0: clean, 1: warnings alone, 2: errors.
    EXPECT_EQ(result.exitCode, 0) << page << ": " << result.err << result.out;
  }
}

}  // namespace
