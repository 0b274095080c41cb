// The index's search box in a real browser (Debian's headless Chromium,
// where one is installed): the site served over HTTP on the loopback by a
// plain static server in the test, a word typed into the box by a script
// of the same site, and the results read from the DOM the browser ends
// with. Every word must match a file's name or description, any case,
// over all areas; a result is text, never markup.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/test_tree.h"

namespace {

using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::TempTree;

// Serves the files of one folder, one request per connection, as any
// static web server would.
class StaticServer {
 public:
  explicit StaticServer(std::string folder) : folder_(std::move(folder)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~StaticServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  // 0 when the loopback cannot carry a connection (a network namespace
  // of its own with lo down binds, but connects nowhere).
  int port() const {
    if (port_ == 0) return 0;
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    const bool reached =
        probe >= 0 && connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (probe >= 0) close(probe);
    return reached ? port_ : 0;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (poll(&waiting, 1, 50) <= 0) continue;
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = read(connection, buffer, sizeof(buffer));
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      std::smatch match;
      std::string answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      static const std::regex line("^GET /([A-Za-z0-9._-]*)[ ?]");
      if (std::regex_search(request, match, line) && match[1].str().find("..") == std::string::npos) {
        const std::string name = match[1].str().empty() ? "index.html" : match[1].str();
        if (access((folder_ + "/" + name).c_str(), R_OK) == 0) {
          const std::string body = testing_support::ReadHostFile(folder_ + "/" + name);
          const std::map<std::string, std::string> types = {{".html", "text/html; charset=utf-8"},
                                                            {".css", "text/css"},
                                                            {".js", "text/javascript"},
                                                            {".json", "application/json"}};
          std::string type = "application/octet-stream";
          for (const auto& [extension, kind] : types) {
            if (name.ends_with(extension)) type = kind;
          }
          answer = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
        }
      }
      for (std::size_t sent = 0; sent < answer.size();) {
        const ssize_t put = write(connection, answer.data() + sent, answer.size() - sent);
        if (put <= 0) break;
        sent += static_cast<std::size_t>(put);
      }
      close(connection);
    }
  }

  std::string folder_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string Browser() {
  for (const char* path : {"/usr/bin/chromium-headless-shell", "/usr/bin/chromium"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

class WebSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::pair<std::string, std::string> uploads[] = {
        {"UTILS/BANNER.ZIP", "Banner art, \xC9\xCD\xBB in a box\r\n"},
        {"UTILS/TOOLS.ZIP", "Disk tools\r\nand a banner MAKER\r\n"},
        {"UTILS/SCRIPT.ZIP", "<script>document.title='PWNED'</script> viewer\r\n"},
        {"GAMES/GAME.ZIP", "A game of banners\r\n"},
    };
    for (const auto& [path, diz] : uploads) {
      const auto zip = testing_support::MakeToolArchive(testing_support::ToolArchiveKind::Zip,
                                                        {{"FILE_ID.DIZ", diz}, {"A.EXE", std::string(100, 'a')}});
      ASSERT_TRUE(zip.ok) << zip.error;
      tree_.Write("BBS/" + path, zip.bytes);
    }
    const std::string areas = "drives = { C = \"" + tree_.Path("BBS") + "\" }\nweb = \"" + tree_.Path("site") +
                              "\"\n[[area]]\nname = \"Utils\"\ndirectory = 'C:\\UTILS'\nswitches = [\"/o\"]\n"
                              "[[area]]\nname = \"Games\"\ndirectory = 'C:\\GAMES'\nswitches = [\"/o\"]\n";
    const ProcessResult run =
        RunProcess(LUMVEK_BINARY, {"--areas", tree_.Write("areas.toml", areas)}, tree_.root(),
                   {{"LUMVEK_DRIVES", "C=" + tree_.Path("BBS")}, {"TMPDIR", temp_.root()}, {"PKTMP", ""}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  // The index with one more script of the site's own, which types the
  // words into the box; the DOM once the browser is done.
  ProcessResult Search(const std::string& words, int port) {
    std::string page = tree_.Read("site/index.html");
    const std::string script = "<script src=\"lumvek.js\" defer></script>\n";
    const std::size_t at = page.find(script);
    EXPECT_NE(at, std::string::npos);
    page.insert(at + script.size(), "<script src=\"type.js\" defer></script>\n");
    tree_.Write("site/search.html", page);
    tree_.Write("site/type.js", "'use strict';\nvar box = document.getElementById('q');\nbox.value = '" + words +
                                    "';\nbox.dispatchEvent(new Event('input'));\n");
    return RunProcess(
        Browser(),
        {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--user-data-dir=" + temp_.Path("profile"),
         "--virtual-time-budget=10000", "--dump-dom", "http://127.0.0.1:" + std::to_string(port) + "/search.html"},
        tree_.root(), {{"HOME", temp_.root()}});
  }

  TempTree tree_;
  TempTree temp_;
};

TEST_F(WebSearchTest, EveryWordFindsItsFilesInEveryAreaAsText) {
  if (Browser().empty()) GTEST_SKIP() << "no chromium-headless-shell or chromium installed";
  StaticServer server(tree_.Path("site"));
  if (server.port() == 0) GTEST_SKIP() << "no loopback socket to serve the site on";
  const struct {
    const char* words;
    std::set<std::string> found;  // "NAME (area) link"
  } cases[] = {
      {"banner",
       {"BANNER.ZIP (Utils) area-utils.html#f1", "TOOLS.ZIP (Utils) area-utils.html#f3",
        "GAME.ZIP (Games) area-games.html#f1"}},
      {"Banner  maker", {"TOOLS.ZIP (Utils) area-utils.html#f3"}},
      {"\\u2554\\u2550", {"BANNER.ZIP (Utils) area-utils.html#f1"}},
      {"tools.zip", {"TOOLS.ZIP (Utils) area-utils.html#f3"}},
      {"<script>", {"SCRIPT.ZIP (Utils) area-utils.html#f2"}},
      {"banner nowhere", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    const ProcessResult dom = Search(c.words, server.port());
    ASSERT_EQ(dom.exitCode, 0) << dom.err;
    const std::size_t start = dom.out.find("<ol id=\"results\"");
    ASSERT_NE(start, std::string::npos) << dom.out;
    const std::string results = dom.out.substr(start, dom.out.find("</ol>", start) - start);
    std::set<std::string> found;
    const std::regex item("<li><a href=\"([^\"]*)\">([^<]*)</a> \\(([^)]*)\\) ");
    for (std::sregex_iterator it(results.begin(), results.end(), item), end; it != end; ++it) {
      found.insert((*it)[2].str() + " (" + (*it)[3].str() + ") " + (*it)[1].str());
    }
    EXPECT_EQ(found, c.found) << results;
    EXPECT_EQ(results.find("hidden") == std::string::npos, !c.found.empty()) << results;
    // A description is text in its result, and ran nothing.
    EXPECT_EQ(results.find("<script"), std::string::npos);
    EXPECT_NE(dom.out.find("<title>File areas</title>"), std::string::npos);
  }
}

}  // namespace
