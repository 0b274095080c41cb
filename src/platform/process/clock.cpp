/*
 * Supplies the date and time, packed file times and pseudo-random numbers. GetDate and GetTime go
 * through ReadClock, which prefers a valid LUMVEK_CLOCK to the host clock; PackDateTime converts
 * the time it is given and ignores that setting. The generator's state is one shared seed,
 * starting at 0, so the sequence repeats from run to run until Randomize or SeedRandom changes it.
 */
#include "platform/process/clock.h"

#include <time.h>

#include <cstdlib>
#include <optional>
#include <string_view>

namespace platform::process {

namespace {

struct ClockReading {
  DosDate date;
  DosTime time;
};

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// 0 = Sunday, for any Gregorian date.
std::uint8_t DayOfWeek(int year, int month, int day) {
  // January and February count as months of the year before, which puts the leap day at the end of
  // the counted year. For 1 March 2000 the sum is 2000 + 500 - 20 + 5 + 2 + 1 = 2488, and 2488 % 7
  // = 3, a Wednesday.
  static constexpr int kMonthOffset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) --year;
  return static_cast<std::uint8_t>((year + year / 4 - year / 100 + year / 400 + kMonthOffset[month - 1] + day) % 7);
}

bool ReadDigits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// LUMVEK_CLOCK, "YYYY-MM-DD HH:MM:SS", within what DOS can set (1980 .. 2099).
std::optional<ClockReading> FixedClock() {
  const char* setting = std::getenv("LUMVEK_CLOCK");
  if (setting == nullptr) return std::nullopt;
  const std::string_view text(setting);
  // The exact length is tested first, so the indexing here and in ReadDigits stays inside the
  // text.
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  int year, month, day, hour, minute, second;
  if (!ReadDigits(text, 0, 4, year) || !ReadDigits(text, 5, 2, month) || !ReadDigits(text, 8, 2, day) ||
      !ReadDigits(text, 11, 2, hour) || !ReadDigits(text, 14, 2, minute) || !ReadDigits(text, 17, 2, second)) {
    return std::nullopt;
  }
  // The month must be checked before the day, because DaysInMonth uses it as a table index.
  if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::nullopt;
  }
  ClockReading reading;
  reading.date = {static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day),
                  DayOfWeek(year, month, day)};
  reading.time = {static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(second),
                  0};
  return reading;
}

ClockReading ReadClock() {
  if (auto fixed = FixedClock()) return *fixed;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  ClockReading reading;
  reading.date = {static_cast<std::uint16_t>(local.tm_year + 1900), static_cast<std::uint8_t>(local.tm_mon + 1),
                  static_cast<std::uint8_t>(local.tm_mday), static_cast<std::uint8_t>(local.tm_wday)};
  // A leap second shows as :59, as DOS has none.
  reading.time = {static_cast<std::uint8_t>(local.tm_hour), static_cast<std::uint8_t>(local.tm_min),
                  static_cast<std::uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec),
                  static_cast<std::uint8_t>(now.tv_nsec / 10'000'000)};
  return reading;
}

// The year must lie in 1980 .. 2107 and the other fields in their normal ranges, or bits would
// spill into the neighbouring field. Later times give larger values, apart from the lost odd
// second.
PackedDateTime Pack(int year, int month, int day, int hour, int minute, int second) {
  const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const auto time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

std::uint32_t RandomSeed = 0;

}  // namespace

DosDate GetDate() {
  return ReadClock().date;
}

DosTime GetTime() {
  return ReadClock().time;
}

PackedDateTime PackDateTime(std::time_t hostTime) {
  const PackedDateTime earliest = Pack(1980, 1, 1, 0, 0, 0);
  const PackedDateTime latest = Pack(2107, 12, 31, 23, 59, 58);
  std::tm local{};
  // The conversion fails when the year does not fit the tm field, so the sign of the time tells
  // which end of the range to use.
  if (localtime_r(&hostTime, &local) == nullptr) return hostTime < 0 ? earliest : latest;
  const int year = local.tm_year + 1900;
  if (year < 1980) return earliest;
  if (year > 2107) return latest;
  return Pack(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
              local.tm_sec > 59 ? 59 : local.tm_sec);
}

void Randomize() {
  // As the DOS compilers did: the time of day in CX:DX of INT 21h function 2Ch.
  const DosTime now = GetTime();
  // 12:34:56.78 gives the seed 0x0C22384E.
  SeedRandom((static_cast<std::uint32_t>(now.hour) << 24) | (static_cast<std::uint32_t>(now.minute) << 16) |
             (static_cast<std::uint32_t>(now.second) << 8) | now.hundredths);
}

void SeedRandom(std::uint32_t seed) {
  RandomSeed = seed;
}

std::uint32_t Random(std::uint32_t range) {
  // Unsigned arithmetic wraps, which supplies the modulo 2^32. From seed 0 the next two states are
  // 1 and 134775814.
  RandomSeed = RandomSeed * 134775813u + 1u;
  // The product needs 64 bits; its high half scales the state into the range without a division.
  // State 134775814 with range 100 gives 13477581400 >> 32 = 3.
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(RandomSeed) * range) >> 32);
}

}  // namespace platform::process
