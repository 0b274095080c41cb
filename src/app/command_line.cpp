#include "app/command_line.h"

#include <string>

#include "app/settings.h"
#include "archive/dos_operations.h"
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

void SetDefaults(std::string_view commandTail) {
  CommandTail = commandTail;
  RunSettings = Settings{};
  EntryCount = 0;
  EntryBytes = 0;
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

// One parameter, upper-cased: the first test that holds decides.
void ApplyParameter(const Text& p) {
  std::string_view v = p.size() > 3 ? p.view().substr(3) : std::string_view();
  Settings& s = RunSettings;
  if (p.contains("/X")) {
    s.includeUndescribed = false;
  } else if (p.contains("/E")) {
    s.onlyUndescribed = true;
  } else if (p.contains("/O")) {
    s.overwrite = true;
  } else if (p.contains("/T")) {
    s.title = TitleStart();
  } else if (p.contains("/1")) {
    s.oneLiner = true;
    s.oneLinerWidth = OneLinerWidthFrom(v);
  } else if (p.contains("/C")) {
    // "/C" with nothing after it keeps a blank in the middle.
    char middle = v.empty() ? ' ' : v.front();
    s.longPrefix = std::string{' ', middle, ' '};
  } else if (p.contains("/F:")) {
    if (fs::IsUsableFileName(v)) s.outputFile = v;
  } else if (p.contains("/P:")) {
    if (fs::DirectoryExists(v)) s.filePath = fs::ExpandPath(fs::StripTrailingBackslash(v));
  } else if (p.contains("/S:")) {
    // "/S:" alone leaves the key as it was.
    if (p.size() > 3) s.sortKey = listing::LowCaseChar(p[3]);
  } else if (p.contains("/D:")) {
    // Made absolute now: the run later works in the work directory.
    s.defaultDescriptionFile = archive::FileExists(v) ? fs::ExpandPath(v) : PathText();
  } else if (fs::DirectoryExists(p)) {
    s.filePath = fs::ExpandPath(fs::StripTrailingBackslash(p));
  }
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
      Text p = listing::UpperCase(rest.substr(start, end - start));
      if (p.contains('?') || p.contains("/H")) ShowHelp();
      ApplyParameter(p);
    }
    rest.remove_prefix(end);
  }
  if (!RunSettings.title.empty()) RunSettings.title = RunSettings.title + "of " + RunSettings.filePath;
  if (RunSettings.onlyUndescribed) RunSettings.includeUndescribed = true;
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
