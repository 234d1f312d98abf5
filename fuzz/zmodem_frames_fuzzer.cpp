// Fuzzes the ZMODEM frame layer with bytes from the line: the search for a
// header and the readers of the three header kinds, unescaping, the hex
// digits of hex headers and the data subpacket reader; and checks that
// what the sending routines build reads back as it was sent.
//
// The routines run on a record whose port is a loop-back line (COM1 =
// loop): the input goes out on it and comes back as the bytes received,
// the first of them straight into the record's inbox, where the readers
// look before they ask the driver.  Time-outs run on the virtual clock and
// are one tick, so a reader that waits for more than the input costs
// nothing.
//
// Input: byte 0 chooses the routine (bits 0-2) and escapeAll (bit 3); byte
// 1 the largest subpacket the reader takes (1 to 1024); byte 2 how many
// bytes go straight into the inbox; the rest is the line, or for the round
// trip: the kind and flags of what is sent, then its data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "pelion/platform/clock.h"
#include "pelion/platform/comm.h"
#include "pelion/platform/messages.h"
#include "support/fuzz_input.h"
#include "support/require.h"
#include "support/result_codes.h"
#include "transfer/zmodem_frames.h"

namespace {

using pelion::fuzz::FuzzInput;
using pelion::fuzz::IsResultCode;
using pelion::fuzz::Require;
using namespace pelion;

constexpr std::uint16_t kQueueSize = 16384;
constexpr std::size_t kLongestLine = 12000;

enum Routine : std::uint8_t { kFrames, kEscaped, kSevenBit, kHexByte, kRoundTrip, kRoutines };

// What the status window would be told; the message must be a text.
int CheckMessages(ZmodemRecord &record, int event) {
    if (event == kStatusMessage) Require(record.lastMessage != nullptr && std::strlen(record.lastMessage) < 64, "a message is a short text");
    return 0;
}

// A record on the loop-back line, on the virtual clock, for one input.
class Line {
public:
    Line() {
        static const bool prepared = (setenv("PELION_COM1", "loop", 1), true);
        (void)prepared;
        platform::SetTestClock(true, 100000);
        int id = OpenComm("COM1", kQueueSize, kQueueSize);
        Require(id >= 0, "the loop-back line opens");
        port_.commId = static_cast<std::int16_t>(id);
        record_ = std::make_unique<ZmodemRecord>();
        record_->port = &port_;
        record_->fileHandle = HFILE_ERROR;
        record_->rxTimeout = 1;
        record_->statusHook = CheckMessages;
    }
    ~Line() {
        CloseComm(port_.commId);
        platform::SetTestClock(false);
    }
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;

    ZmodemRecord &record() { return *record_; }

    // Bytes that arrive: the first inboxed of them already in the inbox,
    // the others in the driver's receive queue.
    void arrive(std::span<const std::uint8_t> bytes, std::size_t inboxed) {
        inboxed = std::min(inboxed, bytes.size());
        std::memcpy(record_->inbox, bytes.data(), inboxed);
        record_->inboxAt = 0;
        record_->inboxEnd = static_cast<std::uint16_t>(inboxed);
        send(bytes.subspan(inboxed));
    }

    // Puts bytes on the line and waits until they have come back.
    void send(std::span<const std::uint8_t> bytes) {
        if (!bytes.empty())
            Require(WriteComm(port_.commId, bytes.data(), static_cast<int>(bytes.size())) ==
                        static_cast<int>(bytes.size()),
                    "the line takes the input");
        settle();
    }

