// The DCB of a port, and the modem lines of the loop-back line.
#include <cstring>
#include <vector>

#include "comm_fixture.h"

namespace {

using StateTest = DriverTest;

// Compares raw bytes, so padding and bits that no assertion names count too. Both blocks must
// therefore start from zeroed or copied memory, as they do below.
bool SameBlock(const DCB &a, const DCB &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(StateTest, PortStartsWithTheDefaultBlock) {
    ASSERT_EQ(OpenComm("COM3", 1024, 512), 2);
    DCB dcb{};
    ASSERT_EQ(GetCommState(2, &dcb), 0);
    EXPECT_EQ(dcb.Id, 2);
    // The unary plus makes a temporary int, so the assertion binds its reference to that and not
    // to the field itself.
    EXPECT_EQ(+dcb.BaudRate, 9600);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fBinary, 1);
    EXPECT_EQ(dcb.fParity, 0);
    EXPECT_EQ(dcb.fOutxCtsFlow, 0);
    EXPECT_EQ(dcb.fOutX, 0);
    EXPECT_EQ(dcb.fInX, 0);
    EXPECT_EQ(dcb.XonChar, 17);
    EXPECT_EQ(dcb.XoffChar, 19);
}

// One row of the tables below. apply edits a copy of the port's current block and, being a plain
// function pointer, takes only lambdas without captures. result is what SetCommState must answer,
// where 0 means that the whole block was taken.
struct Change {
    const char *what;
    void (*apply)(DCB &);
    int result;
};

class SetState : public StateTest, public ::testing::WithParamInterface<Change> {};

// The block read back afterwards must equal next when the change is accepted and before when it is
// refused. With ByteSize 9, for example, the call answers IE_BYTESIZE and the port still holds its
// old block, byte for byte.
TEST_P(SetState, AppliesTheWholeBlockOrLeavesItAsItWas) {
    const Change &change = GetParam();
    ASSERT_EQ(OpenComm("COM2", 256, 256), 1);
    DCB before{};
    ASSERT_EQ(GetCommState(1, &before), 0);
    // Starting from the port's own block keeps Id at 1 and every other field valid, so the change
    // alone decides the answer.
    DCB next = before;
    change.apply(next);
    EXPECT_EQ(SetCommState(&next), change.result);
    DCB after{};
    ASSERT_EQ(GetCommState(1, &after), 0);
    EXPECT_TRUE(SameBlock(after, change.result == 0 ? next : before));
}

// The values sit at the edges of what is accepted: 4 and 9 lie just outside 5 to 8 data bits.
// 0xFF00 would be 65280 as a plain rate, yet it is refused like the other unknown codes.
INSTANTIATE_TEST_SUITE_P(
    Refused, SetState,
    ::testing::Values(Change{"rate 0", [](DCB &d) { d.BaudRate = 0; }, IE_BAUDRATE},
                      Change{"no such rate code", [](DCB &d) { d.BaudRate = 0xFF19; }, IE_BAUDRATE},
                      Change{"code FF00", [](DCB &d) { d.BaudRate = 0xFF00; }, IE_BAUDRATE},
                      Change{"the code after the last", [](DCB &d) { d.BaudRate = 0xFF2C; }, IE_BAUDRATE},
                      Change{"code FFFF", [](DCB &d) { d.BaudRate = 0xFFFF; }, IE_BAUDRATE},
                      Change{"4 data bits", [](DCB &d) { d.ByteSize = 4; }, IE_BYTESIZE},
                      Change{"9 data bits", [](DCB &d) { d.ByteSize = 9; }, IE_BYTESIZE},
                      Change{"parity 5", [](DCB &d) { d.Parity = 5; }, IE_DEFAULT},
                      Change{"parity 255", [](DCB &d) { d.Parity = 255; }, IE_DEFAULT},
                      Change{"stop bits 3", [](DCB &d) { d.StopBits = 3; }, IE_DEFAULT},
                      Change{"good speed, bad size", [](DCB &d) {
                                 // The rate is valid and only the size is wrong. The old 9600 must
                                 // survive, so a driver that stored the rate before it checked the
                                 // size would fail here.
                                 d.BaudRate = CBR_19200;
                                 d.ByteSize = 0;
                             }, IE_BYTESIZE}));

// A rate may be given as a CBR_ constant or as a plain number such as 57600. Since the comparison
// is by bytes, the port must give back the form it was handed, not a translated rate.
INSTANTIATE_TEST_SUITE_P(
    Accepted, SetState,
    ::testing::Values(Change{"rate code", [](DCB &d) { d.BaudRate = CBR_256000; }, 0},
                      Change{"literal rate", [](DCB &d) { d.BaudRate = 57600; }, 0},
                      Change{"115200", [](DCB &d) { d.BaudRate = CBR_115200; }, 0},
                      Change{"230400", [](DCB &d) { d.BaudRate = CBR_230400; }, 0},
                      Change{"460800", [](DCB &d) { d.BaudRate = CBR_460800; }, 0},
                      Change{"921600", [](DCB &d) { d.BaudRate = CBR_921600; }, 0},
                      Change{"110 baud", [](DCB &d) { d.BaudRate = CBR_110; }, 0},
                      Change{"5 data bits, mark parity, 2 stop bits",
                             [](DCB &d) {
                                 d.ByteSize = 5;
                                 d.Parity = MARKPARITY;
                                 d.StopBits = TWOSTOPBITS;
                             },
                             0},
                      Change{"space parity, 1.5 stop bits",
                             [](DCB &d) {
                                 // The size stays at the port's default of 8, so 1.5 stop bits
                                 // must be accepted with 8 data bits as well.
                                 d.Parity = SPACEPARITY;
                                 d.StopBits = ONE5STOPBITS;
                             },
                             0},
                      Change{"every flow control", [](DCB &d) {
                                 d.fOutxCtsFlow = d.fOutxDsrFlow = d.fOutX = d.fInX = 1;
                                 d.fDtrflow = d.fRtsflow = 1;
                                 d.XonLim = 10;
                                 d.XoffLim = 20;
                                 // 300 needs more than one byte; a driver that kept the low byte
                                 // alone would give back 44.
                                 d.TxDelay = 300;
                             }, 0}));

TEST_F(StateTest, SetCommStateGoesToThePortNamedById) {
    ASSERT_EQ(OpenComm("COM1", 64, 64), 0);
    ASSERT_EQ(OpenComm("COM2", 64, 64), 1);
    DCB dcb{};
    ASSERT_EQ(GetCommState(0, &dcb), 0);
    // SetCommState takes no identifier of its own. Changing Id in a block read from port 0 is
    // enough to send it to port 1, and port 0 must keep its 9600.
    dcb.Id = 1;
    dcb.BaudRate = CBR_2400;
    ASSERT_EQ(SetCommState(&dcb), 0);
    DCB first{}, second{};
    GetCommState(0, &first);
    GetCommState(1, &second);
    EXPECT_EQ(+first.BaudRate, 9600);
    EXPECT_EQ(+second.BaudRate, CBR_2400);
    EXPECT_EQ(second.Id, 1);
}

std::uint8_t ModemStatus(int id) {
    // The offset counts bytes, hence the cast before indexing. Each look also sets the port's
    // event mask to 0.
    return reinterpret_cast<const std::uint8_t *>(SetCommEventMask(id, 0))[kModemStatusOffset];
}

TEST_F(StateTest, LoopReturnsDtrAsDsrAndCarrierAndRtsAsCts) {
    ASSERT_EQ(OpenComm("COM1", 64, 64), 0);
    const std::uint8_t all = MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON;
    EXPECT_EQ(ModemStatus(0), all);  // both raised at open
    struct Step {
        int function;
        std::uint8_t expected;
    };
    // The steps build on each other from both lines raised. CLRDTR leaves CTS alone, CLRRTS then
    // leaves nothing, and SETDTR brings back DSR and carrier together while CTS stays off until
    // SETRTS.
    const Step steps[] = {
        {CLRDTR, MS_CTS_ON}, {CLRRTS, 0}, {SETDTR, MS_DSR_ON | MS_RLSD_ON}, {SETRTS, all},
        {CLRRTS, MS_DSR_ON | MS_RLSD_ON}, {SETRTS, all},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.function);
        EXPECT_EQ(EscapeCommFunction(0, step.function), 0);
        EXPECT_EQ(ModemStatus(0), step.expected);
        EXPECT_EQ(*SetCommEventMask(0, 0), 0);  // no events are recorded
    }
}

