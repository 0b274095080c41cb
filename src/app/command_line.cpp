#include "app/command_line.h"

#include <string>
#include <vector>

#include "app/run_summary.h"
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

std::vector<std::string> Warnings;
std::string Refusal;

// A word meant as the area that names no directory ends the run before
// anything is written: a listing of another area under this one's name
// would be wrong without a word. As with every other setting, only the
// last such word counts, so a later area word takes the refusal back.
void Refuse(std::string_view word) {
  Refusal = std::string(word) + " names no existing directory; nothing is listed, the listing is left as it is";
}

// Whether an area word names an area: a directory, or a mask or file in
// one. A dotted last component without wildcards that is neither a
// directory nor a file ("C:\FILES\NOPE.DIR") names nothing: read as a mask
// it would list its parent's matching entries, none, as if the area were
// empty.
bool NamesAnArea(std::string_view value) {
  if (!dos_path::DirectoryExists(value)) return false;
  const PathText expanded = dos_path::ExpandPath(dos_path::StripTrailingBackslash(value));
  PathText parent = expanded;
  PathText last;
  dos_path::SplitPath(parent, last);
  if (!last.contains('.') || dos_path::HasWildcard(last)) return true;
  return dos_path::FileExists(expanded) || dos_path::DirectoryExists(dos_path::AddTrailingBackslash(expanded));
}

void TakeArea(std::string_view value, std::string_view word) {
  if (!NamesAnArea(value)) {
    Refuse(word);
    return;
  }
  run_state::RunSettings.filePath = dos_path::ExpandPath(dos_path::StripTrailingBackslash(value));
  Refusal.clear();
}

// A word that begins with "/" and holds no other "/" or "\" is a switch
// this program does not have ("/q", "/z:5"), not an area.
bool IsUnknownSwitch(std::string_view word) {
  return word.size() >= 2 && word[0] == '/' && word.find_first_of("/\\", 1) == std::string_view::npos;
}

void Warn(std::string_view word, std::string_view what) {
  Warnings.push_back(std::string(word) + " " + std::string(what));
}

void SetDefaults(std::string_view commandTail) {
  run_state::CommandTail = commandTail;
  run_state::RunSettings = run_state::Settings{};
  run_state::EntryCount = 0;
  run_state::EntryBytes = 0;
  run_state::UndescribedCount = 0;
  run_state::LeftOut = {};
  Warnings.clear();
  Refusal.clear();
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
    TakeArea(v, word);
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
  if (IsUnknownSwitch(word) && !NamesAnArea(p)) {
    Warn(word, "ignored: neither a switch nor an existing directory");
  } else {
    TakeArea(p, word);
  }
  return 0;
}

// A word read as a switch that holds more than that switch ("/opt/bbs"
// is read as /o, "/150" as /1 with the value 0) is named with what it was
// read as.
void WarnWhenMoreThanTheSwitch(const Text& p, std::string_view word, char taken) {
  if (taken == 0 || run_state::IsWholeSwitch(p, taken)) return;
  const char letter = text::LowCaseChar(taken);
  const std::string value(p.size() > 3 ? p.view().substr(3) : std::string_view());
  switch (taken) {
    case 'X':
    case 'E':
    case 'O':
    case 'T':
      Warn(word, std::string("is read as /") + letter + "; the rest of it is ignored");
      return;
    case '1':
      Warn(word, "is read as /1; width " + std::to_string(run_state::RunSettings.oneLinerWidth));
      return;
    case 'C':
      Warn(word, "is read as /c with \"" + std::string(1, run_state::RunSettings.longPrefix[1]) + "\"");
      return;
    case 'S':
      Warn(word, "is read as /s: with the key \"" + std::string(1, run_state::RunSettings.sortKey) + "\"");
      return;
    default:
      Warn(word, std::string("is read as /") + letter + ": with the value \"" + value + "\"");
      return;
  }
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
      WarnWhenMoreThanTheSwitch(p, word, ApplyParameter(p, word));
    }
    rest.remove_prefix(end);
  }
  if (!run_state::RunSettings.title.empty())
    run_state::RunSettings.title = run_state::RunSettings.title + "of " + run_state::RunSettings.filePath;
  if (run_state::RunSettings.onlyUndescribed) run_state::RunSettings.includeUndescribed = true;
  // Held until the screen is given back, so they outlive the cleared screen.
  // A refused run names only what stopped it.
  if (!Refusal.empty()) return;
  for (const std::string& warning : Warnings) console::ReportWarning(warning);
}

const std::vector<std::string>& CommandLineWarnings() {
  return Warnings;
}

const std::string& CommandLineRefusal() {
  return Refusal;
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
