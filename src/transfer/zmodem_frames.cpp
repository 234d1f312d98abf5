#include "transfer/zmodem_frames.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "comm/port_table.h"
#include "comm/queues.h"
#include "comm/receive.h"
#include "comm/transmit.h"
#include "comm/waiting.h"
#include "pelion/platform/clock.h"
#include "transfer/zmodem_crc32.h"
#include "util/checksum.h"

namespace pelion {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kCrHigh = 0x8D;
constexpr std::uint8_t kLfHigh = 0x8A;  // LF with the high bit, as hex headers end
constexpr std::uint8_t kEscapeFlip = 0x40;
// A byte with either of these bits set is printable and never escaped.
constexpr std::uint8_t kPrintableBits = 0x60;
constexpr char kHexDigits[] = "0123456789abcdef";
// Streamed hand-overs taken at once in a row (ZmodemRecord::takenAtOnce)
// after which the subpackets go in batches.
constexpr std::uint8_t kOutpacedAfter = 4;

constexpr bool IsControl(int c) { return (c & kPrintableBits) == 0; }
constexpr bool IsFlowControl(int c) { return (c & 0x7F) == kXon || (c & 0x7F) == kXoff; }

// How the escaping treats each byte value.
enum EscapeClass : std::uint8_t {
    kSendPlain,        // printable, or 0x7F and 0xFF
    kEscapeAlways,     // ZDLE, DLE and XON, XOFF with or without the high bit
    kEscapeAfterAt,    // CR: escaped after '@' (some packet networks take "@" CR as a command)
    kEscapeWhenAsked,  // any other control character, escaped with escapeAll
};

constexpr std::array<EscapeClass, 256> MakeEscapeClasses() {
    std::array<EscapeClass, 256> classes{};
    for (int b = 0; b < 256; ++b) {
        if (!IsControl(b))
            classes[b] = kSendPlain;
        else if ((b & 0x7F) == 0x10 || IsFlowControl(b) || b == ZDLE)
            classes[b] = kEscapeAlways;
        else if (b == kCr || b == kCrHigh)
            classes[b] = kEscapeAfterAt;
        else
            classes[b] = kEscapeWhenAsked;
    }
    return classes;
}

constexpr std::array<EscapeClass, 256> kEscapeClasses = MakeEscapeClasses();

// The bytes a reader takes as data just as they come: the printable ones
// and, unless every control character travels escaped, the control
// characters other than ZDLE and flow control (ReadEscaped's first rule).
constexpr std::array<bool, 256> MakeTakenAsIs(bool escapeAll) {
    std::array<bool, 256> taken{};
    for (int b = 0; b < 256; ++b)
        taken[b] = !IsControl(b) || (!escapeAll && b != ZDLE && !IsFlowControl(b));
    return taken;
}

constexpr std::array<bool, 256> kTakenAsIs = MakeTakenAsIs(false);
constexpr std::array<bool, 256> kTakenAsIsWhenAllEscaped = MakeTakenAsIs(true);

constexpr bool AfterAt(std::uint8_t lastSent) { return (lastSent & 0x7F) == 0x40; }

constexpr bool Escapes(std::uint8_t byte, std::uint8_t lastSent, bool escapeAll) {
    switch (kEscapeClasses[byte]) {
    case kSendPlain: return false;
    case kEscapeAlways: return true;
    case kEscapeAfterAt: return escapeAll || AfterAt(lastSent);
    case kEscapeWhenAsked: return escapeAll;
    }
    return false;
}

// Escapes(byte, lastSent, escapeAll) as a table: [escapeAll][AfterAt(lastSent)][byte].
constexpr std::array<std::array<std::array<std::uint8_t, 256>, 2>, 2> MakeEscapeTable() {
    std::array<std::array<std::array<std::uint8_t, 256>, 2>, 2> table{};
    for (int all = 0; all < 2; ++all)
        for (int at = 0; at < 2; ++at)
            for (int b = 0; b < 256; ++b)
                table[all][at][b] = Escapes(static_cast<std::uint8_t>(b), at ? 0x40 : 0, all != 0) ? 1 : 0;
    return table;
}

constexpr auto kEscapeTable = MakeEscapeTable();

// Sixteen bytes as one value: a vector of the machine where it has one.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

// True when none of the 16 bytes at data can be escaped without escapeAll,
// whatever the byte before them: none is ZDLE, DLE, XON, XOFF (with or
// without the high bit) or CR (either).
inline bool NoneEscapable(const std::uint8_t *data) {
    Bytes16 bytes;
    std::memcpy(&bytes, data, sizeof bytes);
    Bytes16 low = bytes & 0x7F;
    auto hits = (low == 0x10) | (low == kXon) | (low == kXoff) | (low == kCr) | (bytes == ZDLE);
    std::uint64_t halves[2];
    static_assert(sizeof hits == sizeof halves);
    std::memcpy(halves, &hits, sizeof halves);
    return (halves[0] | halves[1]) == 0;
}

// Escapes n data bytes into out, which has room for 2 * n; returns the
// end of what was written.  lastSent follows.  Runs of 16 bytes that hold
// nothing to escape are copied whole: most runs, since few bytes are
// escaped (7 of 256 values, and CR after '@').  The other bytes are taken
// one at a time, with one jump each that is nearly always foreseen.
// Whether a byte is escaped depends on the byte before it only through
// AfterAt, and AfterAt of a byte as sent is AfterAt of the byte as it
// came: an escaped byte is a control character, so as it came it is
// neither '@' nor 0xC0, and as sent it reads 0x40 only for 0x00 and 0x80,
// which are escaped only together with CR.
std::uint8_t *EscapeInto(std::uint8_t *out, const std::uint8_t *data, std::size_t n, std::uint8_t &lastSent,
                         bool escapeAll) {
    if (n == 0) return out;
    const auto &table = kEscapeTable[escapeAll ? 1 : 0];
    unsigned afterAt = AfterAt(lastSent) ? 1 : 0;
    auto one = [&](std::uint8_t b) {
        if (table[afterAt][b]) [[unlikely]] {
            *out++ = ZDLE;
            *out++ = static_cast<std::uint8_t>(b ^ kEscapeFlip);
        } else {
            *out++ = b;
        }
        afterAt = AfterAt(b) ? 1 : 0;
    };
    const std::uint8_t *stop = data + n;
    constexpr std::size_t kRun = sizeof(Bytes16);
    for (; static_cast<std::size_t>(stop - data) >= kRun; data += kRun) {
        if (!escapeAll && NoneEscapable(data)) {
            std::memcpy(out, data, kRun);
            out += kRun;
            afterAt = AfterAt(data[kRun - 1]) ? 1 : 0;
        } else {
            for (std::size_t i = 0; i < kRun; ++i) one(data[i]);
        }
    }
    for (; data != stop; ++data) one(*data);
    lastSent = out[-1];
    return out;
}

// ---- The stage ------------------------------------------------------------

inline void StageRaw(ZmodemRecord &record, std::uint8_t byte) {
    if (record.staged == kZmodemStageSize) {
        ResultCode result = FlushStaged(record);
        if (result != PLCSUCCESSFUL) record.stageResult = result;
    }
    record.stage[record.staged++] = byte;
}

void StageHex(ZmodemRecord &record, std::uint8_t byte) {
    StageRaw(record, static_cast<std::uint8_t>(kHexDigits[byte >> 4]));
    StageRaw(record, static_cast<std::uint8_t>(kHexDigits[byte & 0x0F]));
}

// Hands bytes to the driver; while it takes less than all, waits for room.
ResultCode HandOver(ZmodemRecord &record, const std::uint8_t *bytes, std::size_t length) {
    int id = CommIdOf(record);
    TickTimeout stall(record.rxTimeout);
    for (;;) {
        auto chunk = static_cast<std::uint16_t>(std::min<std::size_t>(length, UINT16_MAX));
        std::int32_t taken = CommPutBlock(id, bytes, chunk);
        bytes += taken;
        length -= static_cast<std::size_t>(taken);
        if (length == 0) return PLCSUCCESSFUL;
        if (taken > 0) stall = TickTimeout(record.rxTimeout);
        if (ResultCode abort = CheckAbort(record)) return abort;
        stall.account();
        if (!stall.running()) return ReportResult(record, PLCTIMEDOUT);
        PumpOnce();
    }
}

// Waits until the transmit queue holds no more than count bytes; a queue
// that does not move for rxTimeout ticks times out.
ResultCode WaitQueuedAtMost(ZmodemRecord &record, std::uint16_t count, bool dispatch) {
    int id = CommIdOf(record);
    TickTimeout stall(record.rxTimeout);
    for (std::uint16_t left = TxQueueCount(id), before = left; left > count; before = left) {
        if (ResultCode abort = CheckAbort(record)) return abort;
        stall.account();
        if (!stall.running()) return ReportResult(record, PLCTIMEDOUT);
        if (dispatch) PumpOnce();
        left = TxQueueCount(id);
        if (left != before) stall = TickTimeout(record.rxTimeout);
    }
    return PLCSUCCESSFUL;
}

// Ends a header or subpacket after which the sender waits for an answer:
// out to the driver, then wait until sent, so that the answer's time-out
// counts from the moment the far end has it all.
ResultCode Finish(ZmodemRecord &record) {
    ResultCode result = FlushStaged(record);
    return result != PLCSUCCESSFUL ? result : WaitSent(record);
}

// Ends a header or subpacket that the frame goes on after without an
// answer.  A line that has shown it outpaces the sender gets a batch of
// subpackets at once, which saves a hand-over each.  Any other line gets
// each one as it is made, and the wait is only until what was queued
// before it has left: the next one is made while this one goes out, so
// the line never idles between them, and when the receiver asks to go
// back, no more than about two subpackets are on their way, too few to
// count as garbage before the next header.  Once the receiver has asked
// to go back, the stream waits as every frame does.
ResultCode FinishStreaming(ZmodemRecord &record) {
    if (record.streamCarefully) return Finish(record);
    if (record.takenAtOnce >= kOutpacedAfter && record.staged <= kZmodemBatchSize) return PLCSUCCESSFUL;
    std::uint16_t length = record.staged;
    if (ResultCode result = FlushStaged(record)) return result;
    std::uint16_t queued = TxQueueCount(CommIdOf(record));
    // Only whole subpackets taken at once, again and again, tell: the
    // far end of a slower line may just have caught up with a short one.
    if (queued != 0)
        record.takenAtOnce = 0;
    else if (length >= kZmodemDataSize && record.takenAtOnce < kOutpacedAfter)
        ++record.takenAtOnce;
    return WaitQueuedAtMost(record, length, true);
}

void StageCrc32(ZmodemRecord &record, std::uint32_t crc) {
    for (int i = 0; i < 4; ++i) SendEscaped(record, static_cast<std::uint8_t>(crc >> (8 * i)));
}

void StageCrc16(ZmodemRecord &record, std::uint16_t crc) {
    SendEscaped(record, static_cast<std::uint8_t>(crc >> 8));
    SendEscaped(record, static_cast<std::uint8_t>(crc));
}

// ---- Reading --------------------------------------------------------------

// Takes what waits in the driver's receive queue into the inbox; true when
// bytes came.
bool Refill(ZmodemRecord &record) {
    int id = CommIdOf(record);
    int n = ReadComm(id, record.inbox, static_cast<int>(kZmodemInboxSize));
    if (n <= 0) {
        if (n < 0) GetCommError(id, nullptr);
        return false;
    }
    record.inboxAt = 0;
    record.inboxEnd = static_cast<std::uint16_t>(n);
    return true;
}

int WaitForByte(ZmodemRecord &record, std::int32_t ticks) {
    TickTimeout allowance(ticks);
    for (;;) {
        if (ResultCode abort = CheckAbort(record)) return abort;
        if (Refill(record)) return record.inbox[record.inboxAt++];
        allowance.account();
        if (!allowance.running()) return PLCTIMEDOUT;
        PumpOnce();
    }
}

// ReadByteTicks, with its common case inline.
inline int NextByte(ZmodemRecord &record, std::int32_t ticks) {
    if (record.inboxAt != record.inboxEnd || Refill(record)) return record.inbox[record.inboxAt++];
    return WaitForByte(record, ticks);
}

void BadCrc(ZmodemRecord &record) { ShowMessage(record, "BAD CRC"); }

// One more character of the garbage run; its first starts the run's clock.
void CountGarbage(ZmodemRecord &record) {
    if (record.garbageRun++ == 0) record.garbageRunStart = GetTickCount();
}

// The type and data bytes of a binary header, then crcBytes CRC bytes, all
// escaped.  0, or the result code that ended the header: a subpacket end
// has no place in it and breaks it as a bad escape, so that a header
// reader never passes one off as a frame type.
int ReadBinaryFields(ZmodemRecord &record, std::uint8_t *fields, int crcBytes) {
    if (ResultCode abort = CheckAbort(record)) return abort;
    for (int i = 0; i < 5 + crcBytes; ++i) {
        int c = ReadEscaped(record);
        if (c < 0) return c;
        if (c > 0xFF) return PLCZMBADESCAPE;
        fields[i] = static_cast<std::uint8_t>(c);
        if (i == 0)
            record.rxType = static_cast<std::int16_t>(c);
        else if (i <= 4)
            record.rxHeader[i - 1] = static_cast<std::uint8_t>(c);
    }
    return 0;
}

int ReadBinaryHeader16(ZmodemRecord &record) {
    std::uint8_t fields[7];
    if (int c = ReadBinaryFields(record, fields, 2)) return c;
    if (Crc16(fields, sizeof fields) != 0) {
        BadCrc(record);
        return PLCBADBLOCKCHECK;
    }
    return record.rxType;
}

int ReadBinaryHeader32(ZmodemRecord &record) {
    std::uint8_t fields[9];
    if (int c = ReadBinaryFields(record, fields, 4)) return c;
    if (Crc32Update(kCrc32Preset, fields, sizeof fields) != kCrc32Residue) {
        BadCrc(record);
        return PLCBADBLOCKCHECK;
    }
    return record.rxType;
}

int ReadHexHeader(ZmodemRecord &record) {
    if (ResultCode abort = CheckAbort(record)) return abort;
    std::uint8_t fields[7];
    for (int i = 0; i < 7; ++i) {
        int c = ReadHexByte(record);
        if (c < 0) return c;
        fields[i] = static_cast<std::uint8_t>(c);
        if (i == 0)
            record.rxType = static_cast<std::int16_t>(c);
        else if (i <= 4)
            record.rxHeader[i - 1] = static_cast<std::uint8_t>(c);
    }
    if (Crc16(fields, sizeof fields) != 0) {
        BadCrc(record);
        return PLCBADBLOCKCHECK;
    }
    // The line ends with CR and LF, which are read and dropped.
    int c = ReadByteTicks(record, kHexTrailerTicks);
    if (c == kCr || c == kCrHigh) ReadByteTicks(record, kHexTrailerTicks);
    return record.rxType;
}

}  // namespace

