// One ZMODEM transfer: the record it works on, how it prepares the port and
// puts it back, the common body of the two host functions, and the three
// primitives every step uses (the abort test, result messages, the cancel
// sequence).
#pragma once

#include <cstddef>
#include <cstdint>

#include "comm/port_table.h"
#include "comm/result_codes.h"
#include "host/services.h"
#include "pelion/lck.h"
#include "pelion/platform/comm.h"
#include "pelion/platform/files.h"
#include "transfer/transfer_pace.h"

namespace pelion {

struct ZmodemRecord;

enum ZmodemDirection : std::int16_t { kZmodemReceiving = 0, kZmodemSending = 1 };

// What a transfer tells its status hook.
enum StatusEvent : int {
    kStatusOpen = 0,      // once, at the start
    kStatusProgress = 1,  // bytes moved, a header answered, a file started or ended
    kStatusNewFile = 2,   // a file was opened for sending, or its offer read
    kStatusClose = 3,     // once, at the end
    kStatusMessage = 4,   // lastMessage was set
};
// The record's fields a progress drawing shows, kept while it waits for
// its turn.
struct ZmodemProgress {
    std::int32_t bytesDone;
    std::int32_t fileLength;
    bool crc32;
};

// The hook's answer is not used.
using ZmodemStatusHook = int (*)(ZmodemRecord &record, int event);

// Bits of ZmodemRecord::options, taken from the transfer settings.
constexpr std::uint8_t kZmodemUseCrc32 = 0x01;       // frames with 32-bit CRCs
constexpr std::uint8_t kZmodemCrashRecovery = 0x02;  // continue incomplete local copies
constexpr std::uint8_t kZmodemWatchCarrier = 0x08;   // end when carrier detect drops
constexpr std::uint8_t kZmodemKeyCancel = 0x10;      // poll the keyboard for cancelKey

// Bits of ZmodemRecord::state.
constexpr std::uint8_t kZmodemFrameCrc32 = 0x01;  // the frames in use carry 32-bit CRCs
constexpr std::uint8_t kZmodemEndOfFile = 0x04;   // the sender has read to the end of its file

constexpr std::uint16_t kZmodemDataSize = 1024;    // the largest data subpacket sent, and of ZFILE
constexpr std::uint16_t kZmodemReceivedDataSize = 8192;  // the largest file data subpacket taken
constexpr std::size_t kZmodemPathSize = 128;       // every path: 127 characters and a zero
constexpr std::size_t kZmodemAttentionSize = 33;   // 32 bytes and a zero
constexpr std::int32_t kZmodemUnknownLength = 2000000000;  // a received file without a length
// A whole data subpacket escaped at worst, with its end, CRC and XON.
constexpr std::size_t kZmodemWorstSubpacket = 2 * kZmodemDataSize + 16;
// Bytes the frame layer collects before it hands them to the driver: a
// few subpackets for a line that outpaces the sender, and always room for
// one more at its worst.
constexpr std::size_t kZmodemBatchSize = 16 * kZmodemDataSize;
constexpr std::size_t kZmodemStageSize = kZmodemBatchSize + kZmodemWorstSubpacket;
// Bytes the frame layer takes from the driver's receive queue at a time.
constexpr std::size_t kZmodemInboxSize = 2048;
// Bytes of the file the sender reads, and the receiver writes, at a time.
constexpr std::uint16_t kZmodemFileBufferSize = 32768;

struct ZmodemRecord {
    PortRecord *port;              // its commId is the line of every step
    HFILE fileHandle;              // the file being received or sent
    std::int16_t fileConversion;   // the sender's ZF0 of ZFILE
    std::uint8_t lastSent;         // the byte last passed through the escaping
    std::int32_t ackedPosition;    // sender: last position confirmed by ZACK or ZRPOS
    std::int32_t bytesLeft;        // sender: size of the files not yet offered, this one included
    std::int32_t readPosition;     // sender: file position after the last block read
    std::int32_t lastSyncPosition; // sender: position of the last ZRPOS obeyed
    std::int16_t syncRepeats;      // sender: ZRPOS naming the same position again
    std::int16_t filesLeft;        // sender: files not yet offered, this one included
    std::int32_t headerPosition;   // the data bytes of the last header read as a position
    std::int32_t bytesDone;        // position reached in the current file
    std::int32_t fileLength;       // length of the current file
    std::uint8_t rxHeader[4];      // data bytes of the last header received
    const char *pathArg;           // receiving: destination directory (none: current);
                                   // sending: the file specification
    std::int32_t resumeOffset;     // receiver: where an incomplete local file continues
    const char *displayName;       // the current file's name as the window shows it
    std::uint8_t dataBuffer[kZmodemReceivedDataSize];  // data subpackets; the ZFILE name and information
    std::int16_t escapeAll;        // nonzero: every control character travels escaped
    std::uint8_t txHeader[4];      // data bytes of the next header to send
    std::int16_t remoteConversion; // ZF0, ZF1, ZF2 of the ZFILE header received
    std::int16_t remoteManagement;
    std::int16_t remoteTransport;
    std::int32_t remoteTime;       // modification time of the offered file; 0 = none
    char localPath[kZmodemPathSize];  // receiver: the local file; sender: the search's directory
    std::uint16_t rxCount;         // data bytes of the last data subpacket received
    char attention[kZmodemAttentionSize];  // the sender's attention string (ZSINIT)
    std::int16_t inviteType;       // receiver: ZRINIT, or ZSKIP after a refused file
    std::int16_t retryLimit;
    std::int16_t frameKind;        // 'A', 'B' or 'C': kind of the last header received
    std::int16_t rxTimeout;        // ticks allowed per expected character
    std::int16_t rxType;           // frame type of the last header received
    std::uint16_t blockLength;     // sender: bytes per data subpacket
    std::int16_t cancelKey;        // the key that cancels locally
    ZmodemStatusHook statusHook;   // none: no status window
    std::int16_t winRow, winCol;   // the status window's place, in character cells
    std::int16_t direction;        // ZmodemDirection
    const char *lastMessage;       // LAST MESSAGE of the window; none once shown
    std::uint8_t options;          // kZmodemUseCrc32 ... kZmodemKeyCancel
    std::int16_t quietResult;      // a result ReportResult does not show; 0 = none
    std::int16_t holdSeconds;
    std::int16_t rxBufferSize;     // announced in ZRINIT
    std::uint8_t state;            // kZmodemFrameCrc32, kZmodemEndOfFile
    std::int16_t charHeight, charWidth;  // pixels of a character of the status window
    DCB savedDcb;                  // the port's control block before the transfer
    HostWindow statusWindow;       // 0 = none open
    TransferPace pace;             // of its key polls and progress drawing
    ZmodemProgress owedProgress;   // progress the status window has still to draw

