// The ZMODEM record's life (open, settings, close), the common body of the
// two host functions, and the abort test, result messages and cancel
// sequence every step uses.
#include "transfer/zmodem_record.h"

#include <charconv>
#include <cstring>
#include <new>

#include "comm/line_control.h"
#include "comm/port_table.h"
#include "comm/waiting.h"
#include "host/handles.h"
#include "host/params.h"
#include "host/returns.h"
#include "transfer/transfer_record.h"
#include "transfer/transfer_settings.h"
#include "transfer/zmodem_frames.h"
#include "transfer/zmodem_status_window.h"

namespace pelion {
namespace {

constexpr std::uint16_t kFirstBlockLength = 1024;
constexpr std::int16_t kSenderConversion = 65;  // what this sender puts into ZF0 of ZFILE
constexpr int kCancelBytes = 10;                // CAN, then as many BS
constexpr std::uint8_t kBackspace = 0x08;

// The text of a result code that has no message of its own; one buffer for
// the library, valid until the next such report.
char numberText[8];

// Codes with a name return string literals, which stay valid. The others share numberText, so a
// pointer kept from one such report shows the text of the next.
const char *MessageOf(ResultCode code) {
    switch (code) {
    case PLCTIMEDOUT: return "Timed Out";
    case PLCNOCARRIER: return "No Carrier";
    case PLCBADBLOCKCHECK: return "CRC Error";
    case PLCLOCALABORT: return "Local Cancel";
    case PLCREMOTEABORT: return "Remote Cancel";
    case PLCZMBADHEXDIGIT: return "Bad Hex Digit";
    case PLCZMBADESCAPE: return "Bad ESC Seq.";
    case PLCZMGARBLEDPACKET: return "Packet Garbled";
    default: {
        // to_chars writes no terminator, so it is given one byte less than the buffer. Even when
        // the number does not fit, end is at most that limit and the zero lands inside the buffer.
        auto [end, error] = std::to_chars(numberText, numberText + sizeof numberText - 1, code);
        *end = '\0';
        return numberText;
    }
    }
}

// The record was built by placement new in a block from HandleMalloc, so the destructor is called
// by hand before the block goes back; a plain delete would not match.
void FreeRecord(ZmodemRecord *record) {
    record->~ZmodemRecord();
    HandleMallocFree(record);
}

// Counts the files a send specification matches and adds up their sizes.
// False when there is nothing to send.
bool CountFiles(ZmodemRecord &record) {
    // A specification as long as the path buffer leaves no room for the terminating zero, so it is
    // refused before any search.
    if (std::strlen(record.pathArg) >= kZmodemPathSize) return false;
    FindState search;
    for (int found = DosFindFirst(record.pathArg, FA_READONLY, &search); found == 0;
         found = DosFindNext(&search)) {
        ++record.filesLeft;
        record.bytesLeft += static_cast<std::int32_t>(search.found().size);
    }
    // Matches that are all empty count as nothing: two files of 0 bytes give filesLeft 2 and
    // bytesLeft 0, and the send is refused.
    return record.filesLeft != 0 && record.bytesLeft != 0;
}

// Must run after OpenZmodemTransfer, which installs the status hook that this may take away again.
// The options are rebuilt from zero, so a bit set earlier would be lost.
void ApplyZmodemSettings(ZmodemRecord &record) {
    const TransferSettings &settings = CurrentTransferSettings();
    record.retryLimit = settings.retryLimit;
    record.options = 0;
    if ((settings.flags & kTransferWatchCarrier) != 0) record.options |= kZmodemWatchCarrier;
    // The setting is a negative one: the cancel key works unless its flag is set.
    if ((settings.flags & kTransferNoKeyCancel) == 0) record.options |= kZmodemKeyCancel;
    if (settings.crashRecovery != 0) record.options |= kZmodemCrashRecovery;
    if (settings.crc32 != 0) record.options |= kZmodemUseCrc32;
    if (!settings.statusWindow) record.statusHook = nullptr;
    record.winRow = settings.winRow;
    record.winCol = settings.winCol;
    record.rxTimeout = settings.rxTimeout;
    record.holdSeconds = settings.holdSeconds;
    record.rxBufferSize = settings.rxBufferSize;
}

// Closes the transfer however the engine ends, a host error included.
class OpenedTransfer {
public:
    explicit OpenedTransfer(ZmodemRecord *record) : record_(record) {}
    // A copy would close and free the same record a second time.
    OpenedTransfer(const OpenedTransfer &) = delete;
    OpenedTransfer &operator=(const OpenedTransfer &) = delete;
    ~OpenedTransfer() { CloseZmodemTransfer(record_); }

private:
    ZmodemRecord *record_;
};

}  // namespace

// Runs one transfer from the host's parameters to its return value: checks the port, copies the
// text, opens the record, applies the settings and calls the engine. Each early exit hands its own
// code to the host.
void RunZmodemTransfer(ParamBlock *block, ZmodemDirection direction, ZmodemEngine engine) {
    Params params(block);
    PortRecord *port = PortRecordAt(params.integer(0));
    if (port == nullptr || port->commId == -1) {
        HostRetInt(PLCINVALIDPORT);
        return;
    }
    // A receiver's directory is optional; a sender's specification is not.
    bool wantText = direction == kZmodemSending ||
                    (params.count() == 2 && params.value(1).type == 'C' && params.value(1).length != 0);
    std::uint16_t copy = 0;
    if (wantText) {
        copy = CopyCharParam(params.value(1).handle, params.value(1).length);
        if (copy == 0) {
            HostRetInt(PLCNOMEMORY);
            return;
        }
    }
    // Declared before the record is opened, so it outlives it: the record keeps only a pointer to
    // this text in pathArg.
    ScopedBlock text(copy);
    ResultCode result = PLCSUCCESSFUL;
    ZmodemRecord *record = OpenZmodemTransfer(*port, direction, text.data(), result);
    if (record == nullptr) {
        HostRetInt(result);
        return;
    }
    {
        // Takes charge before the settings and the engine run. The inner block ends ahead of
        // HostRetInt, so the line settings are back and the record is freed before the result is
        // handed over.
        OpenedTransfer opened(record);
        ApplyZmodemSettings(*record);
        result = engine(*record);
    }
    HostRetInt(result);
}

// On success the caller owns the record and must end it with CloseZmodemTransfer. On failure it
// returns null with the reason in result, and the port's settings are untouched because they are
// changed last.
ZmodemRecord *OpenZmodemTransfer(PortRecord &port, ZmodemDirection direction, const char *pathArg,
                                 ResultCode &result) {
    static_assert(sizeof(ZmodemRecord) <= UINT16_MAX, "the record must fit a library block");
    void *memory = HandleMalloc(sizeof(ZmodemRecord));
    if (memory == nullptr) {
        result = PLCNOMEMORY;
        return nullptr;
    }
    auto *record = new (memory) ZmodemRecord();
    record->port = &port;
    record->direction = direction;
    record->pathArg = pathArg;
    // Marks that no file is open; the closing code tests for this value before it calls _lclose.
    record->fileHandle = HFILE_ERROR;
    record->statusHook = ZmodemStatusWindow;
    record->inviteType = ZRINIT;
    record->cancelKey = kCancelKey;

    if (direction == kZmodemSending) {
        record->blockLength = kFirstBlockLength;
        record->fileConversion = kSenderConversion;
        if (pathArg == nullptr || !CountFiles(*record)) {
            FreeRecord(record);
            result = PLCUNABLETOOPENFILE;
            return nullptr;
        }
    }

    int id = port.commId;
    // Read twice: savedDcb stays as found for the close, while the working copy is changed for the
    // transfer.
    GetCommState(id, &record->savedDcb);
    DCB working{};
    GetCommState(id, &working);
    ChangeForTransfer(working);
    SetCommState(&working);
    result = PLCSUCCESSFUL;
    return record;
}

// The closing status goes out first, while the hook can still read the record. After this call the
// pointer is dead.
ResultCode CloseZmodemTransfer(ZmodemRecord *record) {
    Notify(*record, kStatusClose);
    // A file left open by an engine that ended early.
    if (record->fileHandle != HFILE_ERROR) _lclose(record->fileHandle);
    int id = CommIdOf(*record);
    DCB current{};
    // The saved fields are put into the settings as they are now, not written back whole. If they
    // cannot be read, the line is left alone.
    if (GetCommState(id, &current) == 0) {
        PutBackTransferFields(current, record->savedDcb);
        SetCommState(&current);
    }
    FreeRecord(record);
    return PLCSUCCESSFUL;
}

// Carrier is tested before the key, so when both apply the result is PLCNOCARRIER. Either one is
// reported to the status hook before it is returned.
ResultCode CheckAbort(ZmodemRecord &record) {
    record.pace.settleWhenDue();
    if ((record.options & kZmodemWatchCarrier) != 0 && !CarrierPresent(CommIdOf(record)))
        return ReportResult(record, PLCNOCARRIER);
    if ((record.options & kZmodemKeyCancel) != 0 && record.pace.pollKey() == record.cancelKey)
        return ReportResult(record, PLCLOCALABORT);
    return PLCSUCCESSFUL;
}

// Returns the code unchanged, so a caller can report and return in one statement. The code held in
// quietResult is passed on without a message.
ResultCode ReportResult(ZmodemRecord &record, ResultCode code) {
    if (code == record.quietResult) return code;
    record.lastMessage = MessageOf(code);
    Notify(record, kStatusMessage);
    return code;
}

void SendCancel(ZmodemRecord &record) {
    std::uint8_t sequence[2 * kCancelBytes];
    std::memset(sequence, ZDLE, kCancelBytes);
    std::memset(sequence + kCancelBytes, kBackspace, kCancelBytes);
    // Waits for the 20 bytes to leave only if they were accepted for sending.
    if (SendRaw(record, sequence, sizeof sequence) == PLCSUCCESSFUL) WaitSent(record);
}

void Notify(ZmodemRecord &record, StatusEvent event) {
    if (record.statusHook != nullptr) record.statusHook(record, event);
}

// Only the pointer is stored, so the text must outlive its use by the hook; literals and the
// record's own messageText do.
void ShowMessage(ZmodemRecord &record, const char *text) {
    if (record.statusHook == nullptr) return;
    record.lastMessage = text;
    Notify(record, kStatusMessage);
}

}  // namespace pelion
