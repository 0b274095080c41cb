#include "app/command_line.h"

#include <string>
#include <vector>

#include "app/settings.h"
#include "archive/dos_operations.h"
#include "console/console.h"
#include "fs/path_helpers.h"
#include "listing/text_format.h"
#include "platform/clock.h"

namespace app {

using listing::PathText;
using listing::Text;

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
  CommandTail = commandTail;
  RunSettings = Settings{};
  EntryCount = 0;
  EntryBytes = 0;
  UndescribedCount = 0;
  Warnings.clear();
  // The current drive and directory, as the full-path expansion gives them.
  StartDirectory = fs::ExpandPath(".");
  RunSettings.filePath = StartDirectory;
}

std::uint8_t OneLinerWidthFrom(std::string_view value) {
  std::int32_t number = 0;
  if (!listing::TextToNumber(value, number)) return kDefaultWidth;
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
  Settings& s = RunSettings;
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
    if (p.size() > 3 && p[2] == ':' && !listing::TextToNumber(v, number)) Warn(word, "is not a number; width 70");
    return '1';
  }
  if (p.contains("/C")) {
    // "/C" with nothing after it keeps a blank in the middle.
    char middle = v.empty() ? ' ' : v.front();
    s.longPrefix = std::string{' ', middle, ' '};
    return 'C';
  }
  if (p.contains("/F:")) {
    if (fs::IsUsableFileName(v)) {
      s.outputFile = v;
    } else {
      Warn(word, "ignored: not a usable file name; the listing stays " + s.outputFile.str());
    }
    return 'F';
  }
  if (p.contains("/P:")) {
    if (fs::DirectoryExists(v)) {
      s.filePath = fs::ExpandPath(fs::StripTrailingBackslash(v));
    } else {
      Warn(word, "ignored: not an existing directory; the file path stays " + s.filePath.str());
    }
    return 'P';
  }
  if (p.contains("/S:")) {
    // "/S:" alone leaves the key as it was.
    if (p.size() > 3) s.sortKey = listing::LowCaseChar(p[3]);
    return 'S';
  }
  if (p.contains("/D:")) {
    // Made absolute now: the run later works in the work directory.
    if (archive::FileExists(v)) {
      s.defaultDescriptionFile = fs::ExpandPath(v);
    } else {
      s.defaultDescriptionFile = PathText();
      Warn(word, "ignored: not an existing file; no default description");
    }
    return 'D';
  }
  if (fs::DirectoryExists(p)) {
    s.filePath = fs::ExpandPath(fs::StripTrailingBackslash(p));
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
  Warn(word, std::string("is read as /") + listing::LowCaseChar(taken) + "; the rest of it is ignored");
}

}  // namespace

void ParseCommandLine(std::string_view commandTail) {
  SetDefaults(commandTail);
  std::string_view rest = CommandTail.view();
  while (!rest.empty()) {
    std::size_t start = 0;
    while (start < rest.size() && static_cast<unsigned char>(rest[start]) <= 0x20) ++start;
    std::size_t end = start;
    while (end < rest.size() && static_cast<unsigned char>(rest[end]) > 0x20) ++end;
    if (end > start) {
      std::string_view word = rest.substr(start, end - start);
      Text p = listing::UpperCase(word);
      if (p.contains('?') || p.contains("/H")) ShowHelp();
      WarnWhenTakenAsAnother(p, word, ApplyParameter(p, word));
    }
    rest.remove_prefix(end);
  }
  if (!RunSettings.title.empty()) RunSettings.title = RunSettings.title + "of " + RunSettings.filePath;
  if (RunSettings.onlyUndescribed) RunSettings.includeUndescribed = true;
  // Held until the screen is given back, so they outlive the cleared screen.
  for (const std::string& warning : Warnings) console::ReportWarning(warning);
}

const std::vector<std::string>& CommandLineWarnings() {
  return Warnings;
}

listing::ShortString<40> YearText() {
  return listing::IntToText(platform::GetDate().year, 4, false);
}

listing::ShortString<40> DateText() {
  platform::DosDate date = platform::GetDate();
  return listing::Trim(MonthNames[date.month - 1]) + " " + listing::IntToText(date.day, 2, false) + ", " +
         listing::IntToText(date.year, 4, false);
}

listing::ShortString<10> TimeText() {
  platform::DosTime time = platform::GetTime();
  int hour = time.hour % 12 == 0 ? 12 : time.hour % 12;
  return listing::IntToText(hour, 2, false) + ":" + listing::IntToText(time.minute, 2, true) +
         (time.hour < 12 ? " am" : " pm");
}

Text BannerText() {
  return Text(kProgramName) + " " + kProgramVersion + "  Freeware for sysops by the LUMVEK crew, (c) " + YearText();
}

}  // namespace app
