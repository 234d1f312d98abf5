/*
 * Gives result codes their names and turns the driver's error returns into result codes. The two
 * directions are independent and keep no state. PLERRTOTXT passes the host's number to
 * ResultCodeName, which searches a constant table, while MapCommError is a plain switch that the
 * port, queue and send functions apply to what the driver returned.
 */
#include "comm/result_codes.h"

#include "host/functions.h"
#include "host/params.h"
#include "host/returns.h"
#include "pelion/platform/comm.h"

namespace pelion {
namespace {

// The name is the text the host receives, so it must stay paired with its code.
struct NamedCode {
    std::int16_t code;
    const char *name;
};

// A lookup takes the first row that matches; the last row is the fallback.
constexpr NamedCode kNames[] = {
    {PLCSUCCESSFUL, "PLCSUCCESSFUL"},
    {PLCINVALIDPARAMETER, "PLCINVALIDPARAMETER"},
    {PLCQUEUEISFULL, "PLCQUEUEISFULL"},
    {PLCQUEUEISEMPTY, "PLCQUEUEISEMPTY"},
    {PLCINVALIDPORT, "PLCINVALIDPORT"},
    {PLCNOUARTPRESENT, "PLCNOUARTPRESENT"},
    {PLCNOINTAVAILABLE, "PLCNOINTAVAILABLE"},
    {PLCNOINTSPECIFIED, "PLCNOINTSPECIFIED"},
    {PLCNOMEMORY, "PLCNOMEMORY"},
    {PLCTIMEDOUT, "PLCTIMEDOUT"},
    {PLCABORT, "PLCABORT"},
    {PLCNOTFOUND, "PLCNOTFOUND"},
    {PLCNOCARRIER, "PLCNOCARRIER"},
    {PLCUNABLETOOPENFILE, "PLCUNABLETOOPENFILE"},
    {PLCBADBLOCKCHECK, "PLCBADBLOCKCHECK"},
    {PLCNOREMOTERESPONSE, "PLCNOREMOTERESPONSE"},
    {PLCLOCALABORT, "PLCLOCALABORT"},
    {PLCREMOTEABORT, "PLCREMOTEABORT"},
    {PLCBADBLOCKNUMBER, "PLCBADBLOCKNUMBER"},
    {PLCBLOCKFRAMINGERROR, "PLCBLOCKFRAMINGERROR"},
    {PLCRECEIVEQUEUETOOSMALL, "PLCRECEIVEQUEUETOOSMALL"},
    {PLCEOTDETECTED, "PLCEOTDETECTED"},
    {PLCMAXLENGTHREACHED, "PLCMAXLENGTHREACHED"},
    {PLCTERMINATORREACHED, "PLCTERMINATORREACHED"},
    {PLCQUEUEWENTEMPTY, "PLCQUEUEWENTEMPTY"},
    {PLCFEATURENOTAVAILABLE, "PLCFEATURENOTAVAILABLE"},
    {PLCREXMITACKEDBLOCK, "PLCREXMITACKEDBLOCK"},
    {PLCFILEWRITEERROR, "PLCFILEWRITEERROR"},
    {PLCFILECLOSEERROR, "PLCFILECLOSEERROR"},
    {PLCFILEEXISTS, "PLCFILEEXISTS"},
    {PLCFILESEEKERROR, "PLCFILESEEKERROR"},
    {PLCZMEXNEWER, "PLCZMEXNEWER"},
    {PLCZMDATELENMATCH, "PLCZMDATELENMATCH"},
    {PLCZMNEWFILESMALLER, "PLCZMNEWFILESMALLER"},
    {PLCZMFILESKIPPED, "PLCZMFILESKIPPED"},
    {PLCZMBADHEXDIGIT, "PLCZMBADHEXDIGIT"},
    {PLCZMBADESCAPE, "PLCZMBADESCAPE"},
    {PLCZMGARBLEDPACKET, "PLCZMGARBLEDPACKET"},
    {PLCUNDEFINEDERROR, "PLCUNDEFINEDERROR"},
};

}  // namespace

const char *ResultCodeName(std::int16_t code) {
    // Positive values are results such as the byte count from CommPutBlock, not codes. Zero goes
    // on to the table and yields "PLCSUCCESSFUL".
    if (code > 0) return "No Error";
    for (const NamedCode &row : kNames)
        if (row.code == code) return row.name;
    // Reached by negative values without a row: -464, for example, gives "PLCUNDEFINEDERROR". A
    // row added after the present last one would become the fallback.
    return kNames[std::size(kNames) - 1].name;
}

std::int32_t MapCommError(std::int32_t value) {
    switch (value) {
    case 0: return PLCSUCCESSFUL;
    case IE_BADID: return PLCINVALIDPORT;
    // Three driver errors share one code, so the host cannot tell a port already open from absent
    // hardware.
    case IE_OPEN:
    case IE_NOPEN:
    case IE_HARDWARE: return PLCNOUARTPRESENT;
    case IE_MEMORY: return PLCNOMEMORY;
    case IE_DEFAULT:
    case IE_BYTESIZE:
    case IE_BAUDRATE: return PLCINVALIDPARAMETER;
    // Byte counts and error masks also come through here and must keep their value.
    default: return value;
    }
}

void PLERRTOTXT(ParamBlock *block) {
    Params params(block);
    // The narrowing keeps the low 16 bits, so a code the host holds unsigned is still found: 65036
    // becomes -500, "PLCINVALIDPARAMETER".
    HostRetString(ResultCodeName(static_cast<std::int16_t>(params.integer(0))));
}

}  // namespace pelion
