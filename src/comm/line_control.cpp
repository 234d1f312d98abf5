// Modem status and line control: the primitives and the host's functions
// for the control lines, the status lines and the driver's error flags.
#include "comm/line_control.h"

#include "comm/port_table.h"
#include "comm/result_codes.h"
#include "host/functions.h"
#include "host/params.h"
#include "host/returns.h"
#include "pelion/platform/comm.h"

namespace pelion {
namespace {

bool StatusLine(ParamBlock *block, std::uint8_t bit) {
    int id = PortCommId(Params(block).integer(0));
    return (*ModemStatusByte(id) & bit) != 0;
}

// The driver clears every error flag as it reports them, so reading one
// flag loses the others.
bool ErrorFlag(ParamBlock *block, std::uint16_t bit) {
    return (CommErrorFlags(PortCommId(Params(block).integer(0))) & bit) != 0;
}

void ControlLine(ParamBlock *block, int onFunction, int offFunction) {
    Params params(block);
    int id = PortCommId(params.integer(0));
    HostRetInt(MapCommError(EscapeCommFunction(id, params.logical(1) ? onFunction : offFunction)));
}

}  // namespace

const std::uint8_t *ModemStatusByte(int id) {
    return reinterpret_cast<const std::uint8_t *>(SetCommEventMask(id, 0)) + kModemStatusOffset;
}

int CarrierPresent(int id) { return (*ModemStatusByte(id) & MS_RLSD_ON) != 0 ? 1 : 0; }

std::uint16_t CommErrorFlags(int id) {
    int flags = GetCommError(id, nullptr);
    return flags < 0 ? 0 : static_cast<std::uint16_t>(flags);
}

int SetBreakState(int id, int on) {
    if (on != 0)
        SetCommBreak(id);
    else
        ClearCommBreak(id);
    return 1;
}

void PLCTRLDTR(ParamBlock *block) { ControlLine(block, SETDTR, CLRDTR); }
void PLCTRLRTS(ParamBlock *block) { ControlLine(block, SETRTS, CLRRTS); }

void PLTXBREAK(ParamBlock *block) {
    Params params(block);
    SetBreakState(PortCommId(params.integer(0)), params.integer(1) != 0);
    HostRetLogical(true);
}

void PLGETCD(ParamBlock *block) {
    HostRetLogical(CarrierPresent(PortCommId(Params(block).integer(0))) != 0);
}
void PLGETCTS(ParamBlock *block) { HostRetLogical(StatusLine(block, MS_CTS_ON)); }
void PLGETDSR(ParamBlock *block) { HostRetLogical(StatusLine(block, MS_DSR_ON)); }
void PLGETRI(ParamBlock *block) { HostRetLogical(StatusLine(block, MS_RING_ON)); }

void PLGETFE(ParamBlock *block) { HostRetLogical(ErrorFlag(block, CE_FRAME)); }
void PLGETOE(ParamBlock *block) { HostRetLogical(ErrorFlag(block, CE_OVERRUN)); }
void PLGETPE(ParamBlock *block) { HostRetLogical(ErrorFlag(block, CE_RXPARITY)); }
void PLGETBI(ParamBlock *block) { HostRetLogical(ErrorFlag(block, CE_BREAK)); }

void PLGETCOMER(ParamBlock *block) {
    int id = PortCommId(Params(block).integer(0));
    // The 16-bit mask, sign-extended: a set CE_MODE gives a negative result.
    HostRetInt(static_cast<std::int16_t>(GetCommError(id, nullptr)));
}

// The port number is handed to the driver as the identifier: no open test
// and no alert, so GETMAXCOM can be asked of any port number.
void PLESCCOMFU(ParamBlock *block) {
    Params params(block);
    std::int32_t result = EscapeCommFunction(params.integer(0), params.integer(1));
    HostRetInt(MapCommError(static_cast<std::int16_t>(result)));
}

}  // namespace pelion
