// The transfer record's life (open, settings, close), the entry procedure
// of the transfer functions, and the primitives the engines wait and
// cancel with.
#include "transfer/transfer_record.h"

#include <new>
#include <optional>

#include "comm/line_control.h"
#include "comm/line_settings.h"
#include "comm/queues.h"
#include "comm/receive.h"
#include "comm/transmit.h"
#include "comm/waiting.h"
#include "host/handles.h"
#include "host/params.h"
#include "host/returns.h"
#include "transfer/status_window.h"
#include "transfer/transfer_settings.h"

namespace pelion {
namespace {

constexpr unsigned kMinimumDataTimeout = 8;  // seconds
constexpr unsigned kDataTimeoutFactor = 3;
constexpr std::int32_t kBitsPerByte = 10;    // start, 8 data bits, stop
constexpr int kCancelCount = 4;
constexpr int kBackspaceCount = 5;

}  // namespace

// The control block as a transfer needs it: 8 data bits, no parity, one
// stop bit, binary, no software flow control and no character processing.
// The speed and the hardware handshake stay as the port has them.
void ChangeForTransfer(DCB &dcb) {
    // PutBackTransferFields must name the same fields as this list; a field changed here and
    // missing there would stay changed after the transfer.
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.RlsTimeout = 0;
    dcb.CtsTimeout = 0;
    dcb.DsrTimeout = 0;
    dcb.fBinary = 1;
    dcb.fParity = 0;
    // Block data may hold the XON and XOFF values, which software flow control would act on
    // instead of passing through.
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fPeChar = 0;
    // With fNull set, received zero bytes would be dropped and blocks would come up short.
    dcb.fNull = 0;
    dcb.fChEvt = 0;
}

// Exactly the fields ChangeForTransfer changes, from saved into current.
void PutBackTransferFields(DCB &current, const DCB &saved) {
    // Copying field by field, not the whole block, keeps any change made to the other settings,
    // such as the speed, while the transfer ran.
    current.ByteSize = saved.ByteSize;
    current.Parity = saved.Parity;
    current.StopBits = saved.StopBits;
    current.RlsTimeout = saved.RlsTimeout;
    current.CtsTimeout = saved.CtsTimeout;
    current.DsrTimeout = saved.DsrTimeout;
    current.fBinary = saved.fBinary;
    current.fParity = saved.fParity;
    current.fOutX = saved.fOutX;
    current.fInX = saved.fInX;
    current.fPeChar = saved.fPeChar;
    current.fNull = saved.fNull;
    current.fChEvt = saved.fChEvt;
}

namespace {

// Three times the time a block needs on the line, in whole seconds, at
// least the minimum.  A rate the control block cannot name (or one below
// 10 bit/s) gives the minimum.
std::uint16_t DataTimeout(std::uint16_t blockSize, const DCB &dcb) {
    std::int32_t rate = DcbToBaud(dcb.BaudRate);
    // Below 10 bit/s the bytes per second would come out as 0, and the next line would divide by
    // it.
    if (rate < kBitsPerByte) return kMinimumDataTimeout;
    // Whole-number division comes before the factor. 1024 bytes at 2400 bit/s: 2400 / 10 = 240,
    // 1024 / 240 = 4, times 3 = 12 seconds. 128 bytes at 9600 bit/s: 128 / 960 = 0, so the minimum
    // of 8 applies.
    std::int32_t seconds = blockSize / (rate / kBitsPerByte) * kDataTimeoutFactor;
    return static_cast<std::uint16_t>(seconds < static_cast<std::int32_t>(kMinimumDataTimeout)
                                          ? kMinimumDataTimeout
                                          : seconds);
}

// The record was built by placement new in handle memory, so its destructor is called by hand
// before the memory is freed. The block buffer may still be null when opening failed early. An
// open file is not closed here; that is the caller's part.
void FreeRecord(TransferRecord *record) {
    if (record->blockBuffer != nullptr) HandleMallocFree(record->blockBuffer);
    record->~TransferRecord();
    HandleMallocFree(record);
}

bool IsCancelKey(std::int32_t key) { return key == kCancelKey; }

// The seconds wait shared by WaitByteSeconds (takeByte: the next byte) and
// WaitCountSeconds (0 once count bytes wait); else the code that ended it.
int WaitSeconds(TransferRecord &record, unsigned seconds, std::uint16_t count, bool takeByte) {
    int id = CommIdOf(record);
    // The seconds are counted from the first look that found nothing: most
    // of a block's bytes are waiting already, and then the wait reads no
    // clock for them.
    std::optional<SecondCounter> clock;
    while (!clock || clock->counted() < seconds) {
        record.pace.settleWhenDue();
        if ((record.flags & kTransferNoKeyCancel) == 0 && IsCancelKey(record.pace.pollKey())) return PLCABORT;
        if ((record.flags & kTransferWatchCarrier) != 0 && !CarrierPresent(id)) return PLCNOCARRIER;
        if (takeByte) {
            if (!RxQueueEmpty(id)) {
                int byte = CommGetByte(id);
                if (byte >= 0) return byte;
            }
        } else if (RxQueueCount(id) >= count) {
            return PLCSUCCESSFUL;
        }
        if (clock)
            clock->poll();
        else
            clock.emplace();
        PumpOnce();
    }
    return PLCTIMEDOUT;
}

// Seconds without a byte leaving the transmit queue after which a wait
// for it gives up.
constexpr unsigned kTransmitStallSeconds = 10;

// kDrained waits for an empty transmit queue, kRoom for one that is not full, and
// kDrainedOrAnswered also ends once a received byte is waiting.
enum class TransmitGoal { kDrained, kRoom, kDrainedOrAnswered };

// Dispatches messages until the goal is reached: true; false when the
// transmit queue has not moved for kTransmitStallSeconds.
bool WaitTransmit(int id, TransmitGoal goal) {
    std::uint16_t before = 0;
    // Started at the first look that finds the goal not reached: a goal
    // reached at once reads no clock.
    std::optional<SecondCounter> stalled;
    for (;;) {
        bool reached = goal == TransmitGoal::kRoom ? !TxQueueFull(id) : TxQueueEmpty(id);
        if (goal == TransmitGoal::kDrainedOrAnswered && !reached) reached = !RxQueueEmpty(id);
        if (reached) return true;
        std::uint16_t now = TxQueueCount(id);
        if (!stalled || now != before) {
            before = now;
            stalled.emplace();
        } else if (stalled->poll() && stalled->counted() >= kTransmitStallSeconds) {
            return false;
        }
        PumpOnce();
    }
}

// Frees the text copy of RunTransfer however the call ends.
class TextCopy {
public:
    TextCopy() = default;
    // A second copy would free the same handle twice.
    TextCopy(const TextCopy &) = delete;
    TextCopy &operator=(const TextCopy &) = delete;
    ~TextCopy() { HandleFree(index_); }
    bool take(const HostValue &value) {
        index_ = CopyCharParam(value.handle, value.length);
        return index_ != 0;
    }
    char *text() const { return static_cast<char *>(HandlePtr(index_)); }

private:
    // 0 means that no copy is held, which is why take reports failure on it.
    std::uint16_t index_ = 0;
};

// Closes the transfer however the engine ends, a host error included.
class OpenedTransfer {
public:
    explicit OpenedTransfer(TransferRecord *record) : record_(record) {}
    OpenedTransfer(const OpenedTransfer &) = delete;
    OpenedTransfer &operator=(const OpenedTransfer &) = delete;
    ~OpenedTransfer() { CloseTransfer(record_); }

private:
    TransferRecord *record_;
};

}  // namespace

// Parameter 0 names the port and parameter 1 the file text. Each way out hands the host a result
// code, and the engine runs only after OpenTransfer has succeeded.
void RunTransfer(ParamBlock *block, TransferEngine engine, TransferKind kind,
                 TransferDirection direction) {
    Params params(block);
    PortRecord *port = PortRecordAt(params.integer(0));
    if (port == nullptr || port->commId == -1) {
        HostRetInt(PLCINVALIDPORT);
        return;
    }
    // Declared ahead of the record because the record's path points into this copy, which must
    // outlive the transfer.
    TextCopy text;
    // Only a batch receive can do without the text; there it is taken when a non-empty character
    // parameter was passed. The count is tested first, so a missing parameter is not looked at.
    bool batchReceive = IsBatchKind(kind) && direction == kReceiving;
    bool wantText = !batchReceive || (params.count() == 2 && params.value(1).type == 'C' &&
                                      params.value(1).length != 0);
    if (wantText && !text.take(params.value(1))) {
        HostRetInt(PLCNOMEMORY);
        return;
    }
    TransferRecord *record = nullptr;
    ResultCode result = OpenTransfer(port, kind, direction, wantText ? text.text() : nullptr, &record);
    if (result != PLCSUCCESSFUL) {
        HostRetInt(result);
        return;
    }
    {
        // The inner block ends the transfer, closing the file and putting the port settings back,
        // before the result is handed to the host.
        OpenedTransfer opened(record);
        ApplyTransferSettings(*record);
        result = engine(*record);
    }
    HostRetInt(result);
}

// On failure the function releases what it has taken so far and leaves *opened as it was. The port
// settings are changed only after the last step that can fail, so a failed open does not disturb
// them.
ResultCode OpenTransfer(PortRecord *port, TransferKind kind, TransferDirection direction,
                        char *text, TransferRecord **opened) {
    void *memory = HandleCalloc(1, sizeof(TransferRecord));
    if (memory == nullptr) return PLCNOMEMORY;
    auto *record = new (memory) TransferRecord{};
    record->kind = kind;
    record->direction = direction;
    record->blockSize = StartBlockSize(kind);
    record->pendingByte = -1;
    // HFILE_ERROR is negative, so the later tests for a handle of 0 or more skip a file that was
    // never opened.
    record->fileHandle = HFILE_ERROR;

    // A block size of 128 needs a receive queue of at least 133 bytes. Checking this before the
    // file is opened keeps _lcreat from emptying an existing file for a transfer that cannot
    // start.
    if (port->rxQueueSize < record->blockSize + 5) {
        FreeRecord(record);
        return PLCRECEIVEQUEUETOOSMALL;
    }
    if (!IsBatchKind(kind)) {
        record->fileHandle = direction == kSending ? _lopen(text, OF_READ) : _lcreat(text, 0);
        if (record->fileHandle < 0) {
            FreeRecord(record);
            return PLCUNABLETOOPENFILE;
        }
    }
    record->blockBuffer = static_cast<std::uint8_t *>(HandleMalloc(record->blockSize + kFrameSpare));
    if (record->blockBuffer == nullptr) {
        if (record->fileHandle >= 0) _lclose(record->fileHandle);
        FreeRecord(record);
        return PLCNOMEMORY;
    }
    if (!IsBatchKind(kind) && direction == kSending) {
        // The position at the end of the file is its size; a failed seek counts as 0. The second
        // seek goes back to the start so that reading begins with the first byte.
        std::int32_t end = _llseek(record->fileHandle, 0, FILE_END);
        record->fileSize = end < 0 ? 0 : end;
        _llseek(record->fileHandle, 0, FILE_BEGIN);
    }

    record->port = port;
    int id = port->commId;
    // The state is read twice: savedDcb stays untouched for CloseTransfer, and working takes the
    // changes.
    GetCommState(id, &record->savedDcb);
    DCB working{};
    GetCommState(id, &working);
    ChangeForTransfer(working);
    SetCommState(&working);
    record->dataTimeout = DataTimeout(record->blockSize, working);

    record->path = text;
    // A started block counts as a whole one: 1000 bytes in blocks of 128 give 7 and a remainder of
    // 104, so 8. A receiver's fileSize is still 0 here, which gives 0 blocks.
    if (!IsBatchKind(kind))
        record->blocksInFile = record->fileSize / record->blockSize +
                               (record->fileSize % record->blockSize != 0 ? 1 : 0);
    *opened = record;
    return PLCSUCCESSFUL;
}

void ApplyTransferSettings(TransferRecord &record) {
    const TransferSettings &settings = CurrentTransferSettings();
    record.retryLimit = static_cast<std::uint16_t>(settings.retryLimit);
    record.flags = settings.flags;
    record.winRow = settings.winRow;
    record.winCol = settings.winCol;
    // Only a starting value: WaitStartByte replaces it with what the remote's start byte asks for.
    record.checkMode = settings.blockCheck;
    record.holdSeconds = settings.holdSeconds;
    // With the status window off the hook is null and CallHook does nothing.
    record.progressHook = settings.statusWindow ? StatusWindow : nullptr;
}

void CloseTransfer(TransferRecord *record) {
    // For a batch kind the record's file handle is left alone, as OpenTransfer did not open it.
    if (!IsBatchKind(record->kind) && record->fileHandle >= 0) _lclose(record->fileHandle);
    int id = CommIdOf(*record);
    DCB current{};
    // If the port state cannot be read, the settings are not written back, but the record is still
    // freed. Freeing comes last because savedDcb is part of the record.
    if (GetCommState(id, &current) == 0) {
        PutBackTransferFields(current, record->savedDcb);
        SetCommState(&current);
    }
    FreeRecord(record);
}

void CallHook(TransferRecord &record) {
    if (record.progressHook != nullptr) record.progressHook(record);
}

int WaitByteSeconds(TransferRecord &record, unsigned seconds) { return WaitSeconds(record, seconds, 1, true); }

ResultCode WaitStartByte(TransferRecord &record, unsigned seconds,
                         const std::function<bool(int byte)> &isStart) {
    int id = CommIdOf(record);
    for (;;) {
        int byte = WaitByteSeconds(record, seconds);
        if (byte == PLCTIMEDOUT) return PLCNOREMOTERESPONSE;
        if (byte == kCan) return PLCREMOTEABORT;
        if (byte == PLCABORT) {
            SendCancelSequence(id);
            return PLCLOCALABORT;
        }
        if (byte < 0) return static_cast<ResultCode>(byte);
        bool start = isStart(byte);
        if (start) record.checkMode = byte == kNak ? kCheckChecksum : kCheckCrc16;
        if (CheckLocalCancel(record) != PLCSUCCESSFUL) {
            SendCancelSequence(id);
            return PLCLOCALABORT;
        }
        if (start) return PLCSUCCESSFUL;
    }
}

int WaitCountSeconds(TransferRecord &record, unsigned seconds, std::uint16_t count) {
    return WaitSeconds(record, seconds, count, false);
}

ResultCode CheckLocalCancel(TransferRecord &record) {
    record.pace.settleWhenDue();
    if ((record.flags & kTransferNoKeyCancel) == 0 && IsCancelKey(record.pace.pollKey())) return PLCLOCALABORT;
    return PLCSUCCESSFUL;
}

void SendCancelSequence(int id) {
    for (int i = 0; i < kCancelCount; ++i) CommPutByte(id, kCan);
    for (int i = 0; i < kBackspaceCount; ++i) CommPutByte(id, kBs);
}

void DrainReceiveQueue(int id) {
    // Messages are dispatched after each flush and the count is read again, so bytes that came in
    // meanwhile are dropped too.
    while (RxQueueCount(id) != 0) {
        FlushRxQueue(id);
        PumpOnce();
    }
}

void ClearLine(int id, std::int32_t quietTicks) {
    // Unsent output is dropped along with the input. After that each further byte received starts
    // the quiet time again.
    FlushRxQueue(id);
    FlushTxQueue(id);
    while (WaitRxByte(id, quietTicks) >= 0) PumpOnce();
}

// For all three, false means that the queue stalled, not that the goal was merely slow to come.
bool WaitTransmitDrained(int id) { return WaitTransmit(id, TransmitGoal::kDrained); }
bool WaitTransmitRoom(int id) { return WaitTransmit(id, TransmitGoal::kRoom); }
bool WaitSentOrAnswered(int id) { return WaitTransmit(id, TransmitGoal::kDrainedOrAnswered); }

}  // namespace pelion
