#include "run_state/settings.h"

namespace run_state {

Settings RunSettings;
text::PathText StartDirectory;
text::ShortString<127> CommandTail;
std::int32_t EntryCount = 0;
std::int64_t EntryBytes = 0;
std::int32_t UndescribedCount = 0;

const std::array<text::ShortString<10>, 12> MonthNames = {"January",   "February", "March",    "April",
                                                          "May",       "June",     "July",     "August",
                                                          "September", "October",  "November", "December"};

}  // namespace run_state
