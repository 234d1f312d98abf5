// YMODEM batches and their host functions: each file goes behind a header
// block (block 0) with its name and size, by the single-file engines, and
// an empty header block ends the batch.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "comm/queues.h"
#include "comm/transmit.h"
#include "host/functions.h"
#include "transfer/xmodem_receive.h"
#include "transfer/xmodem_send.h"

namespace pelion {
namespace {

// The sender keeps the file specification and each full path in a buffer
// of this many characters, the receiver each path it builds in one of the
// other size; both count the terminating zero.  A longer path is refused,
// never cut.
constexpr std::size_t kSendPathSize = 80;
constexpr std::size_t kReceivePathSize = 128;

constexpr unsigned kStartSeconds = 15;
constexpr unsigned kHeaderAnswerSeconds = 5;
constexpr unsigned kHeaderDataSeconds = 10;

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// The length of the directory part of a path: up to and with its last
// separator.
std::size_t DirectoryLength(std::string_view path) {
    std::size_t end = path.size();
    while (end > 0 && !IsSeparator(path[end - 1])) --end;
    return end;
}

std::int32_t BlocksFor(std::int32_t size) {
    return size / kLongBlock + (size % kLongBlock != 0 ? 1 : 0);
}

// The start bytes a batch of this kind answers to: "C" or "G" for CRC-16
// blocks, NAK for checksum blocks.
bool IsStartByte(int kind, int byte) {
    return byte == kNak || byte == (kind == kKindYmodemG ? kStartStream : kStartCrc);
}

// The layer's own last hook call, made as for a single file so that the
// window shows the outcome, holds and closes.
ResultCode EndBatch(TransferRecord &record, ResultCode code) {
    if (record.progressHook != nullptr) {
        std::int16_t kind = record.kind;
        record.kind = kKindYmodem;
        record.phase = kPhaseFinished;
        CallHook(record);
        record.kind = kind;
    }
    return code;
}

// Ends the batch after a failure: shown as the last message, then the
// final hook call.
ResultCode FailBatch(TransferRecord &record, ResultCode code) {
    record.lastStatus = code;
    return EndBatch(record, code);
}

// Clears the header's data and points the record at block 0.
std::uint8_t *StartHeader(TransferRecord &record) {
    record.blockNumber = 0;
    record.blockSize = kShortBlock;
    std::uint8_t *data = FrameData(record);
    std::memset(data, 0, kShortBlock);
    return data;
}

// Waits for the receiver's start byte before a file's header: 0, or the
// code that ends the batch (after the plain hook call that shows it).
ResultCode AwaitStart(TransferRecord &record) {
    ResultCode code = WaitStartByte(record, kStartSeconds,
                                    [&record](int byte) { return IsStartByte(record.kind, byte); });
    if (code != PLCSUCCESSFUL) {
        record.lastStatus = code;
        CallHook(record);
    }
    return code;
}

// Sends the header of a file; for kind 2 also waits for its answer, and
// sends it again for every NAK.  0, or the code that ends the batch.
ResultCode SendHeader(TransferRecord &record, const char *name, std::uint32_t size) {
    std::uint8_t *data = StartHeader(record);
    std::size_t nameLength = std::strlen(name);
    std::memcpy(data, name, nameLength);
    std::snprintf(reinterpret_cast<char *>(data) + nameLength + 1, kShortBlock - nameLength - 1, "%u",
                  static_cast<unsigned>(size));
    int id = CommIdOf(record);
    for (;;) {
        if (!SendBlock(record) || !WaitTransmitDrained(id)) return PLCTIMEDOUT;
        if (record.kind == kKindYmodemG) return PLCSUCCESSFUL;
        int answer = WaitByteSeconds(record, kHeaderAnswerSeconds);
        if (answer == kNak) continue;
        if (answer == PLCABORT) {
            SendCancelSequence(id);
            return PLCLOCALABORT;
        }
        if (answer == PLCNOCARRIER) return PLCNOCARRIER;
        // An ACK, another byte or no answer at all: the data follows.
        return PLCSUCCESSFUL;
    }
}

// Sends one found file: start byte, header, data.  0, or the code that
// ends the batch.
ResultCode SendOneFile(TransferRecord &record, const char *fullPath, const char *name,
                       std::uint32_t size, TransferEngine engine) {
    record.fileSize = static_cast<std::int32_t>(size);
    record.blocksInFile = BlocksFor(record.fileSize);
    record.bytesDone = 0;
    ResultCode code = AwaitStart(record);
    if (code != PLCSUCCESSFUL) return EndBatch(record, code);
    code = SendHeader(record, name, size);
    if (code != PLCSUCCESSFUL) return FailBatch(record, code);

    record.blockSize = kLongBlock;
    record.path = const_cast<char *>(fullPath);
    record.fileHandle = _lopen(fullPath, OF_READ);
    if (record.fileHandle < 0) {
        SendCancelSequence(CommIdOf(record));
        return FailBatch(record, PLCUNABLETOOPENFILE);
    }
    code = engine(record);
    _lclose(record.fileHandle);
    record.fileHandle = HFILE_ERROR;
    return code == PLCSUCCESSFUL ? code : EndBatch(record, code);
}

ResultCode YmodemBatchSend(TransferRecord &record) {
    TransferEngine engine = record.kind == kKindYmodemG ? XmodemSendStream : XmodemSend1K;
    int id = CommIdOf(record);
    std::string_view specification(record.path != nullptr ? record.path : "");
    if (specification.size() >= kSendPathSize) {
        SendCancelSequence(id);
        return PLCUNABLETOOPENFILE;
    }
    std::array<char, kSendPathSize> pattern{};
    specification.copy(pattern.data(), specification.size());
    std::size_t directoryLength = DirectoryLength(specification);

    DrainReceiveQueue(id);
    FindState search;
    if (DosFindFirst(pattern.data(), FA_READONLY, &search) != 0) return PLCUNABLETOOPENFILE;
    do {
        const FindRecord &found = search.found();
        // The full path, and the name as the header carries it.
        std::array<char, kSendPathSize> fullPath{};
        if (directoryLength + found.name.size() >= kSendPathSize) {
            SendCancelSequence(id);
            return FailBatch(record, PLCUNABLETOOPENFILE);
        }
        std::memcpy(fullPath.data(), pattern.data(), directoryLength);
        found.name.copy(fullPath.data() + directoryLength, found.name.size());
        ResultCode code = SendOneFile(record, fullPath.data(), fullPath.data() + directoryLength,
                                      found.size, engine);
        if (code != PLCSUCCESSFUL) return code;
        record.path = pattern.data();
    } while (DosFindNext(&search) == 0);

    // The empty header ends the batch once the receiver asks for the next
    // file.  Receivers take their time after the last EOT (a second or two
    // to clear the line), and its late ACK may come first; without a start
    // byte the files are delivered all the same.
    StartHeader(record);
    for (;;) {
        int byte = WaitByteSeconds(record, kStartSeconds);
        if (byte < 0) break;
        if (IsStartByte(record.kind, byte)) {
            SendBlock(record);
            WaitTransmitDrained(id);
            break;
        }
    }
    return EndBatch(record, PLCSUCCESSFUL);
}

// What a received header says.
struct Header {
    std::string_view name;  // empty: the end of the batch
    std::int32_t size;      // 0: none given
};

// Reads the name up to its zero and the decimal size after it (blanks and
// tabs skipped, an optional sign, digits up to the first other byte).  A
// negative size counts as none; one too large for the field saturates.
Header ParseHeader(const std::uint8_t *data, std::size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    std::size_t nameLength = strnlen(text, size);
    std::size_t at = nameLength + 1;
    while (at < size && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < size && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::int64_t value = 0;
    for (; at < size && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > INT32_MAX) value = INT32_MAX;
    }
    return {{text, nameLength}, negative ? 0 : static_cast<std::int32_t>(value)};
}

// The name part of a received name: what follows its last separator.
// Empty when nothing usable is left ("", "." and "..").
std::string_view FinalComponent(std::string_view name) {
    name.remove_prefix(DirectoryLength(name));
    if (name == "." || name == "..") return {};
    return name;
}

// Takes the header block of the next file: 0 with the header in the frame
// buffer, or the code that ends the batch.
ResultCode ReceiveHeader(TransferRecord &record) {
    int id = CommIdOf(record);
    record.blockNumber = 0;
    for (unsigned attempt = 1; attempt <= record.retryLimit; ++attempt) {
        ResultCode outcome = ReceiveBlock(record, 0, kHeaderDataSeconds, &record.blockSize);
        switch (outcome) {
        case PLCSUCCESSFUL:
            if (record.kind != kKindYmodemG) CommPutByte(id, kAck);
            return PLCSUCCESSFUL;
        case PLCABORT:
        case PLCLOCALABORT:
            SendCancelSequence(id);
            return outcome;
        case PLCTIMEDOUT:
        case PLCNOCARRIER:
        case PLCREMOTEABORT:
            return outcome;
        default:
            break;
        }
    }
    return PLCTIMEDOUT;
}

ResultCode YmodemBatchReceive(TransferRecord &record) {
    TransferEngine engine = record.kind == kKindYmodemG ? XmodemReceiveStream : XmodemReceive;
    int id = CommIdOf(record);
    std::array<char, kReceivePathSize> path{};
    std::string_view directory(record.path != nullptr ? record.path : "");
    std::size_t prefixLength = directory.size();
    bool addSeparator = !directory.empty() && directory.back() != '\\' && directory.back() != '/';
    if (prefixLength + (addSeparator ? 1 : 0) >= kReceivePathSize) {
        SendCancelSequence(id);
        return PLCUNABLETOOPENFILE;
    }
    directory.copy(path.data(), prefixLength);
    if (addSeparator) path[prefixLength++] = '\\';

    DrainReceiveQueue(id);
    for (;;) {
        FlushRxQueue(id);
        ResultCode code = InviteSender(record);
        if (code == PLCSUCCESSFUL) code = ReceiveHeader(record);
        if (code != PLCSUCCESSFUL) return FailBatch(record, code);

        Header header = ParseHeader(FrameData(record), record.blockSize);
        if (header.name.empty()) return EndBatch(record, PLCSUCCESSFUL);
        std::string_view name = FinalComponent(header.name);
        if (name.empty() || prefixLength + name.size() >= kReceivePathSize) {
            SendCancelSequence(id);
            return FailBatch(record, PLCUNABLETOOPENFILE);
        }
        std::fill(path.begin() + static_cast<std::ptrdiff_t>(prefixLength), path.end(), '\0');
        name.copy(path.data() + prefixLength, name.size());
        record.fileSize = record.bytesLeft = header.size;
        record.path = path.data() + prefixLength;
        record.blocksInFile = BlocksFor(record.fileSize);

        record.fileHandle = _lcreat(path.data(), 0);
        if (record.fileHandle < 0) {
            SendCancelSequence(id);
            return FailBatch(record, PLCUNABLETOOPENFILE);
        }
        code = engine(record);
        _lclose(record.fileHandle);
        record.fileHandle = HFILE_ERROR;
        if (code != PLCSUCCESSFUL) return EndBatch(record, code);
    }
}

}  // namespace

void PLTYMODEMB(ParamBlock *block) { RunTransfer(block, YmodemBatchSend, kKindYmodemBatch, kSending); }
void PLTYMODGB(ParamBlock *block) { RunTransfer(block, YmodemBatchSend, kKindYmodemG, kSending); }
void PLRYMODEMB(ParamBlock *block) { RunTransfer(block, YmodemBatchReceive, kKindYmodemBatch, kReceiving); }
void PLRYMODGB(ParamBlock *block) { RunTransfer(block, YmodemBatchReceive, kKindYmodemG, kReceiving); }

}  // namespace pelion
