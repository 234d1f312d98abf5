// Line settings (speed, parity, data bits, stop bits) and flow control.
#include <cstring>
#include <string>
#include <vector>

#include "support/loop_port.h"

namespace pelion::testing {
namespace {

// Checks the settings functions against the port's DCB from both sides: a setter's result is read
// in the raw block, and a block planted with SetDcb is read through a getter. Refused values are
// checked by comparing the block before and after. The rows of a table share one open port, so a
// row starts from whatever the previous one left unless the test puts a block back.
class LineSettingsTest : public LoopPortTest {
protected:
    // Compares raw bytes, so a change to a field or flag that the test never names still shows.
    static bool Same(const DCB &a, const DCB &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

    std::int32_t Set(const char *function, std::int32_t value) {
        return Int(function, {Arg::integer(kPort), Arg::integer(value)});
    }
    std::int32_t Get(const char *function, int port = kPort) {
        return Int(function, {Arg::integer(port)});
    }
    std::int32_t Switch(const char *function, bool on) {
        return Int(function, {Arg::integer(kPort), Arg::logical(on)});
    }
};

TEST_F(LineSettingsTest, RatesAbove9600AreWrittenAsRateCodes) {
    struct Case {
        std::int32_t rate;
        std::uint16_t field;
    } cases[] = {
        {110, 110},           {2400, 2400},           {9600, 9600},
        {14400, CBR_14400},   {19200, CBR_19200},     {38400, CBR_38400},
        {56000, CBR_56000},   {128000, CBR_128000},   {256000, CBR_256000},
        // 57600 fits the field as itself; the rates of today's devices
        // have codes of their own.
        {57600, 57600},       {115200, CBR_115200},   {230400, CBR_230400},
        {460800, CBR_460800}, {921600, CBR_921600},
    };
    // The field has 16 bits, so 115200 cannot be stored as a number, while 57600 can. Each rate is
    // checked as stored and then as read back, since a wrong code could otherwise be hidden by a
    // getter with the same mistake.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(Set("PLSETBAUD", c.rate), 0);
        EXPECT_EQ(std::uint16_t{Dcb().BaudRate}, c.field);
        EXPECT_EQ(Get("PLGETBAUD"), c.rate);
    }
}

TEST_F(LineSettingsTest, EveryRateCodeReadsAsItsRate) {
    struct Case {
        std::uint16_t field;
        std::int32_t rate;
    } cases[] = {
        {CBR_110, 110},       {CBR_300, 300},       {CBR_600, 600},         {CBR_1200, 1200},
        {CBR_2400, 2400},     {CBR_4800, 4800},     {CBR_9600, 9600},       {CBR_14400, 14400},
        {CBR_19200, 19200},   {CBR_38400, 38400},   {CBR_56000, 56000},     {CBR_128000, 128000},
        {CBR_256000, 256000}, {CBR_115200, 115200}, {CBR_230400, 230400},   {CBR_460800, 460800},
        {CBR_921600, 921600}, {57600, 57600},       {300, 300},             {0x8000, 0x8000},
    };
    // Fields are planted directly because the setter does not produce them all: it stores 110 as
    // plain 110, yet CBR_110 must read as 110 too. The last row, 0x8000, must come back as 32768;
    // a sign-extended read would give -32768.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        DCB dcb = Dcb();
        dcb.BaudRate = c.field;
        SetDcb(dcb);
        EXPECT_EQ(Get("PLGETBAUD"), c.rate);
    }
}

TEST_F(LineSettingsTest, ParityAndStopBitCodesConvertBothWays) {
    struct Case {
        const char *setter;
        const char *getter;
        std::int32_t code;
        // A member pointer lets one loop check three different fields of the block.
        std::uint8_t DCB::*field;
        std::uint8_t value;
    } cases[] = {
        {"PLSPARITY", "PLGPARITY", 0, &DCB::Parity, NOPARITY},
        {"PLSPARITY", "PLGPARITY", 8, &DCB::Parity, ODDPARITY},
        {"PLSPARITY", "PLGPARITY", 24, &DCB::Parity, EVENPARITY},
        {"PLSPARITY", "PLGPARITY", 40, &DCB::Parity, MARKPARITY},
        {"PLSPARITY", "PLGPARITY", 56, &DCB::Parity, SPACEPARITY},
        {"PLSSTOPBIT", "PLGSTOPBIT", 1, &DCB::StopBits, ONESTOPBIT},
        {"PLSSTOPBIT", "PLGSTOPBIT", 2, &DCB::StopBits, TWOSTOPBITS},
        {"PLSSTOPBIT", "PLGSTOPBIT", 3, &DCB::StopBits, ONE5STOPBITS},
        {"PLSWORDLEN", "PLGWORDLEN", 5, &DCB::ByteSize, 5},
        {"PLSWORDLEN", "PLGWORDLEN", 0x107, &DCB::ByteSize, 7},
    };
    // The codes are not the driver's own values: stop-bit code 3 is stored as ONE5STOPBITS, which
    // is 1, while code 2 is stored as 2.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.setter) + " " + std::to_string(c.code));
        EXPECT_EQ(Set(c.setter, c.code), 0);
        DCB dcb = Dcb();
        EXPECT_EQ(dcb.*c.field, c.value);
        // Only the low byte of a code counts: 0x107 is stored as 7 and reads back as 7.
        EXPECT_EQ(Get(c.getter), c.code & 0xFF);
    }
}