TEST_F(StateTest, StatusAreaOfAPortNotOpenReadsZero) {
    ASSERT_EQ(OpenComm("COM1", 64, 64), 0);
    const auto *kept = reinterpret_cast<const std::uint8_t *>(SetCommEventMask(0, 0));
    ASSERT_NE(kept[kModemStatusOffset], 0);
    ASSERT_EQ(CloseComm(0), 0);
    // The pointer was taken while the port was open. It must stay readable after the close, and
    // show the lines as dropped.
    EXPECT_EQ(kept[kModemStatusOffset], 0);
    // One identifier below the range, one just closed, one never opened here and one above 255.
    for (int id : {-1, 0, 5, 300}) {
        SCOPED_TRACE(id);
        const auto *area = reinterpret_cast<const std::uint8_t *>(SetCommEventMask(id, 0xFFFF));
        ASSERT_NE(area, nullptr);
        // Covers the area from its first byte up to and including the modem status byte, hence the
        // + 1.
        EXPECT_EQ(std::vector<std::uint8_t>(area, area + kModemStatusOffset + 1),
                  std::vector<std::uint8_t>(kModemStatusOffset + 1, 0));
    }
}

TEST_F(StateTest, BreakOnTheLoopIsReceivedAsABreak) {
    ASSERT_EQ(OpenComm("COM1", 64, 64), 0);
    EXPECT_EQ(GetCommError(0, nullptr), 0);
    EXPECT_EQ(SetCommBreak(0), 0);
    EXPECT_EQ(SetCommBreak(0), 0);  // still the same break
    // Nothing waits here, so the break must be recorded by the time SetCommBreak returns. Reading
    // the error also clears it, which is why the next call answers 0 although the break is still
    // on. Only a new SetCommBreak after ClearCommBreak reports again.
    EXPECT_EQ(GetCommError(0, nullptr), CE_BREAK);
    EXPECT_EQ(GetCommError(0, nullptr), 0);
    EXPECT_EQ(ClearCommBreak(0), 0);
    EXPECT_EQ(GetCommError(0, nullptr), 0);
    EXPECT_EQ(SetCommBreak(0), 0);
    EXPECT_EQ(GetCommError(0, nullptr), CE_BREAK);
    EXPECT_EQ(ClearCommBreak(0), 0);
}

}  // namespace
