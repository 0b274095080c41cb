#include "run_state/settings.h"

namespace run_state {

Settings RunSettings;
text::PathText StartDirectory;
text::ShortString<127> CommandTail;
std::int32_t EntryCount = 0;
std::int64_t EntryBytes = 0;
std::int32_t UndescribedCount = 0;
LeftOutCounts LeftOut;

bool IsWholeSwitch(std::string_view p, char taken) {
  if (p.size() < 2 || p[0] != '/' || p[1] != taken) return false;
  switch (taken) {
    case 'X':
    case 'E':
    case 'O':
    case 'T':
      return p.size() == 2;
    case '1':
    case 'C':
      return p.size() == 2 || p[2] == ':';
    default:
      return p.size() >= 3 && p[2] == ':';
  }
}

// January is at index 0, so month 12 is found at 11.
const std::array<text::ShortString<10>, 12> MonthNames = {"January",   "February", "March",    "April",
                                                          "May",       "June",     "July",     "August",
                                                          "September", "October",  "November", "December"};

}  // namespace run_state