TEST_F(LineSettingsTest, ValuesTheDriverRefusesChangeNothing) {
    struct Case {
        const char *setter;
        std::int32_t value;
    } cases[] = {
        {"PLSETBAUD", 31250}, {"PLSETBAUD", 0},   {"PLSETBAUD", 115201}, {"PLSETBAUD", 1843200},
        {"PLSETBAUD", 65535}, {"PLSPARITY", 2},   {"PLSPARITY", 1},
        {"PLSPARITY", -1},    {"PLSSTOPBIT", 0},  {"PLSSTOPBIT", 4},  {"PLSWORDLEN", 9},
        {"PLSWORDLEN", 4},
    };
    // Some refused values look plausible: 65535 fits the rate field, and parity 1 and 2 are the
    // driver's values for odd and even but not codes the setter takes.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.setter) + " " + std::to_string(c.value));
        DCB before = Dcb();
        EXPECT_EQ(Set(c.setter, c.value), -500);
        EXPECT_TRUE(Same(Dcb(), before));
    }
}

TEST_F(LineSettingsTest, UartSetsAllFourInOneWrite) {
    DCB before = Dcb();
    EXPECT_EQ(Int("PLSETUART", {Arg::integer(kPort), Arg::integer(19200), Arg::integer(24),
                                Arg::integer(7), Arg::integer(2)}),
              0);
    DCB after = Dcb();
    EXPECT_EQ(std::uint16_t{after.BaudRate}, CBR_19200);
    EXPECT_EQ(after.Parity, EVENPARITY);
    EXPECT_EQ(after.ByteSize, 7);
    EXPECT_EQ(after.StopBits, TWOSTOPBITS);
    // With the four old values put back, the blocks must match byte for byte, which proves that
    // the call touched nothing else.
    after.BaudRate = before.BaudRate;
    after.Parity = before.Parity;
    after.ByteSize = before.ByteSize;
    after.StopBits = before.StopBits;
    EXPECT_TRUE(Same(after, before));

    // One refused value refuses the whole block.
    before = Dcb();
    // Only the parity, 2, is bad here. Had the values been written one at a time, the rate would
    // already have moved from 19200 to 2400.
    EXPECT_EQ(Int("PLSETUART", {Arg::integer(kPort), Arg::integer(2400), Arg::integer(2),
                                Arg::integer(8), Arg::integer(1)}),
              -500);
    EXPECT_TRUE(Same(Dcb(), before));
}

TEST_F(LineSettingsTest, HandshakesSetBothFlagsOfTheirPair) {
    struct Case {
        const char *function;
        int mask;
    } cases[] = {{"PLSDTRDSRF", 4}, {"PLSRTSCTSF", 2}, {"PLSXONOFFF", 1}};
    int all = 0;
    // The expected status runs 4, 6, 7 as the handshakes go on, then 3, 1, 0 as they go off in the
    // same order.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_EQ(Switch(c.function, true), 0);
        all |= c.mask;
        // The handshakes switched on before stay on.
        EXPECT_EQ(Get("PLGFLOSTAT"), all);
    }
    DCB dcb = Dcb();
    EXPECT_TRUE(dcb.fOutxDsrFlow && dcb.fDtrflow && dcb.fOutxCtsFlow && dcb.fRtsflow && dcb.fOutX &&
                dcb.fInX);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_EQ(Switch(c.function, false), 0);
        all &= ~c.mask;
        EXPECT_EQ(Get("PLGFLOSTAT"), all);
    }
    dcb = Dcb();
    // A status of 0 would not prove this, since it needs just one flag of each pair to be clear;
    // the raw flags show that both were cleared.
    EXPECT_FALSE(dcb.fOutxDsrFlow || dcb.fDtrflow || dcb.fOutxCtsFlow || dcb.fRtsflow ||
                 dcb.fOutX || dcb.fInX);
}

TEST_F(LineSettingsTest, FlowStatusNeedsBothFlagsOfAPair) {
    DCB base = Dcb();
    // Bit-fields have no address and so no member pointers; small functions set them instead.
    void (*halves[])(DCB &) = {
        [](DCB &d) { d.fOutxDsrFlow = 1; }, [](DCB &d) { d.fDtrflow = 1; },
        [](DCB &d) { d.fOutxCtsFlow = 1; }, [](DCB &d) { d.fRtsflow = 1; },
        [](DCB &d) { d.fOutX = 1; },        [](DCB &d) { d.fInX = 1; },
    };
    for (auto half : halves) {
        // Each half starts from a fresh copy of the base. Otherwise the second row would complete
        // the DSR and DTR pair begun by the first, and the status would no longer be 0.
        DCB dcb = base;
        half(dcb);
        SetDcb(dcb);
        EXPECT_EQ(Get("PLGFLOSTAT"), 0);
    }
}

TEST_F(LineSettingsTest, FlowCharactersTakeTheLowByte) {
    EXPECT_EQ(Set("PLSXONCHR", 0x111), 0);
    EXPECT_EQ(Set("PLSXOFFCHR", 0x1F3), 0);
    DCB dcb = Dcb();
    EXPECT_EQ(dcb.XonChar, 0x11);
    // Where char is signed, 0xF3 reads as -13 and would not equal 243, hence the cast; 0x11 is
    // positive either way.
    EXPECT_EQ(static_cast<std::uint8_t>(dcb.XoffChar), 0xF3);
}

}  // namespace
}  // namespace pelion::testing
