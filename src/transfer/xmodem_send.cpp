// The XMODEM senders and their host functions.  One loop drives all three
// engines: they differ in how the file is cut into blocks (128-byte blocks
// only, or 1024-byte blocks with a 128-byte tail), in how a block is
// acknowledged (every block with retries, or not at all while streaming),
// and in how the end of the file is announced.
#include "transfer/xmodem_send.h"

#include <cstring>

#include "comm/line_control.h"
#include "comm/queues.h"
#include "comm/receive.h"
#include "comm/transmit.h"
#include "comm/waiting.h"
#include "host/functions.h"
#include "transfer/sent_file.h"
#include "transfer/transfer_settings.h"
#include "util/checksum.h"

namespace pelion {
namespace {

// The engines' "result so far" besides 0 (file done) and the ResultCodes
// that end a transfer: the next block follows.
constexpr int kContinue = 1;

constexpr unsigned kAnswerSeconds = 15;     // for the start byte and for each block's answer
constexpr std::int32_t kRetryQuietTicks = 1;
constexpr std::int32_t kEotAnswerTicks = 18;       // 128-byte engine: one NAK may ask for EOT again
constexpr std::int32_t kEotAnswerTicks1K = 3;      // 1K engines: EOT again while NAKs answer

enum class Style {
    kShortBlocks,  // XmodemSend
    kLongBlocks,   // XmodemSend1K
    kStreaming,    // XmodemSendStream
};

// How the file is cut: for the 1K engines, whole 1024-byte blocks first,
// then 128-byte blocks for the rest.
struct BlockPlan {
    bool longBlocks = false;
    std::int32_t full = 0;
    std::int32_t tail = 0;
};

BlockPlan PlanBlocks(Style style, std::int32_t fileSize) {
    if (style == Style::kShortBlocks) return {};
    std::int32_t rest = fileSize % kLongBlock;
    return {true, fileSize / kLongBlock, rest / kShortBlock + (rest % kShortBlock != 0 ? 1 : 0)};
}

enum class BlockRead {
    kBlock,      // a block, more may follow
    kLastBlock,  // a short read: the file ends with this block
    kNone,       // nothing more to send
    kFailed,     // the file could not be read
};

// Reads count bytes into the frame's data and fills the rest of the block
// with 0x00; the number of bytes read, or a negative value.
std::int32_t ReadData(TransferRecord &record, SentFile &file, std::uint16_t count) {
    std::uint8_t *data = FrameData(record);
    std::int32_t got = file.Read(data, count);
    if (got >= 0) std::memset(data + got, 0, record.blockSize - static_cast<std::size_t>(got));
    return got;
}

BlockRead ReadShortBlock(TransferRecord &record, SentFile &file) {
    record.blockSize = kShortBlock;
    std::int32_t got = ReadData(record, file, kShortBlock);
    if (got < 0) return BlockRead::kFailed;
    if (got == 0) return BlockRead::kNone;
    return got < kShortBlock ? BlockRead::kLastBlock : BlockRead::kBlock;
}

BlockRead ReadNextBlock(TransferRecord &record, SentFile &file, BlockPlan &plan) {
    if (!plan.longBlocks) return ReadShortBlock(record, file);
    if (plan.full > 0) {
        --plan.full;
        record.blockSize = kLongBlock;
        // A file that shrank meanwhile sends the zeros read short.
        return ReadData(record, file, kLongBlock) < 0 ? BlockRead::kFailed : BlockRead::kBlock;
    }
    if (plan.tail > 0) {
        --plan.tail;
        return ReadShortBlock(record, file);
    }
    return BlockRead::kNone;
}

bool CarrierLost(const TransferRecord &record) {
    return (record.flags & kTransferWatchCarrier) != 0 && !CarrierPresent(CommIdOf(record));
}

// The start handshake ended the transfer: shows why and finishes.
ResultCode EndBeforeStart(TransferRecord &record, ResultCode code) {
    record.lastStatus = code;
    CallHook(record);
    record.phase = kPhaseFinished;
    CallHook(record);
    return code;
}

// Waits for the receiver's start byte, which also chooses the block check:
// NAK asks for checksums, the engine's own start byte ("C", or "G" while
// streaming) for CRC-16.  0 to begin sending, or the code that ended the
// transfer.
ResultCode StartHandshake(TransferRecord &record, std::uint8_t crcStart) {
    ResultCode code = WaitStartByte(record, kAnswerSeconds,
                                    [crcStart](int byte) { return byte == kNak || byte == crcStart; });
    if (code != PLCSUCCESSFUL) return EndBeforeStart(record, code);
    CallHook(record);
    return PLCSUCCESSFUL;
}

// Shows a block's outcome; a block that went through clears the last message.
void ReportBlock(TransferRecord &record, int result) {
    if (result == kContinue || result == PLCSUCCESSFUL) record.lastStatus = 0;
    CallHook(record);
}

// Sends the block until the receiver acknowledges it, up to retryLimit
// tries.  last: the file ends with this block.
int SendAcknowledged(TransferRecord &record, bool last) {
    int id = CommIdOf(record);
    int done = last ? PLCSUCCESSFUL : kContinue;
    int result = done;
    bool decided = false;
    for (unsigned attempt = 1; attempt <= record.retryLimit && !decided; ++attempt) {
        if (CarrierLost(record)) {
            result = record.lastStatus = PLCNOCARRIER;
            break;
        }
        if (CheckLocalCancel(record) != PLCSUCCESSFUL) {
            result = record.lastStatus = PLCLOCALABORT;
            SendCancelSequence(id);
            break;
        }
        if (attempt >= 2) ClearLine(id, kRetryQuietTicks);
        // Further start bytes the receiver sent go before block 1 does:
        // once it has gone, the answer may be on its way, and a flush
        // then could take it too.
        if (record.blockNumber == 1) FlushRxQueue(id);
        if (!SendBlock(record) || !WaitSentOrAnswered(id)) {
            result = record.lastStatus = PLCTIMEDOUT;
            decided = true;
            break;
        }

        int answer = WaitByteSeconds(record, kAnswerSeconds);
        switch (answer) {
        case kAck:
            record.bytesDone += record.blockSize;
            record.blocksDone += 1;
            result = done;
            decided = true;
            break;
        case kNak:
            result = record.lastStatus = PLCBADBLOCKCHECK;
            CallHook(record);
            break;
        case PLCTIMEDOUT:
            result = record.lastStatus = PLCTIMEDOUT;
            CallHook(record);
            break;
        case kCan:
            result = record.lastStatus = PLCREMOTEABORT;
            decided = true;
            break;
        case PLCABORT:
            SendCancelSequence(id);
            result = record.lastStatus = PLCLOCALABORT;
            CallHook(record);
            decided = true;
            break;
        default:
            if (answer < 0) {
                result = record.lastStatus = static_cast<ResultCode>(answer);
                CallHook(record);
                decided = true;
            }
            // Any other byte: the next try repeats the block.
            break;
        }
    }
    // Tries that never saw an ACK, NAK or time-out (only stray bytes) did
    // not get the block through either.
    if (!decided && (result == kContinue || result == PLCSUCCESSFUL))
        result = record.lastStatus = PLCBADBLOCKCHECK;
    ReportBlock(record, result);
    return result;
}

// Sends the block once, without waiting for an answer; a byte the receiver
// sent meanwhile ends the transfer.
int SendStreamed(TransferRecord &record, bool last) {
    int id = CommIdOf(record);
    if (CarrierLost(record)) return record.lastStatus = PLCNOCARRIER;
    if (CheckLocalCancel(record) != PLCSUCCESSFUL) {
        SendCancelSequence(id);
        return record.lastStatus = PLCLOCALABORT;
    }
    if (record.blockNumber == 1) FlushRxQueue(id);
    if (!SendBlock(record)) return record.lastStatus = PLCTIMEDOUT;
    int answer = RxQueueEmpty(id) ? -1 : CommGetByte(id);
    if (answer == kAck || answer == kCan) return record.lastStatus = PLCREMOTEABORT;
    if (answer == kNak) {
        record.lastStatus = PLCBADBLOCKCHECK;
        CallHook(record);
        return PLCBADBLOCKCHECK;
    }
    if (!WaitTransmitDrained(id)) return record.lastStatus = PLCTIMEDOUT;
    record.bytesDone += record.blockSize;
    record.blocksDone += 1;
    int result = last ? PLCSUCCESSFUL : kContinue;
    ReportBlock(record, result);
    return result;
}

void SendEndOfFile(TransferRecord &record, Style style) {
    int id = CommIdOf(record);
    CommPutByte(id, kEot);
    if (style == Style::kShortBlocks) {
        if (WaitRxByte(id, kEotAnswerTicks) == kNak) CommPutByte(id, kEot);
        return;
    }
    while (WaitRxByte(id, kEotAnswerTicks1K) == kNak) CommPutByte(id, kEot);
}

ResultCode SendFile(TransferRecord &record, Style style) {
    record.blockNumber = 1;
    BlockPlan plan = PlanBlocks(style, record.fileSize);
    if (plan.longBlocks) record.blocksInFile = plan.full + plan.tail;
    record.bytesDone = 0;
    record.blocksDone = 0;
    record.phase = kPhaseStarting;
    CallHook(record);
    record.phase = kPhaseRunning;
    // In a batch the receiver's start byte for the data may already be
    // here, sent right after its answer to the header: it must stay.
    if (!IsBatchKind(record.kind)) DrainReceiveQueue(CommIdOf(record));

    std::uint8_t crcStart = style == Style::kStreaming ? kStartStream : kStartCrc;
    SentFile file(record.fileHandle);
    int result = kContinue;
    while (result == kContinue) {
        if (record.blockNumber == 1) {
            ResultCode code = StartHandshake(record, crcStart);
            if (code != PLCSUCCESSFUL) return code;
        }
        BlockRead read = ReadNextBlock(record, file, plan);
        if (read == BlockRead::kNone) {
            result = PLCSUCCESSFUL;
            break;
        }
        if (read == BlockRead::kFailed) {
            SendCancelSequence(CommIdOf(record));
            result = record.lastStatus = PLCUNABLETOOPENFILE;
            break;
        }
        bool last = read == BlockRead::kLastBlock;
        result = style == Style::kStreaming ? SendStreamed(record, last) : SendAcknowledged(record, last);
        record.blockNumber += 1;
    }
    if (result == PLCSUCCESSFUL) SendEndOfFile(record, style);
    if (style == Style::kShortBlocks) CallHook(record);
    record.phase = kPhaseFinished;
    CallHook(record);
    return static_cast<ResultCode>(result);
}

}  // namespace

bool SendBlock(TransferRecord &record) {
    std::uint8_t *frame = record.blockBuffer;
    std::uint16_t size = record.blockSize;
    bool longHeader = record.kind != kKindXmodem && size == kLongBlock;
    frame[0] = longHeader ? kStx : kSoh;
    frame[1] = static_cast<std::uint8_t>(record.blockNumber);
    frame[2] = static_cast<std::uint8_t>(~record.blockNumber);
    std::uint8_t *check = frame + kFrameDataOffset + size;
    std::size_t length = kFrameDataOffset + size;
    if (record.checkMode == kCheckCrc16) {
        std::uint16_t crc = Crc16(frame + kFrameDataOffset, size);
        check[0] = static_cast<std::uint8_t>(crc >> 8);
        check[1] = static_cast<std::uint8_t>(crc);
        length += 2;
    } else {
        check[0] = Checksum8(frame + kFrameDataOffset, size);
        length += 1;
    }

    int id = CommIdOf(record);
    // With room for the whole frame it goes to the driver in one piece, so
    // that the port's I/O side sends it in one piece too.
    if (length <= TxQueueSpace(id)) {
        CommPutBlock(id, frame, static_cast<std::uint16_t>(length));
        return true;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (!WaitTransmitRoom(id)) return false;
        CommPutByte(id, frame[i]);
    }
    return true;
}

ResultCode XmodemSend(TransferRecord &record) { return SendFile(record, Style::kShortBlocks); }
ResultCode XmodemSend1K(TransferRecord &record) { return SendFile(record, Style::kLongBlocks); }
ResultCode XmodemSendStream(TransferRecord &record) { return SendFile(record, Style::kStreaming); }

void PLTXMODEM(ParamBlock *block) { RunTransfer(block, XmodemSend, kKindXmodem, kSending); }
void PLTXMOD1K(ParamBlock *block) { RunTransfer(block, XmodemSend1K, kKindXmodem1K, kSending); }
void PLTYMODEM(ParamBlock *block) { RunTransfer(block, XmodemSend1K, kKindYmodem, kSending); }
void PLTXMOD1KG(ParamBlock *block) { RunTransfer(block, XmodemSendStream, kKindXmodem1KG, kSending); }

}  // namespace pelion