    // The frame layer's outgoing bytes not yet handed to the driver, and
    // the abort that ended a hand-over made because the stage was full.
    std::uint16_t staged;
    ResultCode stageResult;
    // Streamed hand-overs of a subpacket or more in a row that the line
    // took at once, leaving nothing queued: after a few, the line is taken
    // to be faster than the subpackets are made.
    std::uint8_t takenAtOnce;
    // Sender: the receiver has asked to go back (ZRPOS).  From then on each
    // subpacket waits until it has left, as every frame does, so that a
    // receiver slower than this sender has little queued when it asks again.
    bool streamCarefully;
    std::uint8_t stage[kZmodemStageSize];
    // Bytes taken from the driver's receive queue, from inboxAt to inboxEnd
    // not read yet.
    std::uint16_t inboxAt;
    std::uint16_t inboxEnd;
    std::uint8_t inbox[kZmodemInboxSize];
    // The sender's file read ahead (fileBufferAt to fileBuffered not yet
    // handed out), or the receiver's data not yet written (fileBuffered).
    std::uint16_t fileBufferAt;
    std::uint16_t fileBuffered;
    std::uint8_t fileBuffer[kZmodemFileBufferSize];
    // Garbage that header searches ended by it met one after the other (a
    // run that any other outcome of a search ends): its characters, and
    // the millisecond count at its first.
    std::uint32_t garbageRun;
    std::uint32_t garbageRunStart;
    // The text of a message made for the occasion ("Cannot create NAME").
    char messageText[kZmodemPathSize + 16];
};

// The engine a host function runs on the prepared record: the result it
// hands to the host.
using ZmodemEngine = ResultCode (*)(ZmodemRecord &record);

// The whole body of PLRZMODEM and PLTZMODEM: finds the port, copies the
// path argument, opens the transfer, takes the settings, runs the engine,
// closes the transfer and returns the engine's result to the host.
void RunZmodemTransfer(ParamBlock *block, ZmodemDirection direction, ZmodemEngine engine);

// The new record with the port prepared for the transfer, or nullptr with
// the reason in result.  Sending also counts the matching files.
ZmodemRecord *OpenZmodemTransfer(PortRecord &port, ZmodemDirection direction,
                                 const char *pathArg, ResultCode &result);
// Closes the status window, puts back the fields of the port's control
// block that the opening changed and frees the record; returns 0.
ResultCode CloseZmodemTransfer(ZmodemRecord *record);

// The line's comm identifier.
inline int CommIdOf(const ZmodemRecord &record) { return record.port->commId; }

// PLCNOCARRIER when carrier watch is on and carrier detect is off,
// PLCLOCALABORT when keyboard cancel is on and the cancel key waits (the
// keyboard polled at the record's pace), else 0.  Reports what it finds.
// Also draws progress still owed to the window when due.
ResultCode CheckAbort(ZmodemRecord &record);
// Shows the message of a result code (unless it is quietResult); returns
// the code.
ResultCode ReportResult(ZmodemRecord &record, ResultCode code);
// Sends ten CAN and ten BS and waits until they have left.
void SendCancel(ZmodemRecord &record);

// Tells the status hook, when there is one.
void Notify(ZmodemRecord &record, StatusEvent event);
// Sets LAST MESSAGE and tells the hook; nothing at all without a hook.
void ShowMessage(ZmodemRecord &record, const char *text);

}  // namespace pelion
