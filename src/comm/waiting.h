// Keeping the host alive while the library waits, the library's two time
// sources, and the rules by which every wait measures its time-out.
//
// Every long operation runs inside one host call on the host's thread, so
// its loop dispatches window messages between polls and never sleeps.  The
// platform's message queue gives the processor away when nothing is pending.
#pragma once

#include <cstdint>

namespace pelion {

// The library's clock tick, in milliseconds.
constexpr std::int32_t kTickMilliseconds = 55;

// Removes, translates and dispatches at most one pending message of any
// window; returns at once when there is none.
void PumpOnce();
// Returns after the given number of ticks, dispatching every message that
// arrives meanwhile.
void PumpTicks(std::uint16_t ticks);
// The seconds field (0-59) of the current time of day.
int SecondsNow();
// The host's next keystroke without waiting, 0 when there is none.  The low
// byte is the character; the host's key code is sign-extended.
std::int32_t PollKey();

// A time-out given in ticks.  Elapsed time is the sum of the differences of
// the millisecond counter seen by account(), so the time-out stays right
// however long each pass of a wait loop takes.  A time-out of 0 ticks or
// less has run out before the first pass.
class TickTimeout {
public:
    explicit TickTimeout(std::int32_t ticks);
    bool running() const { return remaining_ > 0; }
    // Subtracts the time that passed since the previous look.
    void account();

private:
    std::int64_t remaining_;  // milliseconds
    std::uint32_t last_;
};

// Counts whole seconds as changes of the seconds field of the time of day:
// each look that finds the field changed counts one second.  The first
// count can thus come at any moment of the first second.
class SecondCounter {
public:
    SecondCounter();
    // Looks at the seconds field once; true when it counted a second.
    bool poll();
    std::uint32_t counted() const { return counted_; }

private:
    int last_;
    std::uint32_t counted_ = 0;
};

}  // namespace pelion
