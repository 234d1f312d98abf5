// Loading and unloading the library, and what it reports about itself.
#include <cstdio>
#include <string>

#include "comm/port_table.h"
#include "comm/result_codes.h"
#include "host/functions.h"
#include "host/params.h"
#include "host/returns.h"
#include "host/services.h"
#include "modem/modem_settings.h"
#include "pelion/platform/comm.h"
#include "pelion/platform/tasks.h"
#include "pelion/platform/window.h"
#include "term/term_state.h"
#include "transfer/transfer_settings.h"
#include "util/timers.h"

namespace pelion {
namespace {

constexpr int kMajorVersion = 4;
constexpr int kRevision = 0;

// Stays 0 or 1: a second load returns before the increment, and an unload at 0 does nothing.
int loadCount = 0;

int AskHighestPort() {
    // A negative answer is a refusal and counts as highest port 0, which is COM1, so the table is
    // still asked for.
    std::int32_t answer = EscapeCommFunction(0, GETMAXCOM);
    return answer < 0 ? 0 : answer;
}

}  // namespace

void PLLOADLIBRARY(ParamBlock *) {
    if (loadCount != 0) {
        HostAlertOk(
            "\r\nSecond Instance Of Pelion\r\nIs not Supported\r\nDue to LCK Restrictions\r\n");
        // This comes back when a terminate handler is set; the return then keeps the resets below
        // from wiping the state of the first load.
        TerminateApp(GetCurrentTask(), 1);
        return;
    }
    if (!CreatePortTable(AskHighestPort())) HostUserError("Unable To Allocate Memory");
    ClearTimerTable();
    ResetModemSettings();
    ResetTransferSettings();
    ResetTerminalState();
    ++loadCount;
}

void PLUNLOADLIBRARY(ParamBlock *) {
    if (loadCount == 0) return;
    Task task = GetCurrentTask();
    int highest = HighestPort();
    // The notice of ports left open is composed for diagnostics only.
    std::string leftOpen =
        "The following ports were left open by this\r\nprocess when unloading library:\r\n";
    bool closedAny = false;
    for (int port = 0; port <= highest; ++port) {
        PortRecord *record = PortRecordAt(port);
        // Only open ports of the calling task are closed; -1 marks a port that is not open.
        if (record->commId != -1 && record->ownerTask == task) {
            leftOpen += "COM" + std::to_string(port + 1) + " ";
            ReleasePort(*record);
            closedAny = true;
        }
    }
    for (int port = 0; port <= highest; ++port) {
        PortRecord *record = PortRecordAt(port);
        // Once a port was closed above, the owner no longer counts and every port's terminal
        // window is looked at; otherwise only those of this task are.
        if (!closedAny && record->ownerTask != task) continue;
        // The host may have destroyed the window already, so it is released only while its handle
        // is still valid.
        if (record->termWindow != 0 && IsWindow(record->termHwnd)) {
            HostWinAction(record->termWindow, LCK_WIN_RELEASE);
            record->termWindow = 0;
        }
    }
    // The table goes last, as both loops read its records.
    if (--loadCount == 0) FreePortTable();
}

void PLGMAXCOM(ParamBlock *) {
    std::int32_t answer = EscapeCommFunction(0, GETMAXCOM);
    // A negative high word marks a refusal, whose code is the low word read as signed: 0xFFFFFFFE
    // gives -2 to MapCommError. Any other answer is returned as it is.
    if (static_cast<std::int16_t>(answer >> 16) < 0)
        answer = MapCommError(static_cast<std::int16_t>(answer & 0xFFFF));
    HostRetInt(answer);
}

void PLASYNCREV(ParamBlock *) { HostRetInt(kRevision); }

void PLASYNCVER(ParamBlock *block) {
    Params params(block);
    // The number is returned only when there is no argument; an argument of any value selects the
    // text.
    if (params.count() == 0) {
        HostRetInt(kMajorVersion);
        return;
    }
    char text[80];
    // The 0 before the revision is literal, so 4 and 0 print as 4.00.
    std::snprintf(text, sizeof text, "Pelion KELM (Windows) Version %d.0%d  [Mar 24 1994 14:30:39]",
                  kMajorVersion, kRevision);
    HostRetString(text);
}

}  // namespace pelion
