#include "comm/waiting.h"

#include "host/services.h"
#include "pelion/platform/clock.h"
#include "pelion/platform/messages.h"

namespace pelion {
namespace {

bool DispatchOne() {
    Message message{};
    if (!PeekMessage(&message, 0, 0, 0, PM_REMOVE)) return false;
    TranslateMessage(&message);
    DispatchMessage(&message);
    return true;
}

}  // namespace

void PumpOnce() { DispatchOne(); }

void PumpTicks(std::uint16_t ticks) {
    std::uint32_t deadline = GetTickCount() + std::uint32_t{ticks} * kTickMilliseconds;
    // The difference is read as signed so that the deadline holds across a
    // wrap of the counter.
    while (static_cast<std::int32_t>(GetTickCount() - deadline) < 0) {
        while (DispatchOne()) {
        }
    }
}

int SecondsNow() { return GetTimeOfDay().second; }

std::int32_t PollKey() { return HostReadKey(0); }

TickTimeout::TickTimeout(std::int32_t ticks)
    // The product is a signed 32-bit number, as the callers' interface has it.
    : remaining_(static_cast<std::int32_t>(static_cast<std::uint32_t>(ticks) * kTickMilliseconds)),
      last_(GetTickCount()) {}

void TickTimeout::account() {
    std::uint32_t now = GetTickCount();
    if (now == last_) return;
    remaining_ -= now - last_;
    last_ = now;
}

SecondCounter::SecondCounter() : last_(SecondsNow()) {}

bool SecondCounter::poll() {
    int now = SecondsNow();
    if (now == last_) return false;
    last_ = now;
    ++counted_;
    return true;
}

}  // namespace pelion
