// The shared terminal loop of the emulations with escape sequences.
#include "term/terminal_loop.h"

#include <optional>

#include "comm/line_control.h"
#include "comm/result_codes.h"
#include "comm/transmit.h"
#include "comm/waiting.h"
#include "host/params.h"
#include "host/returns.h"
#include "pelion/platform/messages.h"
#include "term/term_screen.h"
#include "term/term_window.h"
#include "term/tty_terminal.h"

namespace pelion {
namespace {

// How long a loop that saw the exit key waits for the rest of a sequence:
// the first whole number of ticks that lasts a second.
constexpr std::int32_t kSequenceGraceTicks = 19;
constexpr std::int16_t kBackspaceKey = 8;

std::int32_t RunLoop(int port, PortRecord &record, Emulation &emulation) {
    OpenTermWindow(record, true);
    // Set once the exit key has been pressed; restarted by every character.
    std::optional<TickTimeout> grace;
    for (;;) {
        if (grace) {
            grace->account();
            if (!emulation.inSequence() || !grace->running()) return record.exitKey;
        }
        if (record.carrierWatch != 0 && CarrierPresent(record.commId) == 0) return PLCNOCARRIER;
        int key = record.keySource(port);
        if (key != 0) {
            if (static_cast<std::int16_t>(key) == record.exitKey) {
                grace.emplace(kSequenceGraceTicks);
                continue;
            }
            emulation.key(record, static_cast<std::int16_t>(key));
        }
        int ch = record.lineSource(record.commId);
        if (ch >= 0) {
            emulation.receive(record, static_cast<std::uint8_t>(ch));
            if (grace) grace.emplace(kSequenceGraceTicks);
        }
        if (key == 0 && ch < 0) platform::IdleWait();
    }
}

}  // namespace

void SendPlainKey(PortRecord &record, std::int16_t key) {
    CommPutByte(record.commId, static_cast<std::uint8_t>(key));
    if (record.localEcho == 0) return;
    if (key == kBackspaceKey)
        TermCursorBack(record);
    else
        TtyPutChar(record, static_cast<std::uint8_t>(key));
}

void RunTerminal(ParamBlock *block, Emulation &emulation) {
    int port = Params(block).integer(0);
    PortRecord *record = PortRecordAt(port);
    HostRetInt(record == nullptr ? PLCINVALIDPORT : RunLoop(port, *record, emulation));
}

}  // namespace pelion
