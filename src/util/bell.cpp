// The bell: a system sound by type.
#include <cstdint>

#include "host/functions.h"
#include "host/params.h"
#include "host/returns.h"
#include "pelion/platform/window.h"

namespace pelion {

void PLRINGBELL(ParamBlock *block) {
    Params params(block);
    // Without an argument: 0xFFFF, the plain beep.
    std::uint16_t type = params.has(0) ? static_cast<std::uint16_t>(params.integer(0)) : 0xFFFF;
    MessageBeep(type);
    HostRetInt(static_cast<std::int16_t>(type));
}

}  // namespace pelion
