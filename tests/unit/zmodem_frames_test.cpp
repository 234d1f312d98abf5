// The ZMODEM frame layer on a loop-back line: what each sending routine
// puts on the line, byte for byte, and what the readers make of what
// arrives.  The platform's virtual clock runs, so time-outs pass at once.
#include "transfer/zmodem_frames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "comm/port_table.h"
#include "pelion/platform/clock.h"
#include "pelion/platform/comm.h"
#include "pelion/platform/messages.h"
#include "transfer/zmodem_crc32.h"
#include "util/checksum.h"

namespace pelion {
namespace {

using namespace std::string_literals;

// The messages a transfer's status window would show, in order.
std::vector<std::string> shownMessages;

int RecordMessages(ZmodemRecord &record, int event) {
    if (event == kStatusMessage && record.lastMessage != nullptr) shownMessages.push_back(record.lastMessage);
    return 1;
}

std::string AllByteValues() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
}

class ZmodemFramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetTestClock(true, 100000);
        setenv("PELION_COM1", "loop", 1);
        Open(8192, 8192);
    }

    void TearDown() override {
        CloseComm(port_.commId);
        platform::SetTestClock(false);
    }

    // A fresh port and record with these queue sizes.
    void Open(std::uint16_t rxSize, std::uint16_t txSize) {
        if (port_.commId >= 0) CloseComm(port_.commId);
        int id = OpenComm("COM1", rxSize, txSize);
        ASSERT_GE(id, 0);
        port_.commId = static_cast<std::int16_t>(id);
        record_ = std::make_unique<ZmodemRecord>();
        record_->port = &port_;
        record_->rxTimeout = 18;
        record_->fileHandle = HFILE_ERROR;
        record_->statusHook = RecordMessages;
        shownMessages.clear();
    }

    int Id() const { return port_.commId; }
    ZmodemRecord &R() { return *record_; }
    std::string Message() const { return record_->lastMessage ? record_->lastMessage : ""; }

    // What the routines sent, once it has come back through the plug, and
    // what a reader took from the line but left unread.
    std::string Sent() {
        Quiesce();
        std::string bytes(reinterpret_cast<const char *>(R().inbox) + R().inboxAt, R().inboxEnd - R().inboxAt);
        R().inboxAt = R().inboxEnd = 0;
        char byte;
        while (ReadComm(Id(), &byte, 1) == 1) bytes += byte;
        return bytes;
    }

    void Arrive(const std::string &bytes) {
        ASSERT_EQ(WriteComm(Id(), bytes.data(), static_cast<int>(bytes.size())),
                  static_cast<int>(bytes.size()));
        Quiesce();
    }

    // The virtual clock moves only once the plug has nothing left to move.
    static void Quiesce() {
        std::uint32_t start = GetTickCount();
        while (GetTickCount() - start < 2) platform::IdleWait();
    }

    void SetHeader(std::initializer_list<std::uint8_t> bytes) {
        std::size_t i = 0;
        for (std::uint8_t b : bytes) R().txHeader[i++] = b;
    }

    // Reads one subpacket of what arrived; the kind letter of the header
    // before it chooses the CRC.
    int ReadBack(std::string &data, bool crc32, std::uint16_t maximum = 1024) {
        R().frameKind = crc32 ? ZBIN32 : ZBIN;
        std::vector<std::uint8_t> buffer(maximum + 1);
        int end = ReceiveDataSubpacket(R(), buffer.data(), maximum);
        data.assign(reinterpret_cast<const char *>(buffer.data()), R().rxCount);
        return end;
    }

    PortRecord port_;
    std::unique_ptr<ZmodemRecord> record_;
};

