// Waking I/O sides at moments of the virtual clock.
//
// In test mode time passes only when the platform idles, so an I/O side
// that must act at a moment (a paced line sending its next byte, a fault
// that begins) cannot sleep for real time.  It sets an alarm instead: the
// thread that moves the virtual clock to or past the alarm's moment calls
// its wake-up before it lets any more time pass.  The wake-up must count
// its I/O side busy at once (PortLink::Wake does), so that the next idle
// wait waits for that side to act.
#pragma once

#include <cstdint>
#include <functional>

namespace pelion::platform {

// Sets owner's alarm (one per owner; a second call replaces the first) for
// the virtual tick count `tick`.  When the clock is there already, wake
// runs at once, on this thread.
void SetTestAlarm(const void *owner, std::uint32_t tick, std::function<void()> wake);
// Removes owner's alarm; once it returns, its wake-up neither runs nor is
// running.
void ClearTestAlarm(const void *owner);
// Runs and removes the alarms due at `now`; called by the clock.
void RingTestAlarms(std::uint32_t now);

}  // namespace pelion::platform
