// Clock: the real clocks, and the virtual clock of test mode that moves only
// when told to (AdvanceTestClock, called by the idle wait and by tests).
#include "pelion/platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>

#include "test_alarms.h"

namespace {

using Days = std::chrono::sys_days;

constexpr std::uint64_t kMsPerDay = 86'400'000;

struct LocalMoment {
    std::tm fields;
    unsigned milliseconds;
};

LocalMoment LocalNow() {
    auto now = std::chrono::system_clock::now();
    auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The waits read the time of day once a pass; the local fields change
    // only from one second to the next (a change of offset too), so each
    // thread converts once a second.
    thread_local std::time_t convertedSecond = -1;
    thread_local std::tm converted{};
    if (seconds != convertedSecond) {
        localtime_r(&seconds, &converted);
        convertedSecond = seconds;
    }
    LocalMoment moment{converted, static_cast<unsigned>(sinceEpoch.count() % 1000)};
    return moment;
}

Days DayOf(const std::tm &fields) {
    using namespace std::chrono;
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 give January 2024.
    return year_month_day{year{fields.tm_year + 1900}, month{unsigned(fields.tm_mon + 1)},
                          day{unsigned(fields.tm_mday)}};
}

CalendarDate DateOf(Days day) {
    std::chrono::year_month_day ymd{day};
    return {static_cast<std::uint16_t>(int(ymd.year())), static_cast<std::uint8_t>(unsigned(ymd.month())),
            static_cast<std::uint8_t>(unsigned(ymd.day())),
            static_cast<std::uint8_t>(std::chrono::weekday{day}.c_encoding())};
}

// Expects less than kMsPerDay, as the hour is not reduced: 45,296,789 gives 12:34:56 and 78
// hundredths, the last digit being cut off.
TimeOfDay TimeOfDayAt(std::uint64_t msOfDay) {
    return {static_cast<std::uint8_t>(msOfDay / 3'600'000), static_cast<std::uint8_t>(msOfDay / 60'000 % 60),
            static_cast<std::uint8_t>(msOfDay / 1000 % 60), static_cast<std::uint8_t>(msOfDay % 1000 / 10)};
}

// The virtual clock: ticks and wall time both move by `elapsed`.
struct TestClock {
    std::uint32_t startTicks = 0;
    std::uint64_t startMsOfDay = 0;
    Days startDay{};
    // Kept in 64 bits so that the wall time goes on counting days after the 32-bit tick count has
    // wrapped, at about 49.7 days.
    std::uint64_t elapsed = 0;

    // Counts from midnight of startDay and may exceed one day; GetTimeOfDay takes the remainder
    // and GetDate the whole days.
    std::uint64_t WallMs() const { return startMsOfDay + elapsed; }
};

std::atomic<bool> testMode{false};
// Guards testClock. testMode is read without it, so the real clocks take no lock.
std::mutex testMutex;
TestClock testClock;

}  // namespace

std::uint32_t GetTickCount() {
    if (testMode.load(std::memory_order_acquire)) {
        std::lock_guard lock(testMutex);
        // The cast wraps modulo 2^32: a start of 0xFFFFFFF0 advanced by 32 reads 16.
        return static_cast<std::uint32_t>(testClock.startTicks + testClock.elapsed);
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t ms = std::uint64_t(now.tv_sec) * 1000 + std::uint64_t(now.tv_nsec) / 1'000'000;
    return static_cast<std::uint32_t>(ms);
}

TimeOfDay GetTimeOfDay() {
    if (testMode.load(std::memory_order_acquire)) {
        std::lock_guard lock(testMutex);
        return TimeOfDayAt(testClock.WallMs() % kMsPerDay);
    }
    LocalMoment now = LocalNow();
    return {static_cast<std::uint8_t>(now.fields.tm_hour), static_cast<std::uint8_t>(now.fields.tm_min),
            static_cast<std::uint8_t>(now.fields.tm_sec), static_cast<std::uint8_t>(now.milliseconds / 10)};
}

CalendarDate GetDate() {
    if (testMode.load(std::memory_order_acquire)) {
        std::lock_guard lock(testMutex);
        // A start at 23:59:59 advanced by 2000 ms makes 86,401,000 ms, one whole day, so the date
        // moves on by one.
        return DateOf(testClock.startDay + std::chrono::days(testClock.WallMs() / kMsPerDay));
    }
    return DateOf(DayOf(LocalNow().fields));
}

namespace pelion::platform {

void SetTestClock(bool on, std::uint32_t startTicks, TimeOfDay start) {
    std::lock_guard lock(testMutex);
    if (on) {
        testClock.startTicks = startTicks;
        testClock.startMsOfDay = ((start.hour * 60ull + start.minute) * 60 + start.second) * 1000 +
                                 start.hundredths * 10ull;
        // The virtual day is today's date.
        testClock.startDay = DayOf(LocalNow().fields);
        testClock.elapsed = 0;
    }
    // Stored last, so that a reader who sees the mode on finds the start values set.
    testMode.store(on, std::memory_order_release);
}

bool TestClockActive() { return testMode.load(std::memory_order_acquire); }

// Does not check testMode: elapsed grows even with the mode off, until SetTestClock(true) zeroes
// it.
void AdvanceTestClock(std::uint32_t milliseconds) {
    std::uint32_t now = 0;
    {
        std::lock_guard lock(testMutex);
        testClock.elapsed += milliseconds;
        now = static_cast<std::uint32_t>(testClock.startTicks + testClock.elapsed);
    }
    // Called after the lock is released, because testMutex is not recursive and a clock reading
    // made from inside would deadlock.
    RingTestAlarms(now);
}

}  // namespace pelion::platform
