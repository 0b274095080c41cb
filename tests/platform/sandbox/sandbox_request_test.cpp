#include "platform/sandbox/sandbox_request.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using platform::sandbox::SandboxRequest;
using platform::sandbox::SandboxRequestHead;

struct Case {
  const char* what;
  std::uint32_t words;
  bool hasArchive;
  std::string texts;
  std::vector<std::string> expected;  // empty: refused
};

// Each case's texts lie in a buffer of exactly their length, so that a
// read past their end is a fault the sanitizer sees.
TEST(SandboxRequestTest, StartTextsSplitIntoExactlyTheWordsTheHeadCounts) {
  using namespace std::string_literals;
  const std::vector<Case> cases = {
      {"program, argv and archive",
       3,
       true,
       "/usr/bin/unzip\0unzip\0/in/0/A.ZIP\0A.ZIP\0"s,
       {"/usr/bin/unzip", "unzip", "/in/0/A.ZIP", "A.ZIP"}},
      {"no archive", 2, false, "/bin/tool\0tool\0"s, {"/bin/tool", "tool"}},
      {"an empty word", 3, false, "/bin/tool\0\0x\0"s, {"/bin/tool", "", "x"}},
      {"the last word not ended", 2, false, "/bin/tool\0tool"s, {}},
      {"no NUL at all", 2, false, "/bin/tool tool"s, {}},
      {"nothing", 2, false, ""s, {}},
      {"a word short", 3, false, "/bin/tool\0tool\0"s, {}},
      {"the archive's name missing", 2, true, "/bin/tool\0tool\0"s, {}},
      {"a word more", 2, false, "/bin/tool\0tool\0extra\0"s, {}},
      {"a program without its name", 1, false, "/bin/tool\0"s, {}},
      {"more words counted than bytes", 0xFFFFFFFFu, true, "a\0b\0"s, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<char[]> texts(new char[c.texts.size()]);
    c.texts.copy(texts.get(), c.texts.size());
    SandboxRequestHead head{SandboxRequest::Start, 0, 60, 0, 1024, c.words, c.hasArchive ? 1u : 0u, 0, 0, 0};
    std::vector<char*> words = {nullptr};
    const bool taken = platform::sandbox::SplitStartTexts(head, texts.get(), c.texts.size(), words);
    EXPECT_EQ(taken, !c.expected.empty());
    EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), c.expected);
  }
}

}  // namespace