    // The virtual clock moves only once the plug has nothing left to move.
    static void settle() {
        std::uint32_t start = GetTickCount();
        while (GetTickCount() - start < 2) platform::IdleWait();
    }

private:
    PortRecord port_{};
    std::unique_ptr<ZmodemRecord> record_;
};

bool CarriesData(int type) { return type == ZSINIT || type == ZFILE || type == ZDATA || type == ZCOMMAND; }

// Checks a header reader's outcome: a frame type and what goes with it, or
// a result code.
void CheckHeader(const ZmodemRecord &record, int type) {
    Require(type <= 0xFF && (type >= 0 || IsResultCode(type)), "a header is a frame type or a result code");
    Require(record.headerPosition == PositionOf(record.rxHeader), "the position is the header's data bytes");
    if (type < 0) return;
    Require(type == record.rxType, "the type read is the header's type");
    Require(record.frameKind == ZBIN || record.frameKind == ZHEX || record.frameKind == ZBIN32,
            "a header read has a kind");
    Require(((record.state & kZmodemFrameCrc32) != 0) == (record.frameKind == ZBIN32),
            "the CRC kind follows the header kind");
}

// Reads a subpacket into a buffer of exactly maximum bytes; the end or a
// result code.
int ReadSubpacket(ZmodemRecord &record, std::uint16_t maximum, std::vector<std::uint8_t> *data = nullptr) {
    std::vector<std::uint8_t> buffer(maximum);
    int end = ReceiveDataSubpacket(record, buffer.data(), maximum);
    Require(IsSubpacketEnd(end) || IsResultCode(end), "a subpacket ends with its end or a result code");
    Require(record.rxCount <= maximum, "a subpacket keeps within its maximum");
    if (data != nullptr) data->assign(buffer.begin(), buffer.begin() + record.rxCount);
    return end;
}

// Reads what came as a receiver does: header after header, each with the
// subpackets of its data, until the line has nothing more.
void ReadFrames(ZmodemRecord &record, std::uint16_t maximum, std::size_t bytes) {
    for (std::size_t frames = 0; frames <= bytes; ++frames) {
        int type = ReceiveHeader(record);
        CheckHeader(record, type);
        if (type == PLCTIMEDOUT) return;
        if (!CarriesData(type)) continue;
        for (int end = 0; end != GOTCRCE && end != GOTCRCW;) {
            end = ReadSubpacket(record, maximum);
            if (end == PLCTIMEDOUT) return;
            if (end < 0) break;
        }
    }
}

// Calls a reader until the line has nothing more; what it reads must be a
// value it can give (valid) or a result code.
void ReadAll(ZmodemRecord &record, int (*reader)(ZmodemRecord &), bool (*valid)(int), std::size_t bytes) {
    for (std::size_t reads = 0; reads <= bytes; ++reads) {
        int value = reader(record);
        if (value == PLCTIMEDOUT) return;
        Require(valid(value) || (value < 0 && IsResultCode(value)), "a reader gives a value of its range or a result code");
    }
}

bool IsByteOrEnd(int value) { return (value >= 0 && value <= 0xFF) || IsSubpacketEnd(value); }
bool IsSevenBit(int value) { return value >= 0 && value <= 0x7F; }
bool IsByte(int value) { return value >= 0 && value <= 0xFF; }

// Sends a header and a data subpacket and reads them back.  kind byte:
// bits 0-1 the header (hex, binary with CRC-16, binary with CRC-32), bits
// 2-3 the subpacket end; then the header's type and four bytes, then the
// data.  A binary CRC-16 header carries its type unescaped, so a type the
// escaping would not leave alone goes in a hex header instead.
void RoundTrip(Line &line, FuzzInput &input) {
    ZmodemRecord &record = line.record();
    const std::uint8_t kind = input.byte();
    const std::uint8_t type = input.byte();
    std::span<const std::uint8_t> header = input.take(4);
    std::memcpy(record.txHeader, header.data(), header.size());
    std::span<const std::uint8_t> data = input.take(kZmodemDataSize);
    static constexpr std::uint8_t kEnds[] = {ZCRCE, ZCRCG, ZCRCQ, ZCRCW};
    const std::uint8_t end = kEnds[(kind >> 2) & 3];

    int headerKind = kind & 3;
    if (headerKind == 1 && MustEscape(type, record.lastSent, record.escapeAll != 0)) headerKind = 0;
    ResultCode sent;
    switch (headerKind) {
    case 0: sent = SendHexHeader(record, type); break;
    case 1: record.options = 0; sent = SendBinaryHeader(record, type); break;
    default: record.options = kZmodemUseCrc32; sent = SendBinaryHeader(record, type); break;
    }
    Require(sent == PLCSUCCESSFUL, "a header goes out");
    Require(SendDataSubpacket(record, data.data(), static_cast<std::uint16_t>(data.size()), end) == PLCSUCCESSFUL,
            "a subpacket goes out");
    // A subpacket the frame goes on after may wait in the stage for the
    // next one: everything is handed over before it is read back.
    Require(FlushStaged(record) == PLCSUCCESSFUL && WaitSent(record) == PLCSUCCESSFUL, "the stage goes out");
    line.settle();

    int read = ReceiveHeader(record);
    CheckHeader(record, read);
    Require(read == type && std::memcmp(record.rxHeader, record.txHeader, 4) == 0, "a header reads back as sent");
    std::vector<std::uint8_t> back;
    Require(ReadSubpacket(record, kZmodemDataSize, &back) == (kSubpacketEnd | end), "a subpacket ends as sent");
    Require(std::equal(back.begin(), back.end(), data.begin(), data.end()), "a subpacket's data read back as sent");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzInput input(data, size);
    const std::uint8_t choice = input.byte();
    const auto maximum = static_cast<std::uint16_t>(1 + input.byte() * 4);
    const std::size_t inboxed = input.byte();
    if (input.rest().size() > kLongestLine) return 0;

    Line line;
    ZmodemRecord &record = line.record();
    record.escapeAll = (choice >> 3) & 1;
    const std::size_t bytes = input.rest().size();
    switch ((choice & 7) % kRoutines) {
    case kFrames:
        line.arrive(input.rest(), inboxed);
        ReadFrames(record, maximum, bytes);
        break;
    case kEscaped:
        line.arrive(input.rest(), inboxed);
        ReadAll(record, ReadEscaped, IsByteOrEnd, bytes);
        break;
    case kSevenBit:
        line.arrive(input.rest(), inboxed);
        ReadAll(record, ReadSevenBit, IsSevenBit, bytes);
        break;
    case kHexByte:
        line.arrive(input.rest(), inboxed);
        ReadAll(record, ReadHexByte, IsByte, bytes);
        break;
    default:
        RoundTrip(line, input);
        break;
    }
    return 0;
}
