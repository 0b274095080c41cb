// WildcardMatch: both texts may hold wildcards. A "*" tries every rest of
// the other text; the verdict for a pair of rests depends on nothing else,
// so each pair is decided once and remembered. That keeps "*a*a*a..."
// against a long text at most 256 x 256 decisions instead of an exponential
// search, with the same verdicts.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "dos_path/path_helpers.h"
#include "text/text_format.h"

namespace dos_path {

namespace {

enum class Verdict : std::uint8_t { Unknown, Match, NoMatch };

class WildcardMatcher {
 public:
  WildcardMatcher(std::string_view first, std::string_view second)
      : a_(first), b_(second), verdicts_((a_.size() + 1) * (b_.size() + 1), Verdict::Unknown) {}

  // Whether the rest of the first text from i matches the rest of the
  // second text from j.
  bool Matches(std::size_t i, std::size_t j) {
    Verdict& known = verdicts_[i * (b_.size() + 1) + j];
    if (known == Verdict::Unknown) known = Decide(i, j) ? Verdict::Match : Verdict::NoMatch;
    return known == Verdict::Match;
  }

 private:
  static bool OnlyStars(std::string_view text, std::size_t from) {
    return text.find_first_not_of('*', from) == std::string_view::npos;
  }

  bool Decide(std::size_t i, std::size_t j) {
    const std::size_t aEnd = a_.size();
    const std::size_t bEnd = b_.size();
    bool verdict = true;
    if ((i == aEnd) != (j == bEnd)) verdict = i == aEnd ? b_[j] == '*' : a_[i] == '*';
    while (verdict && i < aEnd && j < bEnd) {
      if (a_[i] == '?' || b_[j] == '?') {
        ++i;
        ++j;
      } else if (a_[i] == '*') {
        ++i;
        if (i == aEnd) {
          j = bEnd;
        } else {
          verdict = AnyRestOfSecondMatches(i, j);
          if (verdict) i = aEnd, j = bEnd;
        }
      } else if (b_[j] == '*') {
        ++j;
        if (j == bEnd) {
          i = aEnd;
        } else {
          verdict = AnyRestOfFirstMatches(i, j);
          if (verdict) i = aEnd, j = bEnd;
        }
      } else if (text::UpCaseChar(a_[i]) == text::UpCaseChar(b_[j])) {
        ++i;
        ++j;
      } else {
        verdict = false;
      }
    }
    if (i == aEnd && !OnlyStars(b_, j)) verdict = false;
    if (j == bEnd && !OnlyStars(a_, i)) verdict = false;
    return verdict;
  }

  bool AnyRestOfSecondMatches(std::size_t i, std::size_t from) {
    for (std::size_t k = from; k < b_.size(); ++k) {
      if (Matches(i, k)) return true;
    }
    return false;
  }

  bool AnyRestOfFirstMatches(std::size_t from, std::size_t j) {
    for (std::size_t k = from; k < a_.size(); ++k) {
      if (Matches(k, j)) return true;
    }
    return false;
  }

  Text a_;
  Text b_;
  std::vector<Verdict> verdicts_;
};

}  // namespace

bool WildcardMatch(std::string_view first, std::string_view second) {
  WildcardMatcher matcher(first, second);
  return matcher.Matches(0, 0);
}

}  // namespace dos_path
