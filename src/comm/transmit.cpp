// Sending: the send primitives and the host's send functions.
#include "comm/transmit.h"

#include <cstring>

#include "comm/port_table.h"
#include "comm/result_codes.h"
#include "host/functions.h"
#include "host/handles.h"
#include "host/params.h"
#include "host/returns.h"
#include "pelion/platform/comm.h"

namespace pelion {

std::int32_t CommPutByte(int id, std::uint8_t byte) {
    int taken = WriteComm(id, &byte, 1);
    if (taken == 1) return PLCSUCCESSFUL;
    if (taken == 0) return PLCQUEUEISFULL;
    COMSTAT status{};
    // Reading the error also clears it, which the driver requires before it carries on with the
    // port. The mask is positive CE_ flags, not an IE_ value, so MapCommError leaves it alone.
    return MapCommError(GetCommError(id, &status));
}

std::int32_t CommPutBlock(int id, const void *data, std::uint16_t length) {
    // The driver refuses the identifier of a port that is not open with -1,
    // which would read as one byte taken.
    if (id == -1) return 0;
    int taken = WriteComm(id, data, length);
    if (taken < 0) {
        // A negative count reports an error; its magnitude is still what was taken.
        taken = -taken;
        COMSTAT status{};
        GetCommError(id, &status);
    }
    return taken;
}

std::int32_t CommPutString(int id, const char *text) {
    return CommPutBlock(id, text, static_cast<std::uint16_t>(std::strlen(text)));
}

void PLTXCHAR(ParamBlock *block) {
    Params params(block);
    int id = PortCommId(params.integer(0));
    HostRetInt(CommPutByte(id, static_cast<std::uint8_t>(params.integer(1))));
}

void PLTXBUFFER(ParamBlock *block) {
    Params params(block);
    int id = PortCommId(params.integer(0));
    std::string_view data = params.chars(1);
    // The length travels with the data, so zero bytes are sent like any others, whereas PLTXSTRING
    // stops at the first one.
    HostRetInt(CommPutBlock(id, data.data(), static_cast<std::uint16_t>(data.size())));
}

void PLTXSTRING(ParamBlock *block) {
    Params params(block);
    int id = PortCommId(params.integer(0));
    const HostValue &text = params.value(1);
    // CommPutString measures with strlen and so needs a zero-terminated text, while the host's
    // value comes as a handle and a length.
    ScopedBlock copy(CopyCharParam(text.handle, text.length));
    if (!copy) {
        HostRetInt(PLCNOMEMORY);
        return;
    }
    HostRetInt(CommPutString(id, copy.data()));
}

void PLTXNOW(ParamBlock *block) {
    Params params(block);
    int id = PortCommId(params.integer(0));
    // The driver sends this character ahead of what is already queued, unlike PLTXCHAR, whose byte
    // waits its turn.
    HostRetInt(MapCommError(TransmitCommChar(id, static_cast<char>(params.integer(1)))));
}

}  // namespace pelion