TEST_F(ZmodemFramesTest, HexHeadersAreTheLinesPeersSend) {
    // The ZACK line's CRC, worked out from the CRC-16 of its five bytes.
    const std::uint8_t ack[] = {ZACK, 0, 0, 0, 0x27};
    char ackCrc[5];
    std::snprintf(ackCrc, sizeof ackCrc, "%04x", Crc16(ack, sizeof ack));
    struct Case {
        int type;
        std::uint8_t flags;
        std::string line;
    } cases[] = {
        // A sender's first words and the usual receiver's greeting.
        {ZRQINIT, 0x00, "**\x18" "B00000000000000\r\x8a\x11"},
        {ZRINIT, 0x23, "**\x18" "B0100000023be50\r\x8a\x11"},
        // No XON after these: the far end may be gone.
        {ZFIN, 0x00, "**\x18" "B0800000000022d\r\x8a"},
        {ZACK, 0x27, "**\x18" "B0300000027"s + ackCrc + "\r\x8a"},
    };
    for (const Case &c : cases) {
        SetHeader({0, 0, 0, c.flags});
        EXPECT_EQ(SendHexHeader(R(), c.type), 0);
        EXPECT_EQ(Sent(), c.line) << c.type;
    }
}

TEST_F(ZmodemFramesTest, BinaryHeadersEscapeAllButTheCrc16Type) {
    SetHeader({0x18, 0x40, 0x0D, 0x91});
    // CRC-16: the type goes out raw; ZDLE, CR after '@' and XON with its
    // high bit are escaped.
    EXPECT_EQ(SendBinaryHeader(R(), ZCAN), 0);
    EXPECT_EQ(Sent(), "*\x18" "A\x10\x18X@\x18M\x18\xD1" "bW"s);
    EXPECT_EQ(R().state & kZmodemFrameCrc32, 0);
    // CRC-32, least significant byte first: the standard CRC of the five bytes.
    R().options = kZmodemUseCrc32;
    EXPECT_EQ(SendBinaryHeader(R(), ZCAN), 0);
    EXPECT_EQ(Sent(), "*\x18" "C\x18P\x18X@\x18M\x18\xD1\xB0\x4F\x53\x71"s);
    EXPECT_NE(R().state & kZmodemFrameCrc32, 0);
}

TEST_F(ZmodemFramesTest, ReadsBackEveryKindOfHeader) {
    struct Case {
        const char *name;
        std::uint8_t options;
        bool hex;
        std::int16_t kind;
    } cases[] = {
        {"hex", 0, true, ZHEX}, {"binary CRC-16", 0, false, ZBIN}, {"binary CRC-32", kZmodemUseCrc32, false, ZBIN32}};
    for (const Case &c : cases) {
        R().options = c.options;
        // A position whose bytes all need escaping.
        SetHeader({0x18, 0x11, 0x93, 0x90});
        if (c.hex)
            SendHexHeader(R(), ZRPOS);
        else
            SendBinaryHeader(R(), ZRPOS);
        R().state = c.kind == ZBIN32 ? 0 : kZmodemFrameCrc32;  // the reader sets it
        Quiesce();
        EXPECT_EQ(ReceiveHeader(R()), ZRPOS) << c.name;
        EXPECT_EQ(R().rxType, ZRPOS) << c.name;
        EXPECT_EQ(R().frameKind, c.kind) << c.name;
        EXPECT_EQ(static_cast<std::uint32_t>(R().headerPosition), 0x90931118u) << c.name;
        EXPECT_EQ((R().state & kZmodemFrameCrc32) != 0, c.kind == ZBIN32) << c.name;
        Sent();  // what the hex reader left: its XON
    }
}

TEST_F(ZmodemFramesTest, StoresAndReadsPositionsLeastSignificantByteFirst) {
    for (std::int32_t position : {0, 1, 0x12345678, -1, 2000000000}) {
        StorePosition(R(), position);
        EXPECT_EQ(PositionOf(R().txHeader), position);
    }
    StorePosition(R(), 0x01020304);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(R().txHeader), 4), "\x04\x03\x02\x01");
}

// The escaping rule restated: which bytes travel as ZDLE and the byte
// xor 0x40.
bool EscapedByRule(std::uint8_t b, std::uint8_t before, bool escapeAll) {
    if ((b & 0x60) != 0) return false;
    if (b == 0x10 || b == 0x11 || b == 0x13 || b == 0x18 || b == 0x90 || b == 0x91 || b == 0x93)
        return true;
    if (b == 0x0D || b == 0x8D) return escapeAll || (before & 0x7F) == 0x40;
    return escapeAll;
}

