// An I/O side's wait until a moment of the platform's clock, real or
// virtual (see test_alarms.h): PortLink::Wait with a deadline in ticks in
// place of a time-out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "comm/backend.h"

namespace pelion::platform::comm {

// Waits as link.Wait does, at most until GetTickCount() reaches tick (no
// limit without one).  In test mode the virtual clock's reaching it wakes
// the wait; a wait may end early, so callers look at the clock again.
int WaitUntilTick(PortLink &link, std::span<pollfd> fds, std::optional<std::uint32_t> tick, unsigned waitFor);

}  // namespace pelion::platform::comm
