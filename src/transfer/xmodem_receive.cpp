// The XMODEM receivers and their host functions: the start handshake, the
// block receiver, and the acknowledged and streaming receive engines.
#include "transfer/xmodem_receive.h"

#include <algorithm>

#include "comm/line_control.h"
#include "comm/queues.h"
#include "comm/receive.h"
#include "comm/transmit.h"
#include "comm/waiting.h"
#include "host/functions.h"
#include "transfer/received_blocks.h"
#include "transfer/transfer_settings.h"
#include "util/checksum.h"

namespace pelion {
namespace {

// The engines' "result so far" besides 0 (EOT accepted) and the
// ResultCodes that end a transfer: the block was accepted and the next
// follows, or the block expected is still to come.
constexpr int kContinue = 1;
constexpr int kSameBlock = 2;

constexpr int kInvitations = 15;
// Invitations above this count ask for CRC-16 when the check mode is
// automatic; the later ones ask for checksums.
constexpr int kLastCrcInvitation = 12;
constexpr unsigned kInvitationSeconds = 3;
constexpr unsigned kHeaderByteSeconds = 5;
constexpr std::int32_t kRetryQuietTicks = 18;
constexpr std::int32_t kEotQuietTicks = 1;

bool CarrierLost(const TransferRecord &record) {
    return (record.flags & kTransferWatchCarrier) != 0 && !CarrierPresent(CommIdOf(record));
}

std::uint8_t StartByte(const TransferRecord &record, int invitation) {
    std::uint8_t crcStart = IsStreamingKind(record.kind) ? kStartStream : kStartCrc;
    switch (record.checkMode) {
    case kCheckCrc16: return crcStart;
    case kCheckChecksum: return kNak;
    default: return invitation > kLastCrcInvitation ? crcStart : kNak;
    }
}

// A byte that arrives within the seconds, or -1.  The platform gives the
// processor away inside the message pump until something arrives, so
// polling costs nothing while the line is quiet.
int NextByteWithin(int id, unsigned seconds) {
    SecondCounter clock;
    while (clock.counted() < seconds) {
        if (!RxQueueEmpty(id)) {
            int byte = CommGetByte(id);
            if (byte >= 0) return byte;
        }
        clock.poll();
        PumpOnce();
    }
    return -1;
}

// A sender sends EOT alone (or again, after a NAK) and waits for its
// answer: anything else right behind it means it was noise in front of a
// block.
ResultCode ConfirmEot(int id) {
    for (;;) {
        int next = WaitRxByte(id, kEotQuietTicks);
        if (next == PLCTIMEDOUT) return PLCEOTDETECTED;
        if (next != kEot) return PLCBLOCKFRAMINGERROR;
    }
}

// The bytes of an accepted block that go to the file.  In a batch whose
// header gave a size, only those of that size not yet stored, so the last
// block's fill is not; otherwise the whole block, fill included.
std::uint32_t FileBytesOf(TransferRecord &record, std::uint16_t size) {
    if (!IsBatchKind(record.kind) || record.fileSize == 0) return size;
    std::uint32_t count = std::min<std::uint32_t>(size, static_cast<std::uint32_t>(record.bytesLeft));
    record.bytesLeft -= static_cast<std::int32_t>(count);
    return count;
}

// Takes back the blocks a failed write left out of the file, so that
// nothing not stored passes as received.
void UncountUnwritten(TransferRecord &record, const ReceivedBlocks &blocks) {
    record.bytesDone -= blocks.UnwrittenBytes();
    record.blocksDone -= blocks.UnwrittenBlocks();
}

// A write that failed ends the transfer: the sender is cancelled.
ResultCode FailWrite(TransferRecord &record, const ReceivedBlocks &blocks) {
    UncountUnwritten(record, blocks);
    SendCancelSequence(CommIdOf(record));
    return record.lastStatus = PLCFILEWRITEERROR;
}

// Stores an accepted block and counts it, or gives PLCFILEWRITEERROR.
ResultCode AcceptBlock(TransferRecord &record, ReceivedBlocks &blocks) {
    if (!blocks.Add(FrameData(record), FileBytesOf(record, record.blockSize), record.blockSize))
        return FailWrite(record, blocks);
    record.bytesDone += record.blockSize;
    record.blocksDone += 1;
    return PLCSUCCESSFUL;
}

// At the end of the file: everything accepted is written before the EOT
// is acknowledged, so a sender told the file is complete never lacks a
// block in it.
ResultCode CompleteFile(TransferRecord &record, ReceivedBlocks &blocks) {
    if (!blocks.Flush()) return FailWrite(record, blocks);
    CommPutByte(CommIdOf(record), kAck);
    return PLCSUCCESSFUL;
}

// The common start of both engines.
void BeginFile(TransferRecord &record) {
    record.blockNumber = 1;
    record.phase = kPhaseStarting;
    record.bytesDone = 0;
    record.blocksDone = 0;
    CallHook(record);
    record.phase = kPhaseRunning;
    DrainReceiveQueue(CommIdOf(record));
}

// Invites the sender for block 1; 0, or the code that ended the transfer
// after the end's hook calls.
ResultCode InviteFirstBlock(TransferRecord &record) {
    FlushRxQueue(CommIdOf(record));
    ResultCode code = InviteSender(record);
    if (code == PLCSUCCESSFUL) return code;
    record.lastStatus = code;
    CallHook(record);
    record.phase = kPhaseFinished;
    CallHook(record);
    return code;
}

// What can be wrong with a block that arrived: when the tries run out on
// one of these, it is the transfer's result.
bool IsBlockFault(int outcome) {
    switch (outcome) {
    case PLCBLOCKFRAMINGERROR:
    case PLCBADBLOCKNUMBER:
    case PLCBADBLOCKCHECK:
    case PLCTIMEDOUT:
        return true;
    default:
        return false;
    }
}

// One block of XmodemReceive, up to retryLimit tries: kContinue when the
// block was accepted, 0 at EOT, or the code that ends the transfer.
int ReceiveAcknowledged(TransferRecord &record, ReceivedBlocks &blocks) {
    int id = CommIdOf(record);
    int result = kContinue;
    int outcome = PLCTIMEDOUT;  // no tries at all: nothing came
    bool decided = false;
    for (unsigned attempt = 1; attempt <= record.retryLimit && !decided; ++attempt) {
        // After a repeat the sender's next block may be on its way already:
        // wait for it rather than clearing the line and asking again.
        if (attempt >= 2 && outcome != PLCREXMITACKEDBLOCK) {
            ClearLine(id, kRetryQuietTicks);
            CommPutByte(id, kNak);
        }
        outcome = ReceiveBlock(record, record.blockNumber, record.dataTimeout, &record.blockSize);
        record.lastStatus = outcome == PLCEOTDETECTED ? 0 : outcome;
        switch (outcome) {
        case PLCABORT:
        case PLCLOCALABORT:
            SendCancelSequence(id);
            result = outcome;
            decided = true;
            break;
        case PLCNOCARRIER:
        case PLCREMOTEABORT:
            result = outcome;
            decided = true;
            break;
        case PLCEOTDETECTED:
            result = CompleteFile(record, blocks);
            decided = true;
            break;
        case PLCREXMITACKEDBLOCK:
            // Our ACK of it was lost: acknowledge it again and wait for
            // the block expected.
            CommPutByte(id, kAck);
            break;
        case PLCSUCCESSFUL:
            decided = true;
            result = AcceptBlock(record, blocks);
            if (result == PLCSUCCESSFUL) {
                result = kContinue;
                CommPutByte(id, kAck);
            }
            break;
        default:
            break;
        }
        CallHook(record);
    }
    if (decided) return result;
    // The tries ran out.  When the last one saw the previous block again,
    // the sender never sent the one expected: moving on would skip it.
    if (IsBlockFault(outcome)) return outcome;
    return record.lastStatus = PLCBADBLOCKNUMBER;
}

// One block of XmodemReceiveStream, one try: kContinue when the block was
// accepted, kSameBlock for a repeat (dropped), 0 at EOT, or the code that
// ends the transfer after NAK and the cancel sequence.
int ReceiveStreamed(TransferRecord &record, ReceivedBlocks &blocks) {
    int id = CommIdOf(record);
    ResultCode outcome = ReceiveBlock(record, record.blockNumber, record.dataTimeout, &record.blockSize);
    record.lastStatus = outcome == PLCEOTDETECTED ? 0 : outcome;
    int result = kContinue;
    switch (outcome) {
    case PLCEOTDETECTED:
        result = CompleteFile(record, blocks);
        break;
    case PLCSUCCESSFUL:
        if (AcceptBlock(record, blocks) != PLCSUCCESSFUL) result = PLCFILEWRITEERROR;
        break;
    case PLCREXMITACKEDBLOCK:
        result = kSameBlock;
        break;
    default:
        CommPutByte(id, kNak);
        SendCancelSequence(id);
        result = outcome;
        break;
    }
    CallHook(record);
    return result;
}

ResultCode ReceiveFile(TransferRecord &record, int (*receiveOne)(TransferRecord &, ReceivedBlocks &)) {
    BeginFile(record);
    ResultCode code = InviteFirstBlock(record);
    if (code != PLCSUCCESSFUL) return code;
    ReceivedBlocks blocks(record.fileHandle);
    int result = kContinue;
    while (result == kContinue || result == kSameBlock) {
        result = receiveOne(record, blocks);
        if (result == kContinue) record.blockNumber += 1;
    }
    // A transfer that ended early keeps what it accepted; the cause of the
    // end stays its result.
    if (!blocks.Flush()) {
        UncountUnwritten(record, blocks);
        CallHook(record);
    }
    record.phase = kPhaseFinished;
    CallHook(record);
    return static_cast<ResultCode>(result);
}

}  // namespace

ResultCode InviteSender(TransferRecord &record) {
    int id = CommIdOf(record);
    FlushRxQueue(id);
    bool eotBefore = false;
    for (int invitation = kInvitations; invitation >= 1; --invitation) {
        // An EOT asks to be refused once, so that a stray byte cannot pass
        // for the end of an empty file.
        CommPutByte(id, eotBefore ? kNak : StartByte(record, invitation));
        int byte = NextByteWithin(id, kInvitationSeconds);
        if (CarrierLost(record)) return PLCNOCARRIER;
        // The sender of an empty file answers with EOT, and again with EOT
        // to the NAK; an invitation that goes unanswered meanwhile does not
        // count against it, another byte does.
        if (byte == kEot) {
            if (eotBefore) {
                record.pendingByte = kEot;
                return PLCSUCCESSFUL;
            }
            eotBefore = true;
        } else if (byte >= 0) {
            eotBefore = false;
        }
        if (byte == kSoh || byte == kStx) {
            if (record.checkMode == kCheckAutomatic)
                record.checkMode = invitation > kLastCrcInvitation ? kCheckCrc16 : kCheckChecksum;
            record.pendingByte = static_cast<std::int16_t>(byte);
            return PLCSUCCESSFUL;
        }
        if (byte == kCan) {
            record.lastStatus = PLCREMOTEABORT;
            CallHook(record);
            return PLCREMOTEABORT;
        }
        // The invitation watches for Ctrl-X even when keyboard cancel is off.
        if (PollKey() == kCancelKey) return PLCLOCALABORT;
    }
    return PLCTIMEDOUT;
}

ResultCode ReceiveBlock(TransferRecord &record, std::uint32_t expected, std::uint16_t dataTimeout,
                        std::uint16_t *blockSize) {
    int id = CommIdOf(record);
    if (CarrierLost(record)) return PLCNOCARRIER;
    if (CheckLocalCancel(record) != PLCSUCCESSFUL) return PLCLOCALABORT;

    std::uint8_t *frame = record.blockBuffer;
    int header = record.pendingByte;
    if (header != -1) {
        record.pendingByte = -1;
    } else {
        header = WaitByteSeconds(record, kHeaderByteSeconds);
        if (header < 0) return static_cast<ResultCode>(header);
    }
    std::uint16_t size;
    switch (header) {
    case kSoh: size = kShortBlock; break;
    // A 128-byte transfer's frame buffer has no room for a long block.
    case kStx:
        if (StartBlockSize(record.kind) < kLongBlock) return PLCBLOCKFRAMINGERROR;
        size = kLongBlock;
        break;
    case kEot: return ConfirmEot(id);
    case kCan: return PLCREMOTEABORT;
    default: return PLCBLOCKFRAMINGERROR;
    }
    frame[0] = static_cast<std::uint8_t>(header);
    std::uint16_t checkBytes = record.checkMode == kCheckCrc16 ? 2 : 1;
    std::uint8_t *data = frame + kFrameDataOffset;

    // Most often the rest of the frame came with its header: then it is
    // taken in one piece, and the numbers are judged as below.
    constexpr std::uint16_t kNumberBytes = kFrameDataOffset - 1;
    bool whole = RxQueueCount(id) >= kNumberBytes + size + checkBytes;
    // Fewer than the queue was known to hold: it was flushed meanwhile.
    if (whole && !CommGetBytes(id, frame + 1, kNumberBytes + size + checkBytes)) return PLCTIMEDOUT;
    int number = whole ? frame[1] : WaitByteSeconds(record, kHeaderByteSeconds);
    if (number < 0) return static_cast<ResultCode>(number);
    bool repeat = number == static_cast<std::uint8_t>(expected - 1);
    if (number != static_cast<std::uint8_t>(expected) && !repeat) return PLCBADBLOCKNUMBER;
    int complement = whole ? frame[2] : WaitByteSeconds(record, kHeaderByteSeconds);
    if (complement < 0) return static_cast<ResultCode>(complement);
    if (number + complement != 0xFF) return PLCBADBLOCKNUMBER;

    if (!whole) {
        frame[1] = static_cast<std::uint8_t>(number);
        frame[2] = static_cast<std::uint8_t>(complement);
        int waited = WaitCountSeconds(record, dataTimeout, size + checkBytes);
        if (waited != PLCSUCCESSFUL) return static_cast<ResultCode>(waited);
        if (!CommGetBytes(id, data, size + checkBytes)) return PLCTIMEDOUT;  // flushed, as above
    }
    const std::uint8_t *check = data + size;
    bool good = record.checkMode == kCheckCrc16
                    ? Crc16(data, size) == (std::uint16_t{check[0]} << 8 | check[1])
                    : Checksum8(data, size) == check[0];
    if (!good) return PLCBADBLOCKCHECK;
    *blockSize = size;
    return repeat ? PLCREXMITACKEDBLOCK : PLCSUCCESSFUL;
}

ResultCode XmodemReceive(TransferRecord &record) { return ReceiveFile(record, ReceiveAcknowledged); }
ResultCode XmodemReceiveStream(TransferRecord &record) { return ReceiveFile(record, ReceiveStreamed); }

void PLRXMODEM(ParamBlock *block) { RunTransfer(block, XmodemReceive, kKindXmodem, kReceiving); }
void PLRXMOD1K(ParamBlock *block) { RunTransfer(block, XmodemReceive, kKindXmodem1K, kReceiving); }
void PLRYMODEM(ParamBlock *block) { RunTransfer(block, XmodemReceive, kKindYmodem, kReceiving); }
void PLRXMOD1KG(ParamBlock *block) { RunTransfer(block, XmodemReceiveStream, kKindXmodem1KG, kReceiving); }

}  // namespace pelion
