// Queue figures and flushing.
#include <string>

#include "support/loop_port.h"

namespace pelion::testing {
namespace {

// Checks the queue counts, free space, full and empty tests, flushing and overflow report on a
// loop-back port, where sent bytes come back as received ones. Arrive and Overflow fill the
// receive side; HoldTransmitter keeps bytes in the transmit queue, and Drain shows what got
// through after the release. Reopen picks small queue sizes so that the limits are easy to reach.
// Reading a figure also clears the driver's error flags, so the order of calls matters once an
// overflow is pending.
class QueuesTest : public LoopPortTest {
protected:
    std::int32_t Count(const char *function, int port = kPort) {
        return Int(function, {Arg::integer(port)});
    }
    bool Test(const char *function, int port = kPort) {
        return Logical(function, {Arg::integer(port)});
    }
    // Holds the transmitter (as a received XOFF would), so that what is
    // sent stays in the transmit queue.
    void HoldTransmitter(bool held) {
        // ASSERT_EQ needs a function returning void, so the helper hands nothing back.
        ASSERT_EQ(Int("PLESCCOMFU", {Arg::integer(kPort), Arg::integer(held ? SETXOFF : SETXON)}),
                  0);
    }
};

TEST_F(QueuesTest, ReceiveFiguresFollowTheQueue) {
    Arrive(std::string(100, 'r'));
    EXPECT_EQ(Count("PLGRXCOUNT"), 100);
    // The default receive queue holds 1024 bytes, so 1024 - 100 = 924 are free.
    EXPECT_EQ(Count("PLGRXSPACE"), 924);
    EXPECT_FALSE(Test("PLRXEMPTY"));
    EXPECT_FALSE(Test("PLRXFULL"));

    EXPECT_EQ(Count("PLFLUSHRX"), 0);
    EXPECT_EQ(Count("PLGRXCOUNT"), 0);
    EXPECT_EQ(Count("PLGRXSPACE"), 1024);
    EXPECT_TRUE(Test("PLRXEMPTY"));
}

TEST_F(QueuesTest, ReceiveQueueHoldingItsSizeIsFull) {
    Reopen(16, 64);
    Arrive(std::string(16, 'r'));
    EXPECT_TRUE(Test("PLRXFULL"));
    EXPECT_EQ(Count("PLGRXSPACE"), 0);
    EXPECT_EQ(Count("PLGRXCOUNT"), 16);
}

TEST_F(QueuesTest, TransmitFiguresFollowTheQueue) {
    Reopen(1024, 40);
    // The hold comes before the send; otherwise the bytes could leave the queue before they are
    // counted.
    HoldTransmitter(true);
    ASSERT_EQ(Int("PLTXBUFFER", {Arg::integer(kPort), Arg::text(std::string(30, 't'))}), 30);
    EXPECT_EQ(Count("PLGTXCOUNT"), 30);
    EXPECT_EQ(Count("PLGTXSPACE"), 10);
    EXPECT_FALSE(Test("PLTXEMPTY"));
    EXPECT_FALSE(Test("PLTXFULL"));

    // A full queue takes what fits.
    EXPECT_EQ(Int("PLTXBUFFER", {Arg::integer(kPort), Arg::text(std::string(25, 'u'))}), 10);
    EXPECT_TRUE(Test("PLTXFULL"));
    EXPECT_EQ(Count("PLGTXSPACE"), 0);
    // A single character is refused with a code of its own, while the string function answers with
    // the number taken, here 0.
    EXPECT_EQ(Int("PLTXCHAR", {Arg::integer(kPort), Arg::integer('v')}), -499);
    EXPECT_EQ(Int("PLTXSTRING", {Arg::integer(kPort), Arg::text("w")}), 0);

    HoldTransmitter(false);
    // Only the first 10 of the 25 'u' bytes fitted beside the 30 't' (40 - 30); the other 15 were
    // never queued.
    EXPECT_EQ(Drain(), std::string(30, 't') + std::string(10, 'u'));
    EXPECT_TRUE(Test("PLTXEMPTY"));
    EXPECT_EQ(Count("PLGTXCOUNT"), 0);
    EXPECT_EQ(Count("PLGTXSPACE"), 40);
}

TEST_F(QueuesTest, FlushingTheTransmitQueueDiscardsWhatWaits) {
    HoldTransmitter(true);
    ASSERT_EQ(Int("PLTXBUFFER", {Arg::integer(kPort), Arg::text("discarded")}), 9);
    EXPECT_EQ(Count("PLFLUSHTX"), 0);
    EXPECT_TRUE(Test("PLTXEMPTY"));
    // Released only after the flush, so an empty Drain shows that the bytes are gone and not
    // merely held back.
    HoldTransmitter(false);
    EXPECT_EQ(Drain(), "");
}

TEST_F(QueuesTest, OverflowIsReportedOnce) {
    Reopen(16, 64);
    Overflow();
    EXPECT_TRUE(Test("PLGRXOVFLO"));
    // The first query cleared the flag, yet the 16 bytes stay in the queue.
    EXPECT_FALSE(Test("PLGRXOVFLO"));
    EXPECT_EQ(Count("PLGRXCOUNT"), 16);
}

TEST_F(QueuesTest, EveryQueueFigureClearsTheErrorFlags) {
    // The driver hands its figures and its error flags over in one call,
    // so any of these functions loses a pending overflow.
    struct Case {
        const char *function;
        std::vector<Arg> extra;
    } cases[] = {
        {"PLGRXCOUNT", {}}, {"PLGRXSPACE", {}}, {"PLGTXCOUNT", {}}, {"PLGTXSPACE", {}},
        {"PLRXEMPTY", {}},  {"PLRXFULL", {}},   {"PLTXEMPTY", {}},  {"PLTXFULL", {}},
        {"PLWAITCHR", {Arg::integer(1)}},
        {"PLWTRXCNT", {Arg::integer(1), Arg::integer(0)}},
        {"PLRXBUFFER", {Arg::ref("text"), Arg::integer(0), Arg::integer(-1), Arg::ref("count")}},
    };
    Reopen(16, 64);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        Overflow();
        std::vector<Arg> args = {Arg::integer(kPort)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        CallResult r = host->call(c.function, args);
        ASSERT_FALSE(r.failed());
        EXPECT_FALSE(Test("PLGRXOVFLO"));
        // Empties the queue so that the next case starts its own overflow afresh.
        ASSERT_EQ(Count("PLFLUSHRX"), 0);
    }
}

TEST_F(QueuesTest, APortTheDriverNoLongerKnowsHasNoRoom) {
    // The library still counts the port open, but the driver has closed it
    // and fills no figures.
    ASSERT_EQ(CloseComm(kPort), 0);
    EXPECT_EQ(Count("PLGTXSPACE"), 0);
    EXPECT_TRUE(Test("PLTXFULL"));
    EXPECT_EQ(Count("PLGRXSPACE"), 0);
    EXPECT_TRUE(Test("PLRXFULL"));
    EXPECT_EQ(Count("PLGTXCOUNT"), 0);
    // With no figures the count and the space are both 0, so the queue tests as empty and full at
    // once.
    EXPECT_TRUE(Test("PLTXEMPTY"));
}

}  // namespace
}  // namespace pelion::testing
