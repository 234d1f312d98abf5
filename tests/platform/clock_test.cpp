/*
 * Checks ticks, time of day, date and idle waiting, mostly on a test clock that moves only by
 * AdvanceTestClock or by an idle wait. One advance must move ticks, time and date together, so the
 * cases start from chosen values and compare all three. The last test brackets the real clock
 * between two readings of the system's local time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "pelion/platform/clock.h"
#include "pelion/platform/messages.h"

namespace {

using pelion::platform::AdvanceTestClock;
using pelion::platform::IdleWait;
using pelion::platform::NoteActivity;
using pelion::platform::SetTestClock;

class TestClock : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a test clock left on cannot stop time for later tests.
    void TearDown() override { SetTestClock(false); }
};

TEST_F(TestClock, TicksStartWhereToldAndWrapAt32Bits) {
    SetTestClock(true, 0xFFFFFFF0u);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    AdvanceTestClock(0x0F);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu);
    // 0xFFFFFFFF + 0x11 passes 32 bits and leaves 0x10. In all 0x0F + 0x11 = 0x20 ticks went by,
    // which the unsigned difference below still gives.
    AdvanceTestClock(0x11);
    EXPECT_EQ(GetTickCount(), 0x10u);
    // Differences across the wrap stay right in 32-bit arithmetic.
    EXPECT_EQ(GetTickCount() - 0xFFFFFFF0u, 0x20u);
}

struct TimeCase {
    TimeOfDay start;
    std::uint32_t advance;
    TimeOfDay expected;
    int days;  // how many midnights were passed
};

class TimeOfDayFollowsTicks : public TestClock, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(TimeOfDayFollowsTicks, FieldsRollOver) {
    const TimeCase &c = GetParam();
    // Ticks start at 5000 whatever the time of day, so the two are set independently.
    SetTestClock(true, 5000, c.start);
    CalendarDate startDate = GetDate();
    AdvanceTestClock(c.advance);
    TimeOfDay now = GetTimeOfDay();
    EXPECT_EQ(now.hour, c.expected.hour);
    EXPECT_EQ(now.minute, c.expected.minute);
    EXPECT_EQ(now.second, c.expected.second);
    EXPECT_EQ(now.hundredths, c.expected.hundredths);
    EXPECT_EQ(GetTickCount(), 5000 + c.advance);

    using namespace std::chrono;
    // The calendar arithmetic goes through sys_days, so the expected date is right across the end
    // of a month or year too.
    sys_days day = year_month_day{year{startDate.year}, month{startDate.month}, std::chrono::day{startDate.day}};
    year_month_day expected{day + days{c.days}};
    CalendarDate date = GetDate();
    EXPECT_EQ(date.year, int(expected.year()));
    EXPECT_EQ(date.month, unsigned(expected.month()));
    EXPECT_EQ(date.day, unsigned(expected.day()));
    // Weekdays run from 0 to 6: a start on 5 with 3 midnights gives 8 % 7 = 1.
    EXPECT_EQ(date.weekday, (startDate.weekday + c.days) % 7);
}

// 999 ms gives 99 hundredths, cut off and not rounded. In the last case 23:00 plus two days, one
// hour and 61 seconds ends at 00:01:01, past three midnights.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeOfDayFollowsTicks,
    ::testing::Values(TimeCase{{12, 0, 0, 0}, 999, {12, 0, 0, 99}, 0},
                      TimeCase{{12, 0, 0, 0}, 1000, {12, 0, 1, 0}, 0},
                      TimeCase{{12, 0, 59, 99}, 10, {12, 1, 0, 0}, 0},
                      TimeCase{{9, 59, 59, 50}, 500, {10, 0, 0, 0}, 0},
                      TimeCase{{23, 59, 59, 0}, 1000, {0, 0, 0, 0}, 1},
                      TimeCase{{23, 0, 0, 0}, 2 * 86'400'000u + 3'600'000u + 61'000u, {0, 1, 1, 0}, 3}));

TEST_F(TestClock, SecondsCountedByChangesMatchElapsedTime) {
    // The library counts a second each time the seconds field changes.
    SetTestClock(true, 0, {10, 30, 15, 37});
    int changes = 0;
    std::uint8_t last = GetTimeOfDay().second;
    for (int ms = 0; ms < 10'000; ++ms) {
        AdvanceTestClock(1);
        if (GetTimeOfDay().second != last) {
            last = GetTimeOfDay().second;
            ++changes;
        }
    }
    EXPECT_EQ(changes, 10);
    EXPECT_EQ(GetTickCount(), 10'000u);
}

TEST_F(TestClock, IdleWaitAdvancesOnlyWhenNothingHappened) {
    SetTestClock(true, 100);
    IdleWait();  // consumes any activity noted before the test
    std::uint32_t start = GetTickCount();
    IdleWait();
    EXPECT_EQ(GetTickCount(), start + 1);
    // Noted activity uses up one idle wait without moving the clock; the 54 waits after it add a
    // tick each, 1 + 54 = 55.
    NoteActivity();
    IdleWait();
    EXPECT_EQ(GetTickCount(), start + 1);
    for (int i = 0; i < 54; ++i) IdleWait();
    EXPECT_EQ(GetTickCount(), start + 55);
}

TEST_F(TestClock, SwitchingOffReturnsToTheRealClock) {
    SetTestClock(true, 7);
    EXPECT_TRUE(pelion::platform::TestClockActive());
    SetTestClock(false);
    EXPECT_FALSE(pelion::platform::TestClockActive());
    std::uint32_t before = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(GetTickCount() - before, 20u);
}

int SecondOfDay(const std::tm &t) { return (t.tm_hour * 60 + t.tm_min) * 60 + t.tm_sec; }

std::tm LocalNow() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm fields{};
    localtime_r(&now, &fields);
    return fields;
}

TEST(RealClock, TimeOfDayIsLocalWallClock) {
    std::tm before = LocalNow();
    TimeOfDay day = GetTimeOfDay();
    std::tm after = LocalNow();
    // Seconds of the day can run backwards here only across midnight, where the bounds below would
    // not hold.
    if (SecondOfDay(after) < SecondOfDay(before)) GTEST_SKIP() << "midnight passed during the test";
    int got = (day.hour * 60 + day.minute) * 60 + day.second;
    EXPECT_GE(got, SecondOfDay(before));
    EXPECT_LE(got, SecondOfDay(after));
    EXPECT_LT(day.hundredths, 100);
    CalendarDate date = GetDate();
    // tm_year counts from 1900 and tm_mon from 0, while the date has the full year and months from
    // 1.
    EXPECT_EQ(date.year, after.tm_year + 1900);
    EXPECT_EQ(date.month, after.tm_mon + 1);
    EXPECT_EQ(date.day, after.tm_mday);
    EXPECT_EQ(date.weekday, after.tm_wday);
}

}  // namespace