TEST_F(ZmodemFramesTest, EscapesEveryByteValueAsTheRuleSaysAndReadsItBack) {
    // Every value, then CR after each kind of byte that matters, also where
    // the byte before it ends a run of 16 that the escaping copies whole
    // (it holds nothing to escape).
    std::string data = AllByteValues() + "@\r" + "\xC0\r" + "A\r" + "@\x8D";
    for (char at : {'@', '\xC0'}) {
        for (char cr : {'\r', '\x8D'}) {
            data.resize((data.size() + 15) / 16 * 16, 'x');
            data += std::string(15, 'x') + at + cr;
        }
    }
    for (bool crc32 : {false, true}) {
        for (bool escapeAll : {false, true}) {
            SCOPED_TRACE(std::string(crc32 ? "CRC-32" : "CRC-16") + (escapeAll ? ", escape all" : ""));
            R().state = crc32 ? kZmodemFrameCrc32 : 0;
            R().escapeAll = escapeAll;
            R().lastSent = 0;
            EXPECT_EQ(SendDataSubpacket(R(), reinterpret_cast<const std::uint8_t *>(data.data()),
                                        static_cast<std::uint16_t>(data.size()), ZCRCW),
                      0);
            std::string line = Sent();

            std::string expected;
            std::uint8_t before = 0;
            for (char ch : data) {
                auto b = static_cast<std::uint8_t>(ch);
                if (EscapedByRule(b, before, escapeAll)) {
                    expected += '\x18';
                    b ^= 0x40;
                }
                expected += static_cast<char>(b);
                before = b;
            }
            expected += "\x18k";
            ASSERT_GT(line.size(), expected.size());
            EXPECT_EQ(line.substr(0, expected.size()), expected);
            EXPECT_EQ(line.back(), '\x11');  // XON after a ZCRCW subpacket

            Arrive(line);
            std::string back;
            EXPECT_EQ(ReadBack(back, crc32), GOTCRCW);
            EXPECT_EQ(back, data);
            EXPECT_EQ(Sent(), "\x11");  // the XON is no part of the subpacket
        }
    }
}

TEST_F(ZmodemFramesTest, MustEscapeKeepsPrintablesAnd7FAndFFRaw) {
    for (int b = 0; b < 256; ++b)
        for (int before : {0x00, 0x40, 0xC0, 0x41})
            for (bool all : {false, true})
                EXPECT_EQ(MustEscape(static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(before), all),
                          EscapedByRule(static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(before), all))
                    << b << " after " << before;
}

TEST_F(ZmodemFramesTest, SubpacketsHaveEveryEndAndTheRightCrc) {
    const std::string data = "hello";
    for (std::uint8_t end : {ZCRCE, ZCRCG, ZCRCQ, ZCRCW}) {
        for (bool crc32 : {false, true}) {
            R().state = crc32 ? kZmodemFrameCrc32 : 0;
            SendDataSubpacket(R(), reinterpret_cast<const std::uint8_t *>(data.data()), 5, end);
            std::string line = Sent();
            std::string covered = data + static_cast<char>(end);
            std::string crc;
            if (crc32) {
                std::uint32_t c = Crc32(covered.data(), covered.size());
                for (int i = 0; i < 4; ++i) crc += static_cast<char>(c >> (8 * i));
            } else {
                std::uint16_t c = Crc16(covered.data(), covered.size());
                crc = {static_cast<char>(c >> 8), static_cast<char>(c)};
            }
            std::string expected = data + '\x18' + static_cast<char>(end);
            for (char b : crc) {
                if (MustEscape(static_cast<std::uint8_t>(b), 0, false)) expected += '\x18', b ^= 0x40;
                expected += b;
            }
            if (end == ZCRCW) expected += '\x11';
            EXPECT_EQ(line, expected) << end << (crc32 ? " CRC-32" : " CRC-16");
        }
    }
}

