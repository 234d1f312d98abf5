// The ZMODEM frame layer: headers (hex, binary with CRC-16, binary with
// CRC-32) and data subpackets built, escaped and sent; read back,
// unescaped and checked.  The receiving and sending state machines reach
// the line only through this layer.
//
// Sending: every routine collects its bytes in the record's stage and hands
// them to the driver in blocks.  When the transmit queue has no room the
// routine waits for it, dispatching messages and checking for an abort, so
// no byte is ever dropped however small the queue.  After a header or
// subpacket that an answer follows (hex headers, binary headers other than
// ZDATA, ZCRCQ and ZCRCW subpackets) it waits until the transmit queue is
// empty, so that the answer's time-out counts from the moment all has
// left.  Within a stream (the ZDATA header, ZCRCG and ZCRCE subpackets) it
// waits only until what was queued before the last one has left: the line
// never idles between subpackets, and little is on its way when the
// receiver asks to go back; a line that takes everything at once gets the
// subpackets in batches.  Once the receiver has asked to go back
// (streamCarefully), the stream waits as every frame does.  The result is
// 0, or what ended a wait: an abort (PLCNOCARRIER, PLCLOCALABORT), or
// PLCTIMEDOUT when the transmit queue did not move for rxTimeout ticks (a
// line held for good).
//
// Reading: the readers take what waits in the driver's receive queue in
// blocks into the record's inbox and read from there (what a transfer has
// taken and not read when it ends goes with the record).  A plain byte is
// 0 to 255, a subpacket end 0x168 to 0x16B (its letter + 0x100), anything
// negative a result code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transfer/zmodem_record.h"

