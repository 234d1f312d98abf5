// Clock: a monotonic millisecond counter and the local time of day.
//
// In test mode both come from one virtual clock that moves only when the
// platform idles (PeekMessage with nothing pending) or when a test advances
// it, so time-outs of seconds run in milliseconds.
#pragma once

#include <cstdint>

// Milliseconds from a monotonic clock (wraps at 2^32).
std::uint32_t GetTickCount();

struct TimeOfDay {
    std::uint8_t hour;       // 0-23
    std::uint8_t minute;     // 0-59
    std::uint8_t second;     // 0-59
    std::uint8_t hundredths; // 0-99
};
struct CalendarDate {
    std::uint16_t year;      // e.g. 2026
    std::uint8_t month;      // 1-12
    std::uint8_t day;        // 1-31
    std::uint8_t weekday;    // 0 = Sunday
};

// The local wall-clock time of day, and the date.
TimeOfDay GetTimeOfDay();
CalendarDate GetDate();

namespace pelion::platform {

// Switches the virtual clock on (true) or off.  When switched on, the tick
// counter starts at startTicks and the time of day at the given time.
void SetTestClock(bool on, std::uint32_t startTicks = 0, TimeOfDay start = {12, 0, 0, 0});
bool TestClockActive();
// Moves the virtual clock forward; no effect on the real clock.
void AdvanceTestClock(std::uint32_t milliseconds);

}  // namespace pelion::platform
