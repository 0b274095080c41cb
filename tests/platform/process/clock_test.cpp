/*
 * Checks packed timestamps, the DOS date and time calls, and the random generator against known
 * values. The process environment is the shared input: TZ decides local time and LUMVEK_CLOCK can
 * fix the clock, so ScopedVariable sets them for a scope and restores them afterwards. Randomize
 * takes its seed from that same clock, which makes its sequence repeatable here.
 */
#include "platform/process/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

namespace {

// Sets a variable for one test and puts the old value back.
class ScopedVariable {
 public:
  // Keeps only the pointer to the name, so the name must outlive the object. A null value removes
  // the variable for the scope.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // The old text is copied before setenv can replace it. The flag tells a variable that was
    // unset from one that was empty.
    if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
    value ? setenv(name, value, 1) : unsetenv(name);
    // The C library need not notice a changed TZ by itself in localtime_r.
    tzset();
  }
  ~ScopedVariable() {
    hadOld_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_);
    tzset();
  }

 private:
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};

struct PackCase {
  std::time_t hostTime;
  platform::PackedDateTime packed;
};

class PackDateTimeTest : public ::testing::TestWithParam<PackCase> {
 protected:
  // As a member it is built before the test body runs and put back after it.
  ScopedVariable zone_{"TZ", "UTC"};
};

TEST_P(PackDateTimeTest, PacksAndClampsToTheDosRange) {
  // The high word holds year since 1980, month and day, the low word hours, minutes and half
  // seconds. For 0x1C676DAF that is 14, 3, 7 and 13, 45, 15, so second 31 reads back as 30.
  EXPECT_EQ(platform::process::PackDateTime(GetParam().hostTime), GetParam().packed)
      << std::hex << platform::process::PackDateTime(GetParam().hostTime);
}

INSTANTIATE_TEST_SUITE_P(Times, PackDateTimeTest,
                         ::testing::Values(PackCase{315532800, 0x00210000},   // 1980-01-01 00:00:00
                                           PackCase{315532799, 0x00210000},   // the second before: clamped
                                           PackCase{0, 0x00210000},           // 1970
                                           PackCase{-86400, 0x00210000},      // before 1970
                                           PackCase{763047931, 0x1C676DAF},   // 1994-03-07 13:45:31: seconds halved
                                           PackCase{4354819198, 0xFF9FBF7D},  // 2107-12-31 23:59:58
                                           PackCase{4354819199, 0xFF9FBF7D},  // 23:59:59 halves to the same
                                           PackCase{4354819200, 0xFF9FBF7D},  // 2108: clamped
                                           PackCase{0x7FFFFFFFFFFFFFFF, 0xFF9FBF7D}));

TEST(PackDateTimeLocalTest, UsesLocalTime) {
  // EST5 is five hours behind UTC without summer time. The first value is 18000 seconds later than
  // its UTC counterpart above and packs the same.
  ScopedVariable zone("TZ", "EST5");
  EXPECT_EQ(platform::process::PackDateTime(763065931), 0x1C676DAFu);             // 18:45:31 UTC
  EXPECT_EQ(platform::process::PackDateTime(315532800 + 4 * 3600), 0x00210000u);  // still 1979 there
}

TEST(FixedClockTest, LumvekClockFixesDateAndTime) {
  ScopedVariable clock("LUMVEK_CLOCK", "1994-03-07 13:45:31");
  const platform::process::DosDate date = platform::process::GetDate();
  const platform::process::DosTime time = platform::process::GetTime();
  EXPECT_EQ(date.year, 1994);
  EXPECT_EQ(date.month, 3);
  EXPECT_EQ(date.day, 7);
  EXPECT_EQ(date.dayOfWeek, 1);  // a Monday
  EXPECT_EQ(time.hour, 13);
  EXPECT_EQ(time.minute, 45);
  EXPECT_EQ(time.second, 31);
  EXPECT_EQ(time.hundredths, 0);
}

TEST(FixedClockTest, DayOfWeekAcrossLeapDays) {
  ScopedVariable clock("LUMVEK_CLOCK", "2000-02-29 00:00:00");
  EXPECT_EQ(platform::process::GetDate().dayOfWeek, 2);  // a Tuesday
  // The inner object overrides the outer one, so the clock must read the variable at each call.
  // Destruction in reverse order restores the values properly.
  ScopedVariable first("LUMVEK_CLOCK", "1980-01-01 00:00:00");
  EXPECT_EQ(platform::process::GetDate().dayOfWeek, 2);
}

class BadClockTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BadClockTest, BadValueLeavesTheHostClock) {
  ScopedVariable clock("LUMVEK_CLOCK", GetParam());
  // The host time is taken on both sides of the call, so a midnight passing in between does not
  // fail the test.
  const std::time_t before = std::time(nullptr);
  const platform::process::DosDate date = platform::process::GetDate();
  const std::time_t after = std::time(nullptr);
  std::tm first{}, last{};
  localtime_r(&before, &first);
  localtime_r(&after, &last);
  EXPECT_TRUE(date.year == first.tm_year + 1900 || date.year == last.tm_year + 1900) << date.year;
  EXPECT_TRUE(date.day == first.tm_mday || date.day == last.tm_mday) << int(date.day);
}

INSTANTIATE_TEST_SUITE_P(Values, BadClockTest,
                         ::testing::Values("1994-02-29 10:00:00", "1994-3-7 13:45:31", "1979-12-31 23:59:59",
                                           "2100-01-01 00:00:00", "1994-03-07 24:00:00", "1994-03-07 13:60:00",
                                           "1994-03-07T13:45:31", "1994-03-07 13:45:31 ", ""));

TEST(RandomTest, KnownSeedGivesTheClassicSequence) {
  // A step multiplies the seed by 134775813 and adds 1, modulo 2^32; the result is seed times
  // range, divided by 2^32. The second seed gives 134775814 * 63999 / 2^32, which is 2008.
  platform::process::SeedRandom(0);
  // Seeds 1, 134775814, 3698175007, 870078620, 1172187917.
  EXPECT_EQ(platform::process::Random(63999), 0u);
  EXPECT_EQ(platform::process::Random(63999), 2008u);
  EXPECT_EQ(platform::process::Random(63999), 55106u);
  EXPECT_EQ(platform::process::Random(100), 20u);
  EXPECT_EQ(platform::process::Random(0), 0u);
}

TEST(RandomTest, RandomizeSeedsFromTheTimeOfDay) {
  ScopedVariable clock("LUMVEK_CLOCK", "1994-03-07 13:45:31");
  platform::process::Randomize();  // seed 0D2D1F00h: hours, minutes, seconds, hundredths
  EXPECT_EQ(platform::process::Random(63999), 31465u);
}

}  // namespace
