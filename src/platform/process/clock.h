// The DOS clock, file times in the packed DOS form, and the program's
// pseudo-random generator.
//
// LUMVEK_CLOCK stands still at the time it names (hundredths 0); a value that
// is not a real date and time between 1980 and 2099, the range DOS can set,
// is ignored. Randomize seeds as the DOS compilers did, with the time of day
// as INT 21h function 2Ch gives it in CX:DX (hours, minutes, seconds,
// hundredths from the high byte down), so a fixed clock gives a fixed run.
// The generator is the classic linear congruential one: seed * 134775813 + 1
// modulo 2^32, Random(n) the high 32 bits of seed * n.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/dos_types.h"

namespace platform::process {

struct DosDate {
  std::uint16_t year = 1980;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  std::uint8_t dayOfWeek = 0;  // 0 = Sunday
};

struct DosTime {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint8_t hundredths = 0;
};

// INT 21h functions 2Ah and 2Ch, from the host's local time. LUMVEK_CLOCK
// ("YYYY-MM-DD HH:MM:SS") fixes the clock, for reproducible listings.
DosDate GetDate();
DosTime GetTime();

// A host time as DOS packs it, in local time, clamped to 1-1-1980 00:00:00
// and 12-31-2107 23:59:58.
PackedDateTime PackDateTime(std::time_t hostTime);

// The program's generator: Randomize seeds it from the clock, Random(n)
// gives 0 .. n-1 (0 for n = 0).
void Randomize();
void SeedRandom(std::uint32_t seed);
std::uint32_t Random(std::uint32_t range);

}  // namespace platform::process