// Within a stream (the ZDATA header, ZCRCG and ZCRCE subpackets) a send
// waits only until what was queued before it has left, unless the receiver
// has asked to go back; one that an answer follows waits until the queue
// is empty.  The transmitter is held, so a send that waits times out.
TEST_F(ZmodemFramesTest, OnlyWhatAnAnswerFollowsWaitsForTheQueueToEmpty) {
    enum Kind { kHex, kBinary, kData };
    struct Send {
        Kind kind;
        int what;  // the header type or the subpacket end
        ResultCode expected;
    };
    struct Case {
        const char *name;
        bool wentBack;  // the receiver has asked to go back
        std::vector<Send> sends;
    } cases[] = {
        {"ZDATA, then a subpacket", false, {{kBinary, ZDATA, PLCSUCCESSFUL}, {kData, ZCRCG, PLCTIMEDOUT}}},
        {"two ZCRCG", false, {{kData, ZCRCG, PLCSUCCESSFUL}, {kData, ZCRCG, PLCTIMEDOUT}}},
        {"ZCRCE", false, {{kData, ZCRCE, PLCSUCCESSFUL}}},
        {"ZCRCG after going back", true, {{kData, ZCRCG, PLCTIMEDOUT}}},
        {"ZDATA after going back", true, {{kBinary, ZDATA, PLCTIMEDOUT}}},
        {"ZCRCQ", false, {{kData, ZCRCQ, PLCTIMEDOUT}}},
        {"ZCRCW", false, {{kData, ZCRCW, PLCTIMEDOUT}}},
        {"ZEOF", false, {{kBinary, ZEOF, PLCTIMEDOUT}}},
        {"hex ZRINIT", false, {{kHex, ZRINIT, PLCTIMEDOUT}}},
    };
    const std::string data(100, 'z');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Open(8192, 8192);
        R().streamCarefully = c.wentBack;
        ASSERT_EQ(EscapeCommFunction(Id(), SETXOFF), 0);
        for (const Send &send : c.sends) {
            ResultCode result = PLCSUCCESSFUL;
            if (send.kind == kHex)
                result = SendHexHeader(R(), send.what);
            else if (send.kind == kBinary)
                result = SendBinaryHeader(R(), send.what);
            else
                result = SendDataSubpacket(R(), reinterpret_cast<const std::uint8_t *>(data.data()), 100,
                                           static_cast<std::uint8_t>(send.what));
            EXPECT_EQ(result, send.expected) << send.what;
        }
    }
}

// The fault the issue names: a transmit queue smaller than a subpacket.
TEST_F(ZmodemFramesTest, WaitsForRoomInASmallTransmitQueue) {
    Open(8192, 16);
    R().options = kZmodemUseCrc32;
    const std::string data = AllByteValues() + AllByteValues() + AllByteValues() + AllByteValues();
    StorePosition(R(), 1024);
    EXPECT_EQ(SendBinaryHeader(R(), ZDATA), 0);
    EXPECT_EQ(SendDataSubpacket(R(), reinterpret_cast<const std::uint8_t *>(data.data()), 1024, ZCRCE), 0);
    Quiesce();
    EXPECT_EQ(ReceiveHeader(R()), ZDATA);
    EXPECT_EQ(R().headerPosition, 1024);
    std::string back;
    EXPECT_EQ(ReadBack(back, true), GOTCRCE);
    EXPECT_EQ(back, data);
}

TEST_F(ZmodemFramesTest, ACarrierLossEndsAWaitForTheTransmitter) {
    Open(8192, 16);
    R().options = kZmodemWatchCarrier;
    // The transmitter held: neither room nor an empty queue will come.
    ASSERT_EQ(EscapeCommFunction(Id(), SETXOFF), 0);
    ASSERT_EQ(EscapeCommFunction(Id(), CLRDTR), 0);
    const std::string data(512, 'z');
    EXPECT_EQ(SendDataSubpacket(R(), reinterpret_cast<const std::uint8_t *>(data.data()), 512, ZCRCG),
              PLCNOCARRIER);
    EXPECT_EQ(SendRawByte(R(), 'x'), PLCNOCARRIER);
    EXPECT_EQ(WaitSent(R()), PLCNOCARRIER);
    EXPECT_EQ(Message(), "No Carrier");
}

