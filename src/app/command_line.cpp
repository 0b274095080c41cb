#include "app/command_line.h"

#include <string>
#include <vector>

#include "console/console.h"
#include "dos_path/dos_operations.h"
#include "dos_path/path_helpers.h"
#include "platform/process/clock.h"
#include "run_state/settings.h"
#include "text/text_format.h"

namespace app {

using text::PathText;
using text::Text;

namespace {

constexpr int kMinimumWidth = 20;
constexpr int kMaximumWidth = 240;
constexpr std::uint8_t kDefaultWidth = 70;
// The switch letters in the order of tests; a word that names one of them
// first but was taken by another is named in a warning.
constexpr std::string_view kSwitchLetters = "XEOT1CFPSD";

std::vector<std::string> Warnings;

void Warn(std::string_view word, std::string_view what) {
  Warnings.push_back("LUMVEK: warning: " + std::string(word) + " " + std::string(what));
}

void SetDefaults(std::string_view commandTail) {
  run_state::CommandTail = commandTail;
  run_state::RunSettings = run_state::Settings{};
  run_state::EntryCount = 0;
  run_state::EntryBytes = 0;
  run_state::UndescribedCount = 0;
  Warnings.clear();
  // The current drive and directory, as the full-path expansion gives them.
  run_state::StartDirectory = dos_path::ExpandPath(".");
  run_state::RunSettings.filePath = run_state::StartDirectory;
}

std::uint8_t OneLinerWidthFrom(std::string_view value) {
  std::int32_t number = 0;
  if (!text::TextToNumber(value, number)) return kDefaultWidth;
  if (number < kMinimumWidth) return kMinimumWidth;
  if (number > kMaximumWidth) return kMaximumWidth;
  return static_cast<std::uint8_t>(number);
}

Text TitleStart() {
  return "LUMVEK created " + DateText() + " at " + TimeText() + " ";
}

// One parameter, upper-cased: the first test that holds decides. Answers
// the switch letter that took it (0 for a directory or nothing), and names
// in a warning what it leaves unused.
char ApplyParameter(const Text& p, std::string_view word) {
  std::string_view v = p.size() > 3 ? p.view().substr(3) : std::string_view();
  run_state::Settings& s = run_state::RunSettings;
  if (p.contains("/X")) {
    s.includeUndescribed = false;
    return 'X';
  }
  if (p.contains("/E")) {
    s.onlyUndescribed = true;
    return 'E';
  }
  if (p.contains("/O")) {
    s.overwrite = true;
    return 'O';
  }
  if (p.contains("/T")) {
    s.title = TitleStart();
    return 'T';
  }
  if (p.contains("/1")) {
    s.oneLiner = true;
    s.oneLinerWidth = OneLinerWidthFrom(v);
    std::int32_t number = 0;
    if (p.size() > 3 && p[2] == ':' && !text::TextToNumber(v, number)) Warn(word, "is not a number; width 70");
    return '1';
  }
  if (p.contains("/C")) {
    // "/C" with nothing after it keeps a blank in the middle.
    char middle = v.empty() ? ' ' : v.front();
    s.longPrefix = std::string{' ', middle, ' '};
    return 'C';
  }
  if (p.contains("/F:")) {
    if (dos_path::IsUsableFileName(v)) {
      s.outputFile = v;
    } else {
      Warn(word, "ignored: not a usable file name; the listing stays " + s.outputFile.str());
    }
    return 'F';
  }
  if (p.contains("/P:")) {
    if (dos_path::DirectoryExists(v)) {
      s.filePath = dos_path::ExpandPath(dos_path::StripTrailingBackslash(v));
    } else {
      Warn(word, "ignored: not an existing directory; the file path stays " + s.filePath.str());
    }
    return 'P';
  }
  if (p.contains("/S:")) {
    // "/S:" alone leaves the key as it was.
    if (p.size() > 3) s.sortKey = text::LowCaseChar(p[3]);
    return 'S';
  }
  if (p.contains("/D:")) {
    // Made absolute now: the run later works in the work directory.
    if (dos_path::FileExists(v)) {
      s.defaultDescriptionFile = dos_path::ExpandPath(v);
    } else {
      s.defaultDescriptionFile = PathText();
      Warn(word, "ignored: not an existing file; no default description");
    }
    return 'D';
  }
  if (dos_path::DirectoryExists(p)) {
    s.filePath = dos_path::ExpandPath(dos_path::StripTrailingBackslash(p));
  } else {
    Warn(word, "ignored: neither a switch nor an existing directory");
  }
  return 0;
}

// A word that begins as one switch but holds an earlier one in the order of
// tests ("/F:C:/OUT.BBS" holds "/O") is taken as that one.
void WarnWhenTakenAsAnother(const Text& p, std::string_view word, char taken) {
  if (p.size() < 2 || p[0] != '/' || taken == 0) return;
  char named = p[1];
  if (named == taken || kSwitchLetters.find(named) == std::string_view::npos) return;
  Warn(word, std::string("is read as /") + text::LowCaseChar(taken) + "; the rest of it is ignored");
}

}  // namespace

void ParseCommandLine(std::string_view commandTail) {
  SetDefaults(commandTail);
  std::string_view rest = run_state::CommandTail.view();
  while (!rest.empty()) {
    std::size_t start = 0;
    while (start < rest.size() && static_cast<unsigned char>(rest[start]) <= 0x20) ++start;
    std::size_t end = start;
    while (end < rest.size() && static_cast<unsigned char>(rest[end]) > 0x20) ++end;
    if (end > start) {
      std::string_view word = rest.substr(start, end - start);
      Text p = text::UpperCase(word);
      if (p.contains('?') || p.contains("/H")) ShowHelp();
      WarnWhenTakenAsAnother(p, word, ApplyParameter(p, word));
    }
    rest.remove_prefix(end);
  }
  if (!run_state::RunSettings.title.empty())
    run_state::RunSettings.title = run_state::RunSettings.title + "of " + run_state::RunSettings.filePath;
  if (run_state::RunSettings.onlyUndescribed) run_state::RunSettings.includeUndescribed = true;
  // Held until the screen is given back, so they outlive the cleared screen.
  for (const std::string& warning : Warnings) console::ReportWarning(warning);
}

const std::vector<std::string>& CommandLineWarnings() {
  return Warnings;
}

text::ShortString<40> YearText() {
  return text::IntToText(platform::process::GetDate().year, 4, false);
}

text::ShortString<40> DateText() {
  platform::process::DosDate date = platform::process::GetDate();
  return text::Trim(run_state::MonthNames[date.month - 1]) + " " + text::IntToText(date.day, 2, false) + ", " +
         text::IntToText(date.year, 4, false);
}

text::ShortString<10> TimeText() {
  platform::process::DosTime time = platform::process::GetTime();
  int hour = time.hour % 12 == 0 ? 12 : time.hour % 12;
  return text::IntToText(hour, 2, false) + ":" + text::IntToText(time.minute, 2, true) +
         (time.hour < 12 ? " am" : " pm");
}

Text BannerText() {
  return Text(run_state::kProgramName) + " " + run_state::kProgramVersion +
         "  Freeware for sysops by the LUMVEK crew, (c) " + YearText();
}

}  // namespace app