namespace pelion {

// Characters of the protocol.
constexpr std::uint8_t ZPAD = 0x2A;    // '*', starts every header
constexpr std::uint8_t ZDLE = 0x18;    // the escape character; also CAN, which cancels
constexpr std::uint8_t ZBIN = 0x41;    // 'A': binary header, CRC-16
constexpr std::uint8_t ZHEX = 0x42;    // 'B': hex header, CRC-16
constexpr std::uint8_t ZBIN32 = 0x43;  // 'C': binary header, CRC-32
constexpr std::uint8_t ZCRCE = 0x68;   // subpacket ends: end of frame, header follows
constexpr std::uint8_t ZCRCG = 0x69;   //   frame goes on, no answer wanted
constexpr std::uint8_t ZCRCQ = 0x6A;   //   frame goes on, ZACK wanted
constexpr std::uint8_t ZCRCW = 0x6B;   //   end of frame, ZACK wanted
constexpr std::uint8_t ZRUB0 = 0x6C;   // escaped 0x7F
constexpr std::uint8_t ZRUB1 = 0x6D;   // escaped 0xFF
constexpr std::uint8_t kXon = 0x11;
constexpr std::uint8_t kXoff = 0x13;

// A subpacket end as the readers return it.
constexpr int kSubpacketEnd = 0x100;
constexpr int GOTCRCE = kSubpacketEnd | ZCRCE;
constexpr int GOTCRCG = kSubpacketEnd | ZCRCG;
constexpr int GOTCRCQ = kSubpacketEnd | ZCRCQ;
constexpr int GOTCRCW = kSubpacketEnd | ZCRCW;
inline bool IsSubpacketEnd(int value) { return value >= GOTCRCE && value <= GOTCRCW; }

// Frame types: the first byte of every header.
enum ZmodemFrameType : int {
    ZRQINIT = 0,
    ZRINIT = 1,
    ZSINIT = 2,
    ZACK = 3,
    ZFILE = 4,
    ZSKIP = 5,
    ZNAK = 6,
    ZABORT = 7,
    ZFIN = 8,
    ZRPOS = 9,
    ZDATA = 10,
    ZEOF = 11,
    ZFERR = 12,
    ZCRC = 13,
    ZCHALLENGE = 14,
    ZCOMPL = 15,
    ZCAN = 16,
    ZFREECNT = 17,
    ZCOMMAND = 18,
};

// The four data bytes of a header read as flags are numbered backwards.
constexpr int ZF0 = 3;
constexpr int ZF1 = 2;
constexpr int ZF2 = 1;
constexpr int ZF3 = 0;
// ... and read as a position (or a buffer size) forwards.
constexpr int ZP0 = 0;
constexpr int ZP1 = 1;

// Limits of the readers.
constexpr int kGarbageAllowance = 1400 + 2000;  // the 3400th stray character ends a search
// Searches that end in garbage one after the other form a run, which ends
// every search once it holds this many characters or has lasted this
// long: a line that carries nothing but garbage gives up within a minute
// at any rate.
constexpr std::uint32_t kGarbageRunLimit = 1024 * 1024;
constexpr std::uint32_t kGarbageRunMilliseconds = 50000;
constexpr int kCancelRun = 5;                   // CAN in a row that cancel
constexpr std::int32_t kHexTrailerTicks = 1;    // the CR and LF after a hex header

// ---- Positions ----------------------------------------------------------

std::int32_t PositionOf(const std::uint8_t bytes[4]);
void StorePosition(ZmodemRecord &record, std::int32_t position);

// ---- Sending ------------------------------------------------------------

// Whether the escaping sends byte as ZDLE and byte xor 0x40, given the
// byte sent before it and the escape-all mode.
bool MustEscape(std::uint8_t byte, std::uint8_t lastSent, bool escapeAll);
// Stages one byte, escaped when it must be; lastSent follows.  Staged
// bytes go out with the next FlushStaged (a full stage is handed over at
// once).  Every sending routine below ends with one, except a stream's to
// a line that outpaces the sender, whose stage first collects a batch.
void SendEscaped(ZmodemRecord &record, std::uint8_t byte);
// Hands the staged bytes to the driver, waiting for room as long as the
// transmit queue is full.
ResultCode FlushStaged(ZmodemRecord &record);

ResultCode SendHexHeader(ZmodemRecord &record, int type);
// CRC-32 when the record's options ask for it, else CRC-16; frameCrc32
// follows.
ResultCode SendBinaryHeader(ZmodemRecord &record, int type);
// The CRC kind by frameCrc32.
ResultCode SendDataSubpacket(ZmodemRecord &record, const std::uint8_t *data,
                             std::uint16_t length, std::uint8_t end);
// Bytes as they are, outside the escaping, handed to the driver at once.
ResultCode SendRaw(ZmodemRecord &record, const void *bytes, std::size_t length);
ResultCode SendRawByte(ZmodemRecord &record, std::uint8_t byte);
// Waits until the transmit queue is empty; without dispatching messages
// when the far end must hear the bytes at once.
ResultCode WaitSent(ZmodemRecord &record, bool dispatch = true);

// ---- Receiving ----------------------------------------------------------

// The next byte within ticks, or PLCTIMEDOUT, or the result of CheckAbort.
int ReadByteTicks(ZmodemRecord &record, std::int32_t ticks);
// True when received bytes wait to be read, in the inbox or the driver.
bool InputWaiting(const ZmodemRecord &record);
// Discards them.
void DiscardInput(ZmodemRecord &record);

// The frame type of the next header, or a negative result.  Fills rxType,
// rxHeader, headerPosition and frameKind and sets frameCrc32 by the kind.
// PLCZMGARBLEDPACKET when the garbage allowance or the garbage run is
// spent.
int ReceiveHeader(ZmodemRecord &record);
// True when the garbage run is spent: every further search would end at
// once.
bool GarbageRunSpent(const ZmodemRecord &record);
// A subpacket end, or a negative result; rxCount data bytes were stored.
// The CRC kind follows the last header's kind.
int ReceiveDataSubpacket(ZmodemRecord &record, std::uint8_t *buffer, std::uint16_t maximum);

// One unescaped byte or subpacket end.
int ReadEscaped(ZmodemRecord &record);
// One character of a hex header, high bit stripped.
int ReadSevenBit(ZmodemRecord &record);
// Two lower-case hex digits as one byte.
int ReadHexByte(ZmodemRecord &record);

}  // namespace pelion
