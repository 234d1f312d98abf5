// The control lines, the modem-status lines, the driver's error flags and
// the driver's escape functions.
#include <string>
#include <vector>

#include "support/loop_port.h"

namespace pelion::testing {
namespace {

// Sends control-line changes, breaks and escape codes out through the host's functions and reads
// the effect back on the same port, whose loop-back plug returns them as status. The helpers each
// wrap one such call. Order matters throughout: line states carry over from one call to the next,
// and reading an error flag clears what was pending.
class LineControlTest : public LoopPortTest {
protected:
    bool Status(const char *function, int port = kPort) {
        return Logical(function, {Arg::integer(port)});
    }
    std::int32_t Control(const char *function, bool on) {
        return Int(function, {Arg::integer(kPort), Arg::logical(on)});
    }
    bool Break(std::int32_t on) { return Logical("PLTXBREAK", {Arg::integer(kPort), Arg::integer(on)}); }
    std::int32_t ErrorMask() { return Int("PLGETCOMER", {Arg::integer(kPort)}); }
};

TEST_F(LineControlTest, DtrAndRtsAreSeenOnTheStatusLines) {
    // The loop-back plug wires DTR to DSR and carrier, RTS to CTS.
    struct Case {
        const char *control;
        bool on;
        bool dsr, carrier, cts;
    } cases[] = {
        {"PLCTRLDTR", false, false, false, true},
        {"PLCTRLRTS", false, false, false, false},
        {"PLCTRLDTR", true, true, true, false},
        {"PLCTRLRTS", true, true, true, true},
    };
    // The rows build on each other, starting from an open port with RTS raised: dropping DTR
    // leaves CTS on, and raising DTR again in row three finds CTS still off from row two.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.control) + (c.on ? " on" : " off"));
        EXPECT_EQ(Control(c.control, c.on), 0);
        EXPECT_EQ(Status("PLGETDSR"), c.dsr);
        EXPECT_EQ(Status("PLGETCD"), c.carrier);
        EXPECT_EQ(Status("PLGETCTS"), c.cts);
        EXPECT_FALSE(Status("PLGETRI"));
    }
}

TEST_F(LineControlTest, BreakIsSentOnceAndSeenOnce) {
    EXPECT_TRUE(Break(1));
    EXPECT_TRUE(Break(0));
    EXPECT_TRUE(Status("PLGETBI"));
    EXPECT_FALSE(Status("PLGETBI"));
}

TEST_F(LineControlTest, BreakFollowsTheIntegerArgument) {
    // The low byte of 0x100 is zero, so a break here shows that the whole integer is tested.
    EXPECT_TRUE(Break(0x100));
    EXPECT_TRUE(Break(0));
    EXPECT_EQ(ErrorMask(), CE_BREAK);
    // A logical carries its value outside the integer field: false for the
    // break, so none is sent.
    const auto *f = host->function("PLTXBREAK");
    ASSERT_NE(f, nullptr);
    // The call answers true although no break goes out, so only the empty mask below tells the two
    // apart.
    EXPECT_EQ(host->callUnchecked(*f, {Arg::integer(kPort), Arg::logical(true)}), Value::logical(true));
    EXPECT_TRUE(Break(0));
    EXPECT_EQ(ErrorMask(), 0);
}

TEST_F(LineControlTest, ErrorFlagsAreReportedOnceAndReadTogether) {
    Reopen(16, 64);
    Overflow();
    EXPECT_TRUE(Break(1));
    EXPECT_TRUE(Break(0));
    EXPECT_EQ(ErrorMask(), CE_RXOVER | CE_BREAK);
    EXPECT_EQ(ErrorMask(), 0);
}

TEST_F(LineControlTest, ReadingOneFlagLosesTheOthers) {
    struct Case {
        const char *function;
        bool expected;  // with a break and an overflow pending
    } cases[] = {
        {"PLGETBI", true},
        {"PLGETFE", false},
        {"PLGETOE", false},
        {"PLGETPE", false},
        {"PLGRXOVFLO", true},
    };
    Reopen(16, 64);
    // Both errors are raised anew for each row because the row before cleared them. Even PLGETFE,
    // which finds nothing of its own, leaves the mask at 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        Overflow();
        EXPECT_TRUE(Break(1));
        EXPECT_TRUE(Break(0));
        EXPECT_EQ(Status(c.function), c.expected);
        EXPECT_EQ(ErrorMask(), 0);
        // Empties the receive queue, so that the next row's overflow does not start from leftover
        // bytes.
        ASSERT_EQ(Int("PLFLUSHRX", {Arg::integer(kPort)}), 0);
    }
}

TEST_F(LineControlTest, EscapeFunctionsGoStraightToTheDriver) {
    EXPECT_EQ(Int("PLESCCOMFU", {Arg::integer(0), Arg::integer(GETMAXCOM)}), Int("PLGMAXCOM"));
    // Equality alone would also hold if both calls returned the same error code.
    EXPECT_GT(Int("PLESCCOMFU", {Arg::integer(0), Arg::integer(GETMAXCOM)}), 0);
    EXPECT_EQ(Int("PLESCCOMFU", {Arg::integer(kPort), Arg::integer(CLRDTR)}), 0);
    EXPECT_FALSE(Status("PLGETDSR"));
    EXPECT_EQ(Int("PLESCCOMFU", {Arg::integer(kPort), Arg::integer(SETDTR)}), 0);
    EXPECT_TRUE(Status("PLGETDSR"));
    // A code the driver does not know is refused, and mapped.
    EXPECT_EQ(Int("PLESCCOMFU", {Arg::integer(kPort), Arg::integer(77)}), -500);

    // No open test and no alert.
    std::size_t alerts = AlertCount();
    EXPECT_EQ(Int("PLESCCOMFU", {Arg::integer(kClosedPort), Arg::integer(SETDTR)}), -497);
    EXPECT_EQ(Int("PLESCCOMFU", {Arg::integer(kNoSuchPort), Arg::integer(SETDTR)}), -497);
    EXPECT_EQ(AlertCount(), alerts);
}

}  // namespace
}  // namespace pelion::testing
