// What every XMODEM and YMODEM transfer shares: the record one transfer
// works on, the entry procedure of the twelve host functions, the port's
// line settings changed for the transfer and put back, and the waiting and
// cancelling primitives of the engines.
#pragma once

#include <cstdint>
#include <functional>

#include "comm/port_table.h"
#include "comm/result_codes.h"
#include "host/services.h"
#include "pelion/lck.h"
#include "pelion/platform/comm.h"
#include "pelion/platform/files.h"
#include "transfer/transfer_pace.h"

namespace pelion {

// Control characters on the line.
constexpr std::uint8_t kSoh = 0x01;  // header of a 128-byte block
constexpr std::uint8_t kStx = 0x02;  // header of a 1024-byte block
constexpr std::uint8_t kEot = 0x04;  // end of file
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kBs = 0x08;   // follows the CANs of the cancel sequence
constexpr std::uint8_t kNak = 0x15;  // block refused; start request for checksum blocks
constexpr std::uint8_t kCan = 0x18;  // cancel
constexpr std::uint8_t kStartCrc = 'C';
constexpr std::uint8_t kStartStream = 'G';

// The key that cancels a transfer.
constexpr std::int32_t kCancelKey = 24;  // Ctrl-X

// The variant of a transfer; also the index of its name in the status window.
enum TransferKind : std::int16_t {
    kKindXmodem = 0,       // 128-byte blocks
    kKindYmodem = 1,       // single file, 1024-byte blocks
    kKindYmodemBatch = 2,
    kKindAscii = 3,        // named only; no transfer of this subsystem
    kKindXmodem1K = 4,
    kKindXmodem1KG = 5,    // streaming, no acknowledgements
    kKindYmodemG = 6,      // streaming batch
};

enum TransferDirection : std::int16_t { kReceiving = 0, kSending = 1 };

enum BlockCheckMode : std::int16_t {
    kCheckCrc16 = 0,
    kCheckChecksum = 1,
    kCheckAutomatic = 2,  // a receiver asks for CRC-16 first, then falls back to checksum
};

enum TransferPhase : std::int16_t { kPhaseStarting = 0, kPhaseRunning = 1, kPhaseFinished = 2 };

constexpr std::uint16_t kShortBlock = 128;
constexpr std::uint16_t kLongBlock = 1024;
// A frame: header, block number and its complement, then the data, then
// one or two check bytes.
constexpr int kFrameDataOffset = 3;
constexpr int kFrameSpare = 6;  // bytes of the frame buffer beyond the data

// The record's fields a progress drawing shows, kept while it waits for
// its turn.
struct StatusProgress {
    std::uint32_t blockNumber;
    std::int32_t fileSize;
    std::int32_t bytesDone;
    std::int32_t blocksDone;
    std::int16_t checkMode;
    std::int16_t direction;
    std::int16_t kind;
    std::int16_t phase;
    std::int16_t lastStatus;
};

struct TransferRecord;
// Called at each step with the record; its result is ignored.
using ProgressHook = int (*)(TransferRecord &record);
// Drives a whole transfer over the record; gives the transfer's result.
using TransferEngine = ResultCode (*)(TransferRecord &record);

struct TransferRecord {
    HFILE fileHandle;          // file being sent or received (a batch's current file)
    PortRecord *port;          // its commId is used for every driver call
    std::uint32_t blockNumber; // 1 for a file's first data block, 0 for a batch header
    std::int16_t kind;         // TransferKind
    std::int16_t direction;    // TransferDirection
    std::uint16_t blockSize;   // of the current block: 128 or 1024
    std::uint16_t dataTimeout; // seconds allowed for a block's body after its header
    std::int16_t checkMode;    // BlockCheckMode in use
    std::int32_t fileSize;     // bytes; 0 when no size was given
    std::int32_t bytesLeft;    // batch receiving: bytes of the announced size not yet written
    std::int32_t bytesDone;
    std::int32_t blocksDone;
    std::int32_t blocksInFile;
    std::int16_t lastStatus;   // ResultCode of the last event, 0 = nothing to show
    std::uint16_t flags;       // kTransferWatchCarrier, kTransferNoKeyCancel
    std::uint16_t retryLimit;  // tries allowed per block
    char *path;                // file name, file specification, directory, or nullptr
    std::uint8_t *blockBuffer; // frame buffer of (block size at start + kFrameSpare) bytes
    ProgressHook progressHook; // nullptr = none
    std::int16_t phase;        // TransferPhase, read by the hook
    std::int16_t winRow;
    std::int16_t winCol;
    std::int16_t holdSeconds;
    std::uint16_t charHeight;  // measured by the status window
    std::uint16_t charWidth;
    DCB savedDcb;              // the port's control block before the transfer
    HostWindow statusWindow;   // 0 = none open
    std::int16_t pendingByte;  // first header byte taken by the start handshake, -1 = none
    TransferPace pace;         // of its key polls and progress drawing
    StatusProgress owedProgress;  // progress the status window has still to draw
};

constexpr bool IsBatchKind(int kind) { return kind == kKindYmodemBatch || kind == kKindYmodemG; }
constexpr bool IsStreamingKind(int kind) { return kind == kKindXmodem1KG || kind == kKindYmodemG; }
// Block size at start, which is also the data room of the frame buffer.
constexpr std::uint16_t StartBlockSize(int kind) { return kind == kKindXmodem ? kShortBlock : kLongBlock; }

inline int CommIdOf(const TransferRecord &record) { return record.port->commId; }
inline std::uint8_t *FrameData(TransferRecord &record) { return record.blockBuffer + kFrameDataOffset; }

// ---- Entry ---------------------------------------------------------------

// The control block as every transfer (these and ZMODEM) needs it: 8 data
// bits, no parity, one stop bit, binary, no software flow control and no
// character processing; speed and hardware handshake as they were.
void ChangeForTransfer(DCB &dcb);
// Exactly the fields ChangeForTransfer changes, from saved into current.
void PutBackTransferFields(DCB &current, const DCB &saved);

// The whole body of each transfer function: port and argument, record,
// settings, engine, restoration.  Hands the engine's result to the host.
void RunTransfer(ParamBlock *block, TransferEngine engine, TransferKind kind,
                 TransferDirection direction);
// A record ready for the engine (file opened unless a batch kind, port
// switched to the transfer's line settings), or a failure code with
// nothing left open or changed.
ResultCode OpenTransfer(PortRecord *port, TransferKind kind, TransferDirection direction,
                        char *text, TransferRecord **opened);
// Copies the options the transfer uses from the settings block.
void ApplyTransferSettings(TransferRecord &record);
// Closes the file (not for batch kinds), puts back the control block fields
// OpenTransfer changed and frees the record.
void CloseTransfer(TransferRecord *record);

// Calls the progress hook when there is one.
void CallHook(TransferRecord &record);

// ---- Waits and cancelling ------------------------------------------------

// The next byte (0-255) within the given seconds, counted as changes of
// the time of day's seconds field; or PLCABORT (Ctrl-X, unless flags has
// kTransferNoKeyCancel), PLCNOCARRIER (carrier off, when flags has
// kTransferWatchCarrier), PLCTIMEDOUT.  The keyboard is polled at the
// record's pace, and progress still owed to the window is drawn when due.
int WaitByteSeconds(TransferRecord &record, unsigned seconds);
// The same wait for the receive queue to hold at least count bytes; 0
// then, and nothing is taken.
int WaitCountSeconds(TransferRecord &record, unsigned seconds, std::uint16_t count);
// PLCLOCALABORT when Ctrl-X is pressed (keyboard polled once at the
// record's pace, unless flags has kTransferNoKeyCancel), else 0; also
// draws progress still owed to the window when due.
ResultCode CheckLocalCancel(TransferRecord &record);
// Four CANs and five backspaces, sent without waiting.
void SendCancelSequence(int id);
// A sender's wait for the receiver's start byte, within the given seconds
// for each byte: 0 once a byte that isStart accepts arrived (NAK chooses
// checksums, any other start byte CRC-16), or the code that ends the
// transfer: PLCNOREMOTERESPONSE, PLCREMOTEABORT (CAN), PLCLOCALABORT (after
// the cancel sequence), or the wait's own code.  Other bytes are skipped.
ResultCode WaitStartByte(TransferRecord &record, unsigned seconds,
                         const std::function<bool(int byte)> &isStart);

// Empties the receive queue, dispatching a message per pass, until the
// driver reports it empty.
void DrainReceiveQueue(int id);
// Discards both queues, then reads and drops bytes until none arrives for
// quietTicks clock ticks.
void ClearLine(int id, std::int32_t quietTicks);
// Wait until everything queued has left the port, or until the transmit
// queue has room for a byte.  Both give up, with false, when nothing has
// left the queue for several seconds: a line that takes nothing (a peer
// that has gone, or one holding the line with flow control).
bool WaitTransmitDrained(int id);
bool WaitTransmitRoom(int id);
// WaitTransmitDrained, which also ends as soon as a byte has arrived: an
// answer to what was sent shows that it has left.
bool WaitSentOrAnswered(int id);

}  // namespace pelion