// ---- Positions --------------------------------------------------------------

std::int32_t PositionOf(const std::uint8_t bytes[4]) {
    return static_cast<std::int32_t>(std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                     std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24);
}

void StorePosition(ZmodemRecord &record, std::int32_t position) {
    auto value = static_cast<std::uint32_t>(position);
    for (int i = 0; i < 4; ++i) record.txHeader[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// ---- Sending ----------------------------------------------------------------

bool MustEscape(std::uint8_t byte, std::uint8_t lastSent, bool escapeAll) {
    return Escapes(byte, lastSent, escapeAll);
}

void SendEscaped(ZmodemRecord &record, std::uint8_t byte) {
    if (Escapes(byte, record.lastSent, record.escapeAll != 0)) {
        StageRaw(record, ZDLE);
        byte ^= kEscapeFlip;
    }
    StageRaw(record, byte);
    record.lastSent = byte;
}

ResultCode FlushStaged(ZmodemRecord &record) {
    ResultCode result = record.stageResult;
    record.stageResult = PLCSUCCESSFUL;
    std::uint16_t length = record.staged;
    record.staged = 0;
    if (result != PLCSUCCESSFUL || length == 0) return result;
    return HandOver(record, record.stage, length);
}

ResultCode SendHexHeader(ZmodemRecord &record, int type) {
    const std::uint8_t start[] = {ZPAD, ZPAD, ZDLE, ZHEX};
    for (std::uint8_t b : start) StageRaw(record, b);
    std::uint8_t fields[5] = {static_cast<std::uint8_t>(type), record.txHeader[0],
                              record.txHeader[1], record.txHeader[2], record.txHeader[3]};
    for (std::uint8_t b : fields) StageHex(record, b);
    std::uint16_t crc = Crc16(fields, sizeof fields);
    StageHex(record, static_cast<std::uint8_t>(crc >> 8));
    StageHex(record, static_cast<std::uint8_t>(crc));
    StageRaw(record, kCr);
    StageRaw(record, kLfHigh);
    // The receiver of a ZFIN or a ZACK may be gone before an XON arrives.
    if (type != ZFIN && type != ZACK) StageRaw(record, kXon);
    return Finish(record);
}

ResultCode SendBinaryHeader(ZmodemRecord &record, int type) {
    StageRaw(record, ZPAD);
    StageRaw(record, ZDLE);
    std::uint8_t fields[5] = {static_cast<std::uint8_t>(type), record.txHeader[0],
                              record.txHeader[1], record.txHeader[2], record.txHeader[3]};
    if ((record.options & kZmodemUseCrc32) != 0) {
        record.state |= kZmodemFrameCrc32;
        StageRaw(record, ZBIN32);
        for (std::uint8_t b : fields) SendEscaped(record, b);
        StageCrc32(record, Crc32(fields, sizeof fields));
    } else {
        record.state &= static_cast<std::uint8_t>(~kZmodemFrameCrc32);
        StageRaw(record, ZBIN);
        StageRaw(record, fields[0]);
        for (int i = 1; i < 5; ++i) SendEscaped(record, fields[i]);
        StageCrc16(record, Crc16(fields, sizeof fields));
    }
    // ZDATA is followed at once by its subpackets.
    return type == ZDATA ? FinishStreaming(record) : Finish(record);
}

ResultCode SendDataSubpacket(ZmodemRecord &record, const std::uint8_t *data, std::uint16_t length,
                             std::uint8_t end) {
    // The data escaped straight into the stage, a run at a time that fits
    // even when every byte is escaped.
    constexpr std::size_t kRun = kZmodemDataSize;
    constexpr std::size_t kTrailer = kZmodemWorstSubpacket - 2 * kZmodemDataSize;
    bool escapeAll = record.escapeAll != 0;
    for (std::size_t at = 0; at < length;) {
        std::size_t run = std::min<std::size_t>(kRun, length - at);
        if (kZmodemStageSize - record.staged < 2 * run + kTrailer)
            if (ResultCode result = FlushStaged(record)) return result;
        std::uint8_t *end = EscapeInto(record.stage + record.staged, data + at, run, record.lastSent, escapeAll);
        record.staged = static_cast<std::uint16_t>(end - record.stage);
        at += run;
    }
    StageRaw(record, ZDLE);
    StageRaw(record, end);
    if ((record.state & kZmodemFrameCrc32) != 0)
        StageCrc32(record, ~Crc32Step(Crc32Update(kCrc32Preset, data, length), end));
    else
        StageCrc16(record, Crc16(&end, 1, Crc16(data, length)));
    if (end == ZCRCW) StageRaw(record, kXon);
    // ZCRCG goes on with data, ZCRCE with a header; ZCRCQ and ZCRCW want
    // an answer.
    return end == ZCRCG || end == ZCRCE ? FinishStreaming(record) : Finish(record);
}

ResultCode SendRaw(ZmodemRecord &record, const void *bytes, std::size_t length) {
    ResultCode result = FlushStaged(record);
    if (result != PLCSUCCESSFUL || length == 0) return result;
    return HandOver(record, static_cast<const std::uint8_t *>(bytes), length);
}

ResultCode SendRawByte(ZmodemRecord &record, std::uint8_t byte) { return SendRaw(record, &byte, 1); }

ResultCode WaitSent(ZmodemRecord &record, bool dispatch) { return WaitQueuedAtMost(record, 0, dispatch); }

// ---- Receiving --------------------------------------------------------------

int ReadByteTicks(ZmodemRecord &record, std::int32_t ticks) { return NextByte(record, ticks); }

bool InputWaiting(const ZmodemRecord &record) {
    return record.inboxAt != record.inboxEnd || RxQueueCount(CommIdOf(record)) != 0;
}

void DiscardInput(ZmodemRecord &record) {
    record.inboxAt = record.inboxEnd = 0;
    FlushRxQueue(CommIdOf(record));
}

bool GarbageRunSpent(const ZmodemRecord &record) {
    return record.garbageRun >= kGarbageRunLimit ||
           (record.garbageRun != 0 && GetTickCount() - record.garbageRunStart >= kGarbageRunMilliseconds);
}

int ReceiveHeader(ZmodemRecord &record) {
    if (ResultCode abort = CheckAbort(record)) return abort;
    int cancels = kCancelRun;
    // The search's allowance, no more than the run has left (a spent run
    // still lets a header that waits be read).
    std::uint32_t runLeft = kGarbageRunLimit - std::min(record.garbageRun, kGarbageRunLimit);
    std::uint32_t garbage = std::clamp<std::uint32_t>(runLeft, 1, kGarbageAllowance);
    record.rxType = 0;
    record.frameKind = 0;
    int state = 0;  // 0 looking for ZPAD, 1 after ZPAD, 2 after ZPAD ZDLE
    int result;
    for (;;) {
        int c = NextByte(record, record.rxTimeout);
        if (c < 0) {
            result = c;
            break;
        }
        if (c == ZDLE && state != 1) {
            if (--cancels == 0) {
                result = PLCREMOTEABORT;
                break;
            }
            continue;
        }
        cancels = kCancelRun;
        if (state == 0) {
            if (c == ZPAD || c == (ZPAD | 0x80)) {
                state = 1;
            } else {
                // The run's clock is read once in a while: a line that
                // carries garbage slowly enough to matter is slow.
                CountGarbage(record);
                if (--garbage == 0 || ((record.garbageRun & 63) == 0 && GarbageRunSpent(record))) {
                    result = PLCZMGARBLEDPACKET;
                    break;
                }
            }
        } else if (state == 1) {
            if (c == ZDLE) {
                state = 2;
                cancels = kCancelRun - 1;
            } else if (c != ZPAD) {
                state = 0;
            }
        } else {
            int (*reader)(ZmodemRecord &) = nullptr;
            if (c == ZBIN) {
                record.state &= static_cast<std::uint8_t>(~kZmodemFrameCrc32);
                reader = ReadBinaryHeader16;
            } else if (c == ZHEX) {
                record.state &= static_cast<std::uint8_t>(~kZmodemFrameCrc32);
                reader = ReadHexHeader;
            } else if (c == ZBIN32) {
                record.state |= kZmodemFrameCrc32;
                reader = ReadBinaryHeader32;
            }
            if (reader == nullptr) {
                state = 0;
                continue;
            }
            record.frameKind = static_cast<std::int16_t>(c);
            result = reader(record);
            record.headerPosition = PositionOf(record.rxHeader);
            break;
        }
    }
    if (result != PLCZMGARBLEDPACKET) record.garbageRun = 0;
    if (result < 0 && result != PLCABORT) ReportResult(record, static_cast<ResultCode>(result));
    return result;
}

int ReceiveDataSubpacket(ZmodemRecord &record, std::uint8_t *buffer, std::uint16_t maximum) {
    bool crc32 = record.frameKind == ZBIN32;
    record.rxCount = 0;
    std::int32_t room = maximum;
    const std::array<bool, 256> &takenAsIs = record.escapeAll != 0 ? kTakenAsIsWhenAllEscaped : kTakenAsIs;
    while (room >= 0) {
        // Bytes that are data as they come, straight from the inbox: most
        // of a subpacket, found first and then copied in one piece.
        const std::uint8_t *from = record.inbox + record.inboxAt;
        const std::size_t limit =
            std::min<std::size_t>(static_cast<std::size_t>(room), record.inboxEnd - record.inboxAt);
        std::size_t run = 0;
        while (run < limit && takenAsIs[from[run]]) ++run;
        if (run > 0) std::memcpy(buffer + record.rxCount, from, run);
        record.inboxAt = static_cast<std::uint16_t>(record.inboxAt + run);
        record.rxCount = static_cast<std::uint16_t>(record.rxCount + run);
        room -= static_cast<std::int32_t>(run);
        int c = ReadEscaped(record);
        if (c < 0) return ReportResult(record, static_cast<ResultCode>(c));
        if (!IsSubpacketEnd(c)) {
            if (room > 0) buffer[record.rxCount++] = static_cast<std::uint8_t>(c);
            --room;
            continue;
        }
        auto end = static_cast<std::uint8_t>(c);
        std::uint8_t check[4];
        int checkBytes = crc32 ? 4 : 2;
        for (int i = 0; i < checkBytes; ++i) {
            int b = ReadEscaped(record);
            if (b < 0) return ReportResult(record, static_cast<ResultCode>(b));
            check[i] = static_cast<std::uint8_t>(b);
        }
        bool good;
        if (crc32) {
            std::uint32_t crc = Crc32Step(Crc32Update(kCrc32Preset, buffer, record.rxCount), end);
            good = Crc32Update(crc, check, 4) == kCrc32Residue;
        } else {
            good = Crc16(check, 2, Crc16(&end, 1, Crc16(buffer, record.rxCount))) == 0;
        }
        if (!good) return ReportResult(record, PLCBADBLOCKCHECK);
        return c;
    }
    return PLCMAXLENGTHREACHED;
}

int ReadEscaped(ZmodemRecord &record) {
    bool escapeAll = record.escapeAll != 0;
    for (;;) {
        int c = NextByte(record, record.rxTimeout);
        if (c < 0 || !IsControl(c)) return c;
        if (c == ZDLE) break;
        if (IsFlowControl(c) || escapeAll) continue;
        return c;
    }
    int cancels = 0;
    for (;;) {
        int c = NextByte(record, record.rxTimeout);
        if (c < 0) return c;
        switch (c) {
        case ZDLE:
            if (++cancels == kCancelRun - 1) return PLCREMOTEABORT;
            continue;
        case ZCRCE:
        case ZCRCG:
        case ZCRCQ:
        case ZCRCW: return kSubpacketEnd | c;
        case ZRUB0: return 0x7F;
        case ZRUB1: return 0xFF;
        default: break;
        }
        if (IsFlowControl(c) || (escapeAll && IsControl(c))) continue;
        if ((c & kPrintableBits) == kEscapeFlip) return c ^ kEscapeFlip;
        ShowMessage(record, "Bad Escape Seq");
        return PLCZMBADESCAPE;
    }
}

int ReadSevenBit(ZmodemRecord &record) {
    for (;;) {
        int c = NextByte(record, record.rxTimeout);
        if (c < 0) return c;
        c &= 0x7F;
        if (c == kXon || c == kXoff) continue;
        if (record.escapeAll != 0 && IsControl(c)) continue;
        return c;
    }
}

int ReadHexByte(ZmodemRecord &record) {
    int value = 0;
    for (int digit = 0; digit < 2; ++digit) {
        int c = ReadSevenBit(record);
        if (c < 0) return c;
        if (c >= '0' && c <= '9')
            c -= '0';
        else if (c >= 'a' && c <= 'f')
            c -= 'a' - 10;
        else
            return PLCZMBADHEXDIGIT;
        value = value * 16 + c;
    }
    return value;
}

}  // namespace pelion
