// WildcardMatch over two arbitrary texts, against a plain matcher where one
// side holds no wildcard (names never do). With wildcards on both sides the
// step-by-step rule is not symmetric ("*?p*" and "*x"), so that is not
// asked of it.
#include <string>
#include <string_view>
#include <vector>

#include "dos_path/path_helpers.h"
#include "fuzz_drive.h"
#include "text/text_format.h"

namespace {

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

bool SameCharacter(char a, char b) {
  return text::UpCaseChar(a) == text::UpCaseChar(b);
}

// Glob matching of a mask against a name without wildcards: "?" one
// character, "*" any run, the rest equal after upper-casing.
bool ReferenceMatch(std::string_view mask, std::string_view name) {
  // reachable[j]: the mask so far matches the first j characters of name.
  std::vector<bool> reachable(name.size() + 1, false);
  reachable[0] = true;
  for (char m : mask) {
    std::vector<bool> next(name.size() + 1, false);
    for (std::size_t j = 0; j <= name.size(); ++j) {
      if (m == '*') {
        next[j] = reachable[j] || (j > 0 && next[j - 1]);
      } else if (j > 0 && reachable[j - 1] && (m == '?' || SameCharacter(m, name[j - 1]))) {
        next[j] = true;
      }
    }
    reachable = std::move(next);
  }
  return reachable[name.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput input{data, size};
  std::string first(input.Part(300));
  std::string second(input.Part(300));
  std::string_view a = std::string_view(first).substr(0, 255);
  std::string_view b = std::string_view(second).substr(0, 255);

  bool verdict = dos_path::WildcardMatch(first, second);
  if (!HasWildcard(b)) FUZZ_CHECK(verdict == ReferenceMatch(a, b));
  if (!HasWildcard(a)) FUZZ_CHECK(verdict == ReferenceMatch(b, a));
  FUZZ_CHECK(dos_path::WildcardMatch(first, first));
  if (!HasWildcard(a)) {
    // A name meets "*" and a "?" for each of its characters.
    FUZZ_CHECK(dos_path::WildcardMatch("*", first));
    FUZZ_CHECK(dos_path::WildcardMatch(std::string(a.size(), '?'), first));
  }
  return 0;
}
