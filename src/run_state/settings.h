// The run's settings and the few globals the whole program shares: the
// start directory, the command tail and the listing's totals.
//
// Settings holds the switch values of the command line; what the README
// and the areas file call settings are the LUMVEK_* environment variables
// (platform/process/setting_values.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/program.h"
#include "text/short_string.h"

namespace run_state {

struct Settings {
  text::PathText outputFile{"FILES.BBS"};
  text::PathText filePath;
  text::PathText defaultDescriptionFile;
  text::PathText title;
  text::ShortString<3> longPrefix{"   "};
  char sortKey = 'n';
  bool includeUndescribed = true;
  bool onlyUndescribed = false;
  bool oneLiner = false;
  bool overwrite = false;
  std::uint8_t oneLinerWidth = 70;
};

inline constexpr std::string_view kProgramVersion = "1.9c";
inline constexpr std::string_view kProgramName = platform::kProgramName;

extern Settings RunSettings;
// The current drive and directory at start ("C:\SRV\BBS"); where the run
// goes back to at exit.
extern text::PathText StartDirectory;
// The text typed after the program name, with its leading blank.
extern text::ShortString<127> CommandTail;

// Files listed and the sum of their sizes; sizes pass the 32-bit limit of
// DOS counters on a host disk, so the sum is 64-bit.
extern std::int32_t EntryCount;
extern std::int64_t EntryBytes;
// Candidate archives that gave no description, listed or not; raised by
// the per-file loop, shown in the closing line.
extern std::int32_t UndescribedCount;

// What the per-file loop left out, besides the archives without a
// description: files that are no archive it can open (or under the 80
// bytes the type is read from), and archives whose extractor was not found.
struct LeftOutCounts {
  std::int32_t notListed = 0;
  std::int32_t noExtractor = 0;
};
extern LeftOutCounts LeftOut;

// Whether the upper-cased word is the switch `taken` it was read as and
// nothing more: "/O", "/1", "/1:nnn", "/C", "/C:x", "/F:value" and so on.
bool IsWholeSwitch(std::string_view upperWord, char taken);

extern const std::array<text::ShortString<10>, 12> MonthNames;

}  // namespace run_state
