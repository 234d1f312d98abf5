// PLTXASCII and PLRXASCII: a file sent over the port unchanged, and what
// arrives on the port written into a file, both optionally shown in the
// terminal window and stopped by its exit key.  Neither dispatches window
// messages; while they wait they give the processor away.
#include <cstdint>

#include "comm/port_table.h"
#include "comm/queues.h"
#include "comm/receive.h"
#include "comm/result_codes.h"
#include "comm/transmit.h"
#include "comm/waiting.h"
#include "host/functions.h"
#include "host/handles.h"
#include "host/params.h"
#include "host/returns.h"
#include "pelion/platform/files.h"
#include "pelion/platform/messages.h"
#include "term/term_window.h"
#include "term/tty_terminal.h"

namespace pelion {
namespace {

constexpr std::uint32_t kBufferSize = 1024;
// A receive writes the buffer out once it holds this much.
constexpr std::uint32_t kReceiveFlushSize = kBufferSize - 1;
constexpr std::int32_t kNoTimeout = -1;
constexpr std::int16_t kNoEndChar = -1;

// The one transfer buffer of the library, shared by both transfers.
std::uint8_t buffer[kBufferSize];

// One poll of the keyboard: true when it gave the port's exit key.
bool ExitKeyPressed(const PortRecord &record) {
    return record.exitKey != 0 && static_cast<std::int16_t>(PollKey()) == record.exitKey;
}

// The port's record and a zero-terminated copy of the file name.
struct TransferArguments {
    PortRecord *record;
    ScopedBlock name;
};

// A port that is not open counts as no port: a send would wait for room in
// its queue, a receive for bytes, for ever when no exit key is set.
TransferArguments Arguments(ParamBlock *block) {
    Params params(block);
    PortRecord *record = PortRecordAt(params.integer(0));
    if (record != nullptr && record->commId == -1) record = nullptr;
    return {record,
            ScopedBlock(CopyCharParam(params.value(1).handle, params.value(1).length))};
}

// Sends one block of the file; PLCSUCCESSFUL, or PLCLOCALABORT when the
// exit key ends the transfer.
ResultCode SendBlock(PortRecord &record, std::uint32_t length, bool show) {
    for (std::uint32_t i = 0; i < length; ++i) {
        while (TxQueueFull(record.commId)) {
            if (ExitKeyPressed(record)) return PLCLOCALABORT;
            platform::IdleWait();
        }
        CommPutByte(record.commId, buffer[i]);
        if (show) TtyPutChar(record, buffer[i]);
        if (ExitKeyPressed(record)) return PLCLOCALABORT;
    }
    return PLCSUCCESSFUL;
}

ResultCode SendFile(PortRecord &record, HFILE file, bool show) {
    for (;;) {
        std::int32_t got = _lread(file, buffer, kBufferSize);
        if (got == HFILE_ERROR) return PLCUNABLETOOPENFILE;
        if (got == 0) return PLCSUCCESSFUL;
        ResultCode result = SendBlock(record, static_cast<std::uint32_t>(got), show);
        if (result != PLCSUCCESSFUL || static_cast<std::uint32_t>(got) < kBufferSize) return result;
    }
}

// Waits out a silence of up to timeout changes of the seconds value; the
// result that ends the transfer, or PLCSUCCESSFUL when data came first.
ResultCode AwaitData(PortRecord &record, std::uint16_t timeout) {
    SecondCounter seconds;
    while (RxQueueEmpty(record.commId) && seconds.counted() < timeout) {
        seconds.poll();
        if (ExitKeyPressed(record)) return PLCLOCALABORT;
        platform::IdleWait();
    }
    return RxQueueEmpty(record.commId) ? PLCTIMEDOUT : PLCSUCCESSFUL;
}

ResultCode ReceiveFile(PortRecord &record, HFILE file, bool show, std::int32_t timeout) {
    std::uint32_t held = 0;
    ResultCode result = PLCSUCCESSFUL;
    while (result == PLCSUCCESSFUL) {
        if (!RxQueueEmpty(record.commId)) {
            auto byte = static_cast<std::uint8_t>(CommGetByte(record.commId));
            if (record.rxEndChar != kNoEndChar && static_cast<std::uint8_t>(record.rxEndChar) == byte)
                result = PLCTERMINATORREACHED;
            buffer[held++] = byte;
            if (show) TtyPutChar(record, byte);
        }
        if (held == kReceiveFlushSize) {
            _lwrite(file, buffer, held);
            held = 0;
        }
        if (result == PLCSUCCESSFUL && RxQueueEmpty(record.commId)) {
            if (timeout != kNoTimeout)
                result = AwaitData(record, static_cast<std::uint16_t>(timeout));
            else
                platform::IdleWait();
        }
        if (result == PLCSUCCESSFUL && ExitKeyPressed(record)) result = PLCLOCALABORT;
    }
    _lwrite(file, buffer, held);
    return result;
}

}  // namespace

void PLTXASCII(ParamBlock *block) {
    TransferArguments arguments = Arguments(block);
    if (arguments.record == nullptr) return HostRetInt(PLCINVALIDPORT);
    if (!arguments.name) return HostRetInt(PLCNOMEMORY);
    PortRecord &record = *arguments.record;
    bool show = Params(block).logical(2);
    OpenTermWindow(record, show);
    HFILE file = _lopen(arguments.name.data(), OF_READ);
    if (file == HFILE_ERROR) return HostRetInt(PLCUNABLETOOPENFILE);
    ResultCode result = SendFile(record, file, show);
    _lclose(file);
    HostRetInt(result);
}

void PLRXASCII(ParamBlock *block) {
    TransferArguments arguments = Arguments(block);
    if (arguments.record == nullptr) return HostRetInt(PLCINVALIDPORT);
    if (!arguments.name) return HostRetInt(PLCNOMEMORY);
    PortRecord &record = *arguments.record;
    Params params(block);
    bool show = params.logical(2);
    OpenTermWindow(record, show);
    HFILE file = _lcreat(arguments.name.data(), 0);
    if (file == HFILE_ERROR) return HostRetInt(PLCUNABLETOOPENFILE);
    ResultCode result = ReceiveFile(record, file, show, params.integer(3));
    _lclose(file);
    HostRetInt(result);
}

}  // namespace pelion
