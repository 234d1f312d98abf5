// Clock readings and a wait that keeps the host responsive.
#include <cstdint>

#include "comm/waiting.h"
#include "host/functions.h"
#include "host/params.h"
#include "host/returns.h"
#include "pelion/platform/clock.h"

namespace pelion {

void PLGETSEC(ParamBlock *) { HostRetInt(SecondsNow()); }

void PLGETTICK(ParamBlock *) { HostRetInt(static_cast<std::int32_t>(GetTickCount())); }

void PLWAIT(ParamBlock *block) {
    // Only the low 16 bits count, as an unsigned number of ticks.
    PumpTicks(static_cast<std::uint16_t>(Params(block).integer(0)));
    HostRetInt(0);
}

}  // namespace pelion
