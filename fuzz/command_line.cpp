// ParseCommandLine over arbitrary command tails, against the order of
// tests applied word by word: the flags, the one-liner width (always 20 to
// 240), the prefix and the sort key come out as the last word that decides
// each gave them; the paths are full canonical paths of what exists; the
// title is the program's own line and the file path.
//
// A tail that would show the help screen ends the process (exit 255, by
// design), so such a tail is recognised first and left out: it holds "?"
// or "/H" once upper-cased, and no other path reaches the help screen.
#include "app/command_line.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "dos_path/dos_operations.h"
#include "dos_path/path_helpers.h"
#include "fuzz_drive.h"
#include "path_checks.h"
#include "run_state/settings.h"
#include "text/text_format.h"

namespace {

struct Expected {
  bool includeUndescribed = true;
  bool onlyUndescribed = false;
  bool overwrite = false;
  bool oneLiner = false;
  bool titled = false;
  int oneLinerWidth = 70;
  std::string longPrefix = "   ";
  char sortKey = 'n';
  std::string outputFile = "FILES.BBS";
  std::string filePath;
  std::string defaultDescriptionFile;
};

int WidthFrom(std::string_view value) {
  std::int32_t number = 0;
  if (!text::TextToNumber(value, number)) return 70;
  return number < 20 ? 20 : number > 240 ? 240 : number;
}

// An area word names an area when its folder exists and its last part is a
// mask, a plain name, or a dotted name that exists (a dotted name of
// nothing is a missing area, not an empty mask).
bool NamesArea(std::string_view word) {
  if (!dos_path::DirectoryExists(word)) return false;
  const text::PathText full = dos_path::ExpandPath(dos_path::StripTrailingBackslash(word));
  const std::string_view last = full.view().substr(full.view().rfind('\\') + 1);
  if (last.find('.') == std::string_view::npos || last.find_first_of("*?") != std::string_view::npos) return true;
  return dos_path::FileExists(full) || dos_path::DirectoryExists(dos_path::AddTrailingBackslash(full));
}

void Apply(std::string_view p, Expected& e) {
  std::string_view v = p.size() > 3 ? p.substr(3) : std::string_view();
  auto has = [&](std::string_view text) { return p.find(text) != std::string_view::npos; };
  if (has("/X")) {
    e.includeUndescribed = false;
  } else if (has("/E")) {
    e.onlyUndescribed = true;
  } else if (has("/O")) {
    e.overwrite = true;
  } else if (has("/T")) {
    e.titled = true;
  } else if (has("/1")) {
    e.oneLiner = true;
    e.oneLinerWidth = WidthFrom(v);
  } else if (has("/C")) {
    e.longPrefix = std::string{' ', v.empty() ? ' ' : v.front(), ' '};
  } else if (has("/F:")) {
    if (dos_path::IsUsableFileName(v)) e.outputFile = text::PathText(v).str();
  } else if (has("/P:")) {
    if (NamesArea(v)) e.filePath = dos_path::ExpandPath(dos_path::StripTrailingBackslash(v)).str();
  } else if (has("/S:")) {
    if (p.size() > 3) e.sortKey = text::LowCaseChar(p[3]);
  } else if (has("/D:")) {
    e.defaultDescriptionFile = dos_path::FileExists(v) ? dos_path::ExpandPath(v).str() : std::string();
  } else if (NamesArea(p)) {
    e.filePath = dos_path::ExpandPath(dos_path::StripTrailingBackslash(p)).str();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::SetUpFuzzDrives();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // DOS holds at most 127 characters of the tail.
  std::string_view tail(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 127));
  text::Text upper = text::UpperCase(tail.substr(0, 127));
  if (upper.contains('?') || upper.contains("/H")) return 0;

  Expected expected;
  expected.filePath = dos_path::ExpandPath(".").str();
  std::string_view rest = upper.view();
  while (!rest.empty()) {
    std::size_t start = 0;
    while (start < rest.size() && static_cast<unsigned char>(rest[start]) <= 0x20) ++start;
    std::size_t end = start;
    while (end < rest.size() && static_cast<unsigned char>(rest[end]) > 0x20) ++end;
    if (end > start) Apply(rest.substr(start, end - start), expected);
    rest.remove_prefix(end);
  }
  if (expected.onlyUndescribed) expected.includeUndescribed = true;

  app::ParseCommandLine(std::string_view(reinterpret_cast<const char*>(data), size));
  const run_state::Settings& s = run_state::RunSettings;
  FUZZ_CHECK(run_state::CommandTail == tail);
  FUZZ_CHECK(s.oneLinerWidth >= 20 && s.oneLinerWidth <= 240);
  FUZZ_CHECK(s.oneLinerWidth == expected.oneLinerWidth && s.oneLiner == expected.oneLiner);
  FUZZ_CHECK(s.includeUndescribed == expected.includeUndescribed);
  FUZZ_CHECK(s.onlyUndescribed == expected.onlyUndescribed);
  FUZZ_CHECK(!s.onlyUndescribed || s.includeUndescribed);
  FUZZ_CHECK(s.overwrite == expected.overwrite);
  FUZZ_CHECK(s.longPrefix.size() == 3 && s.longPrefix[0] == ' ' && s.longPrefix[2] == ' ');
  FUZZ_CHECK(s.longPrefix == expected.longPrefix);
  FUZZ_CHECK(s.sortKey == expected.sortKey);
  FUZZ_CHECK_ABOUT(s.outputFile == expected.outputFile, s.outputFile);
  FUZZ_CHECK(s.outputFile == "FILES.BBS" || dos_path::IsUsableFileName(s.outputFile));
  FUZZ_CHECK_ABOUT(s.filePath == expected.filePath, s.filePath);
  fuzzing::CheckCanonicalPath(s.filePath);
  FUZZ_CHECK_ABOUT(s.defaultDescriptionFile == expected.defaultDescriptionFile, s.defaultDescriptionFile);
  if (!s.defaultDescriptionFile.empty()) fuzzing::CheckCanonicalPath(s.defaultDescriptionFile);
  FUZZ_CHECK(run_state::StartDirectory == "C:\\");
  // A warning is the word it is about and what became of it; the
  // program's name is put in front only where it is shown.
  for (const std::string& warning : app::CommandLineWarnings()) {
    const std::size_t blank = warning.find(' ');
    FUZZ_CHECK_ABOUT(blank != std::string::npos && blank > 0, warning);
    const std::string_view what = std::string_view(warning).substr(blank + 1);
    FUZZ_CHECK_ABOUT(what.rfind("is ", 0) == 0 || what.rfind("ignored: ", 0) == 0, warning);
  }

  FUZZ_CHECK(s.title.empty() != expected.titled);
  if (expected.titled) {
    std::string_view title = s.title.view();
    FUZZ_CHECK_ABOUT(title.substr(0, 15) == "LUMVEK created ", title);
    // The file path follows "of ", as far as 79 characters hold it.
    std::size_t of = title.rfind(" of ");
    FUZZ_CHECK_ABOUT(of != std::string_view::npos || title.size() == 79, title);
    if (of != std::string_view::npos && title.size() < 79) {
      FUZZ_CHECK_ABOUT(title.substr(of + 4) == s.filePath.view(), title);
    }
  }
  return 0;
}
