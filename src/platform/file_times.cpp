/*
 * Packs a host time into one 32-bit value, date in the high half and time in the low, after
 * clamping it to the years the seven year bits can hold.
 */
#include "platform/file_times.h"

namespace platform {

PackedDateTime PackFileTime(std::time_t hostTime) {
  std::tm local{};
  if (localtime_r(&hostTime, &local) == nullptr || local.tm_year + 1900 < 1980) {
    return static_cast<PackedDateTime>((1 << 5 | 1) << 16);
  }
  if (local.tm_year + 1900 > 2107) {
    local = std::tm{};
    local.tm_year = 2107 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 58;
  }
  PackedDateTime date =
      static_cast<PackedDateTime>((local.tm_year + 1900 - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
  // Seconds are stored in steps of two: 59 becomes 29, read back as 58.
  PackedDateTime time = static_cast<PackedDateTime>(local.tm_hour << 11 | local.tm_min << 5 | seconds / 2);
  return date << 16 | time;
}

}  // namespace platform
