// Opening and closing COM ports.
#include <string>

#include "comm/port_table.h"
#include "comm/result_codes.h"
#include "host/functions.h"
#include "host/params.h"
#include "host/returns.h"
#include "pelion/platform/comm.h"
#include "pelion/platform/memory.h"
#include "pelion/platform/tasks.h"

namespace pelion {

// The record is written only after the driver and the allocation have both succeeded, so a failed
// open leaves it as it was. That includes opening a port twice: the driver refuses with IE_OPEN
// and the first opening stays valid.
void PLOPENCOM(ParamBlock *block) {
    Params params(block);
    int port = params.integer(0);
    auto rxSize = static_cast<std::uint16_t>(params.integer(1));
    auto txSize = static_cast<std::uint16_t>(params.integer(2));
    int flags = params.integer(3);

    PortRecord *record = PortRecordAt(port);
    if (record == nullptr) {
        // No record for this number: the driver has no such port either.
        HostRetInt(PLCINVALIDPORT);
        return;
    }
    // The host counts ports from 0 and the driver's names from 1: port 0 opens "COM1".
    std::string name = "COM" + std::to_string(port + 1);
    int id = OpenComm(name.c_str(), rxSize, txSize);
    if (id < 0) {
        HostRetInt(MapCommError(id));
        return;
    }
    GlobalHandle work = GlobalAlloc(GMEM_DDESHARE | GMEM_ZEROINIT, kRxWorkSize);
    if (work == 0) {
        // The driver already holds the port open here, and with no identifier recorded nothing
        // could close it later.
        CloseComm(id);
        HostRetInt(PLCNOMEMORY);
        return;
    }
    record->rxWorkHandle = work;
    record->rxWork = static_cast<char *>(GlobalLock(work));
    record->rxQueueSize = rxSize;
    record->txQueueSize = txSize;
    record->commId = static_cast<std::int16_t>(id);
    record->ownerTask = GetCurrentTask();
    // A set bit lowers its line: flags 0 raises DTR and RTS, 1 raises only RTS, 3 raises neither.
    EscapeCommFunction(id, (flags & 1) ? CLRDTR : SETDTR);
    EscapeCommFunction(id, (flags & 2) ? CLRRTS : SETRTS);
    HostRetInt(PLCSUCCESSFUL);
}

void PLCLOSECOM(ParamBlock *block) {
    Params params(block);
    PortRecord *record = PortRecordAt(params.integer(0));
    // Only the task that opened the port may close it; any other task gets the same code as for a
    // closed port.
    if (record == nullptr || record->commId == -1 || record->ownerTask != GetCurrentTask()) {
        HostRetInt(PLCINVALIDPORT);
        return;
    }
    HostRetInt(MapCommError(ReleasePort(*record)));
}

}  // namespace pelion
