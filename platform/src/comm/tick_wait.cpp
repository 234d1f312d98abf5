#include "comm/tick_wait.h"

#include <algorithm>

#include "pelion/platform/clock.h"
#include "test_alarms.h"

namespace pelion::platform::comm {
namespace {

// In test mode, how long a wait sleeps at most in real time, so that one
// made just as the test clock is switched off still ends.
constexpr int kTestModeRealLimitMs = 50;

}  // namespace

int WaitUntilTick(PortLink &link, std::span<pollfd> fds, std::optional<std::uint32_t> tick, unsigned waitFor) {
    if (!tick) return link.Wait(fds, -1, waitFor);
    int left = std::max(0, static_cast<int>(static_cast<std::int32_t>(*tick - GetTickCount())));
    if (left == 0 || !TestClockActive()) return link.Wait(fds, left, waitFor);
    SetTestAlarm(&link, *tick, [&link] { link.Wake(); });
    int result = link.Wait(fds, kTestModeRealLimitMs, waitFor);
    ClearTestAlarm(&link);
    return result;
}

}  // namespace pelion::platform::comm