TEST_F(ZmodemFramesTest, ATransmitterHeldForGoodTimesOut) {
    Open(8192, 16);
    ASSERT_EQ(EscapeCommFunction(Id(), SETXOFF), 0);
    const std::string data(512, 'z');
    std::uint32_t start = GetTickCount();
    EXPECT_EQ(SendDataSubpacket(R(), reinterpret_cast<const std::uint8_t *>(data.data()), 512, ZCRCG),
              PLCTIMEDOUT);
    EXPECT_GE(GetTickCount() - start, 18u * 55);
    EXPECT_EQ(WaitSent(R()), PLCTIMEDOUT);
    EXPECT_EQ(shownMessages, std::vector<std::string>(2, "Timed Out"));
    // Released, the queue drains and the wait ends.
    ASSERT_EQ(EscapeCommFunction(Id(), SETXON), 0);
    EXPECT_EQ(WaitSent(R()), PLCSUCCESSFUL);
}

TEST_F(ZmodemFramesTest, ReadEscapedUndoesEachEscape) {
    struct Case {
        std::string in;
        bool escapeAll;
        int value;
    } cases[] = {
        {"A", false, 'A'},
        {"\x01", false, 0x01},            // a raw control character stands
        {"\x01" "A", true, 'A'},          // ... unless everything travels escaped
        {"\x11\x13\x91\x93" "B", false, 'B'},  // flow control is skipped
        {"\x18X", false, 0x18},
        {"\x18\xD1", false, 0x91},
        {"\x18l", false, 0x7F},
        {"\x18m", false, 0xFF},
        {"\x18h", false, GOTCRCE},
        {"\x18i", false, GOTCRCG},
        {"\x18j", false, GOTCRCQ},
        {"\x18k", false, GOTCRCW},
        {"\x18\x11X", false, 0x18},       // the escape survives XON between
        {"\x18\x01X", true, 0x18},
        {"\x18\x18\x18X", false, 0x18},   // fewer than four CAN after the ZDLE
        {"\x18\x18\x18\x18\x18", false, PLCREMOTEABORT},
        {"\x18\x01", false, PLCZMBADESCAPE},
        {"\x18" "a", false, PLCZMBADESCAPE},
        {"", false, PLCTIMEDOUT},
    };
    for (const Case &c : cases) {
        Sent();
        R().escapeAll = c.escapeAll;
        Arrive(c.in);
        EXPECT_EQ(ReadEscaped(R()), c.value) << testing::PrintToString(c.in);
    }
    EXPECT_EQ(shownMessages, std::vector<std::string>(2, "Bad Escape Seq"));
}

TEST_F(ZmodemFramesTest, ReadsHexDigitsInLowerCaseOnly) {
    struct Case {
        std::string in;
        int value;
    } cases[] = {
        {"00", 0x00}, {"9f", 0x9F}, {"a0", 0xA0}, {"\x11" "f\x13" "f", 0xFF}, {"\xE1\xB2", 0xA2},
        {"A0", PLCZMBADHEXDIGIT}, {"0g", PLCZMBADHEXDIGIT}, {"1", PLCTIMEDOUT},
    };
    for (const Case &c : cases) {
        Sent();
        Arrive(c.in);
        EXPECT_EQ(ReadHexByte(R()), c.value) << testing::PrintToString(c.in);
    }
}

TEST_F(ZmodemFramesTest, RefusesAHexHeaderInUpperCase) {
    Arrive("**\x18" "B0100000023BE50\r\x8a");
    EXPECT_EQ(ReceiveHeader(R()), PLCZMBADHEXDIGIT);
    EXPECT_EQ(Message(), "Bad Hex Digit");
}

TEST_F(ZmodemFramesTest, FindsAHeaderBehindGarbageUpToTheAllowance) {
    const std::string header = "**\x18" "B0100000023be50\r\x8a\x11";
    Arrive(std::string(3399, 'g') + header);
    EXPECT_EQ(ReceiveHeader(R()), ZRINIT);
    EXPECT_EQ(R().rxHeader[ZF0], 0x23);
    Sent();
    Arrive(std::string(3400, 'g') + header);
    EXPECT_EQ(ReceiveHeader(R()), PLCZMGARBLEDPACKET);
    EXPECT_EQ(Message(), "Packet Garbled");
}

