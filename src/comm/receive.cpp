// Receiving: the byte reader, the receive waits, the host's receive
// functions, and the two engines behind them: the line engine, which edits
// and echoes what arrives, and the block engine, which takes what waits.
#include "comm/receive.h"

#include <algorithm>
#include <string_view>

#include "comm/line_control.h"
#include "comm/port_table.h"
#include "comm/queues.h"
#include "comm/result_codes.h"
#include "comm/transmit.h"
#include "comm/waiting.h"
#include "host/functions.h"
#include "host/params.h"
#include "host/returns.h"
#include "pelion/platform/comm.h"

namespace pelion {
namespace {

constexpr std::uint16_t kMaxCollected = kRxWorkSize - 1;

constexpr int kBackspace = 8;
constexpr int kBell = 7;
constexpr int kCarriageReturn = 13;
constexpr int kDelete = 127;
constexpr int kSpace = 32;
constexpr std::int32_t kNoTerminator = -1;

// True as soon as the receive queue holds at least count bytes, false when
// the time-out runs out first.
bool WaitForCount(int id, std::int32_t ticks, std::uint16_t count) {
    TickTimeout timeout(ticks);
    while (timeout.running()) {
        if (RxQueueCount(id) >= count) return true;
        timeout.account();
        PumpOnce();
    }
    return false;
}

std::uint16_t CollectLimit(std::int32_t argument) {
    return std::min(static_cast<std::uint16_t>(argument), kMaxCollected);
}

struct Collected {
    ResultCode result;
    std::uint16_t length;
};

struct LineOptions {
    std::uint16_t maxLength;
    std::int32_t terminator;
    std::int32_t timeoutSeconds;  // 0 or less: none
    bool watchCarrier;
    bool echo;
    std::uint8_t mask;     // sent in place of each printable byte when not echoing; 0 = none
    std::int16_t abortKey;  // 0 = none
};

bool IsAbortKey(std::int32_t key, std::int16_t abortKey) {
    return static_cast<std::int16_t>(key) == abortKey ||
           (abortKey < 256 && (key & 0xFF) == abortKey);
}

void SendRubout(int id) {
    CommPutByte(id, kBackspace);
    CommPutByte(id, kSpace);
    CommPutByte(id, kBackspace);
}

// Applies one received byte to the line of n bytes; true when it is the
// terminator.  A printable terminator or CR is stored, another control
// character used as terminator is not.
bool TakeLineByte(int id, char *work, std::uint16_t &n, const LineOptions &options, int b) {
    if (b == kDelete) b = kBackspace;
    if (b >= kSpace) {
        if (options.echo)
            CommPutByte(id, static_cast<std::uint8_t>(b));
        else if (options.mask != 0)
            CommPutByte(id, options.mask);
        work[n++] = static_cast<char>(b);
    } else if (b == kBackspace) {
        if (n == 0) {
            CommPutByte(id, kBell);
        } else {
            --n;
            if (options.echo || options.mask != 0) SendRubout(id);
        }
    } else if (b == kCarriageReturn) {
        if (options.echo) CommPutByte(id, kCarriageReturn);
        work[n++] = static_cast<char>(b);
    }
    return options.terminator != kNoTerminator && options.terminator == b;
}

// Collects a line the way a simple input field does: control characters
// are dropped, backspace (or DEL) takes back the last character, and what
// arrives can be echoed or masked.  Ends on the terminator, the length
// limit, the time-out, loss of carrier or the abort key.
Collected CollectLine(int id, char *work, const LineOptions &options) {
    std::uint16_t n = 0;
    SecondCounter seconds;
    ResultCode result;
    for (;;) {
        if (n >= options.maxLength) {
            result = PLCMAXLENGTHREACHED;
            break;
        }
        if (options.watchCarrier && !CarrierPresent(id)) {
            result = PLCNOCARRIER;
            break;
        }
        if (options.timeoutSeconds > 0) {
            // The wait thus ends at the (t+1)-th change of the seconds field.
            if (seconds.counted() > static_cast<std::uint32_t>(options.timeoutSeconds)) {
                result = PLCTIMEDOUT;
                break;
            }
            seconds.poll();
        }
        if (!RxQueueEmpty(id)) {
            int b = CommGetByte(id);
            // A read the driver failed brings no byte.
            if (b >= 0 && TakeLineByte(id, work, n, options, b)) {
                result = PLCTERMINATORREACHED;
                break;
            }
        }
        PumpOnce();
        if (options.abortKey != 0 && IsAbortKey(PollKey(), options.abortKey)) {
            result = PLCLOCALABORT;
            break;
        }
    }
    work[n] = '\0';
    return {result, n};
}

// Takes what is already waiting, up to the limit or the terminator, without
// waiting for more and without dispatching messages.
Collected CollectBlock(int id, char *work, std::uint16_t maxLength, std::int32_t terminator) {
    if (RxQueueEmpty(id)) {
        work[0] = '\0';
        return {PLCQUEUEISEMPTY, 0};
    }
    std::uint16_t n = 0;
    ResultCode result;
    for (;;) {
        if (n >= maxLength) {
            result = PLCMAXLENGTHREACHED;
            break;
        }
        if (RxQueueEmpty(id)) {
            result = PLCQUEUEWENTEMPTY;
            break;
        }
        int b = CommGetByte(id);
        if (b < 0) {
            // The driver failed the read: what could be taken has been.
            result = PLCQUEUEWENTEMPTY;
            break;
        }
        work[n++] = static_cast<char>(b);
        if (terminator != kNoTerminator && terminator == b) {
            result = PLCTERMINATORREACHED;
            break;
        }
    }
    work[n] = '\0';
    return {result, n};
}

struct ReceivingPort {
    int id;
    char *work;  // nullptr when the port is not open and so has no work buffer
};

// The port's identifier and receive work buffer, after the port-not-open
// alert when it is not open.
ReceivingPort ReceivingPortAt(int port) {
    int id = PortCommId(port);
    if (id == -1) return {id, nullptr};
    return {id, PortRecordAt(port)->rxWork};
}

}  // namespace

int CommGetByte(int id) {
    std::uint8_t byte = 0;
    int read = ReadComm(id, &byte, 1);
    if (read == 1) return byte;
    if (read != 0) GetCommError(id, nullptr);
    return PLCQUEUEISEMPTY;
}

bool CommGetBytes(int id, std::uint8_t *buffer, std::uint16_t count) {
    int read = ReadComm(id, buffer, count);
    if (read < 0) GetCommError(id, nullptr);
    return read == count;
}

int WaitRxByte(int id, std::int32_t ticks) {
    return WaitForCount(id, ticks, 1) ? CommGetByte(id) : PLCTIMEDOUT;
}

int WaitRxCount(int id, std::int32_t ticks, std::uint16_t count) {
    return WaitForCount(id, ticks, count) ? PLCSUCCESSFUL : PLCTIMEDOUT;
}

void PLRXCHAR(ParamBlock *block) { HostRetInt(CommGetByte(PortCommId(Params(block).integer(0)))); }

// A port that is not open has nothing to wait for: the waits end at once.
void PLWAITCHR(ParamBlock *block) {
    Params params(block);
    int id = PortCommId(params.integer(0));
    if (id == -1) return HostRetInt(PLCINVALIDPORT);
    HostRetInt(WaitRxByte(id, params.integer(1)));
}

void PLWTRXCNT(ParamBlock *block) {
    Params params(block);
    int id = PortCommId(params.integer(0));
    if (id == -1) return HostRetInt(PLCINVALIDPORT);
    HostRetInt(WaitRxCount(id, params.integer(1), static_cast<std::uint16_t>(params.integer(2))));
}

void PLRXSTRING(ParamBlock *block) {
    Params params(block);
    ReceivingPort port = ReceivingPortAt(params.integer(0));
    if (port.work == nullptr) {
        HostRetInt(PLCINVALIDPORT);
        return;
    }
    LineOptions options{
        .maxLength = CollectLimit(params.integer(2)),
        .terminator = params.integer(3),
        .timeoutSeconds = params.integer(4),
        .watchCarrier = params.logical(5),
        .echo = params.logical(6),
        .mask = static_cast<std::uint8_t>(params.integer(7)),
        .abortKey = static_cast<std::int16_t>(params.integer(8)),
    };
    // The line engine dispatches messages, and the host may meanwhile
    // re-enter the library and close the port, freeing its work buffer: the
    // line is collected in a buffer of the engine's own.
    char text[kRxWorkSize];
    Collected line = CollectLine(port.id, text, options);
    if (line.length != 0 && !StoreChars(params.locator(1), {text, line.length})) {
        HostRetInt(PLCNOMEMORY);
        return;
    }
    HostRetInt(line.result);
}

void PLRXBUFFER(ParamBlock *block) {
    Params params(block);
    ReceivingPort port = ReceivingPortAt(params.integer(0));
    if (port.work == nullptr) {
        HostRetInt(PLCINVALIDPORT);
        return;
    }
    Collected data =
        CollectBlock(port.id, port.work, CollectLimit(params.integer(2)), params.integer(3));
    if (data.length != 0 && !StoreChars(params.locator(1), {port.work, data.length})) {
        HostRetInt(PLCNOMEMORY);
        return;
    }
    StoreInt(params.locator(4), data.length);
    HostRetInt(data.result);
}

}  // namespace pelion