TEST_F(ZmodemFramesTest, CancelsOnFiveCanInARow) {
    struct Case {
        std::string in;
        int result;
    } cases[] = {
        {"\x18\x18\x18\x18\x18", PLCREMOTEABORT},
        {"*\x18\x18\x18\x18\x18", PLCREMOTEABORT},  // four more after ZPAD ZDLE
        {"\x18\x18\x18\x18" "x\x18\x18\x18\x18" "**\x18" "B0100000023be50\r\x8a", ZRINIT},
    };
    for (const Case &c : cases) {
        Sent();
        Arrive(c.in);
        EXPECT_EQ(ReceiveHeader(R()), c.result) << testing::PrintToString(c.in);
    }
}

TEST_F(ZmodemFramesTest, ReportsABadHeaderCrcAndAnEmptyLine) {
    Arrive("**\x18" "B0100000023be51\r\x8a");
    EXPECT_EQ(ReceiveHeader(R()), PLCBADBLOCKCHECK);
    EXPECT_EQ(Message(), "CRC Error");
    Sent();
    std::uint32_t start = GetTickCount();
    EXPECT_EQ(ReceiveHeader(R()), PLCTIMEDOUT);
    EXPECT_GE(GetTickCount() - start, 18u * 55);
    EXPECT_EQ(Message(), "Timed Out");
    // A quiet result is returned but not shown.
    R().lastMessage = nullptr;
    R().quietResult = PLCTIMEDOUT;
    EXPECT_EQ(ReceiveHeader(R()), PLCTIMEDOUT);
    EXPECT_EQ(Message(), "");
}

TEST_F(ZmodemFramesTest, TakesASubpacketOfExactlyTheMaximum) {
    R().state = kZmodemFrameCrc32;
    const std::string data(32, 'a');
    SendDataSubpacket(R(), reinterpret_cast<const std::uint8_t *>(data.data()), 32, ZCRCE);
    std::string line = Sent();
    std::string back;
    Arrive(line);
    EXPECT_EQ(ReadBack(back, true, 32), GOTCRCE);
    EXPECT_EQ(back, data);
    Arrive(line);
    EXPECT_EQ(ReadBack(back, true, 31), PLCMAXLENGTHREACHED);
}

TEST_F(ZmodemFramesTest, RefusesASubpacketWithADamagedByteOrTheWrongCrcKind) {
    const std::string data = "0123456789";
    R().state = kZmodemFrameCrc32;
    SendDataSubpacket(R(), reinterpret_cast<const std::uint8_t *>(data.data()), 10, ZCRCG);
    std::string line = Sent();
    std::string back;
    Arrive(line);
    EXPECT_EQ(ReadBack(back, false), PLCBADBLOCKCHECK);  // a CRC-32 read as CRC-16
    Sent();
    line[3] = 'X';
    Arrive(line);
    EXPECT_EQ(ReadBack(back, true), PLCBADBLOCKCHECK);
    EXPECT_EQ(shownMessages, std::vector<std::string>(2, "CRC Error"));
}

TEST_F(ZmodemFramesTest, TellsABadHeaderCrcBeforeTheResult) {
    Arrive("*\x18" "C\x01\x00\x00\x00\x23" "abcd"s);
    EXPECT_EQ(ReceiveHeader(R()), PLCBADBLOCKCHECK);
    EXPECT_EQ(shownMessages, (std::vector<std::string>{"BAD CRC", "CRC Error"}));
}

TEST_F(ZmodemFramesTest, ReadByteTicksTakesAWaitingByteAndTimesOutOtherwise) {
    Arrive("q");
    EXPECT_EQ(ReadByteTicks(R(), 0), 'q');
    EXPECT_EQ(ReadByteTicks(R(), 0), PLCTIMEDOUT);
    std::uint32_t start = GetTickCount();
    EXPECT_EQ(ReadByteTicks(R(), 3), PLCTIMEDOUT);
    std::uint32_t waited = GetTickCount() - start;
    EXPECT_GE(waited, 3u * 55);
    EXPECT_LT(waited, 4u * 55);
    // With carrier watch on, carrier off ends the wait at once.
    R().options = kZmodemWatchCarrier;
    ASSERT_EQ(EscapeCommFunction(Id(), CLRDTR), 0);
    EXPECT_EQ(ReadByteTicks(R(), 100), PLCNOCARRIER);
}

}  // namespace
}  // namespace pelion
