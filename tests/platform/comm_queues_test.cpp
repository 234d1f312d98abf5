// The queues of a port on the loop-back line: counts, overflow, a full
// transmit queue, the byte sent ahead, flushing, and the port's thread.
#include <string>

#include "comm_fixture.h"
#include "pelion/platform/clock.h"

namespace {

class Queues : public DriverTest {
protected:
    int Open(std::uint16_t rxSize, std::uint16_t txSize) {
        int id = OpenComm("COM1", rxSize, txSize);
        EXPECT_EQ(id, 0);
        return id;
    }
    static void Hold(int id) { ASSERT_EQ(EscapeCommFunction(id, SETXOFF), 0); }
    static void Release(int id) { ASSERT_EQ(EscapeCommFunction(id, SETXON), 0); }
    // A few idle waits, in which a transmitter that is not held would send.
    static void IdleAWhile() {
        for (int i = 0; i < 20; ++i) pelion::platform::IdleWait();
    }
};

TEST_F(Queues, WhatIsSentComesBackAndIsCounted) {
    int id = Open(64, 64);
    EXPECT_EQ(WriteComm(id, "hello", 5), 5);
    ASSERT_TRUE(ReceivedCountReaches(id, 5));
    COMSTAT status = Status(id);
    EXPECT_EQ(+status.cbInQue, 5);
    EXPECT_EQ(+status.cbOutQue, 0);
    char buffer[8] = {};
    EXPECT_EQ(ReadComm(id, buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "he");
    EXPECT_EQ(+Status(id).cbInQue, 3);
    EXPECT_EQ(ReadAll(id), "llo");
    EXPECT_EQ(ReadComm(id, buffer, 1), 0);
    EXPECT_EQ(GetCommError(id, nullptr), 0);
}

TEST_F(Queues, HeldTransmitterKeepsBytesCounted) {
    int id = Open(64, 64);
    Hold(id);
    EXPECT_EQ(WriteComm(id, "abc", 3), 3);
    IdleAWhile();
    COMSTAT status = Status(id);
    EXPECT_EQ(+status.cbOutQue, 3);
    EXPECT_EQ(+status.cbInQue, 0);
    EXPECT_EQ(status.status & CSTF_XOFFHOLD, CSTF_XOFFHOLD);
    Release(id);
    ASSERT_TRUE(ReceivedCountReaches(id, 3));
    status = Status(id);
    EXPECT_EQ(+status.cbOutQue, 0);
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(ReadAll(id), "abc");
}

TEST_F(Queues, OverflowDropsTheExcessAndIsReportedOnce) {
    int id = Open(8, 64);
    const std::string data = "0123456789ABCDEFGHIJ";
    EXPECT_EQ(WriteComm(id, data.data(), 20), 20);
    int reports = 0;
    auto note = [&](std::uint16_t mask) {
        if (mask & CE_RXOVER) ++reports;
        EXPECT_EQ(mask & ~CE_RXOVER, 0);
    };
    ASSERT_TRUE(IdleUntil([&] {
        COMSTAT status{};
        note(static_cast<std::uint16_t>(GetCommError(id, &status)));
        return status.cbOutQue == 0 && status.cbInQue == 8;
    }));
    note(static_cast<std::uint16_t>(GetCommError(id, nullptr)));
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(ReadAll(id), "01234567");
}

TEST_F(Queues, FullTransmitQueueTakesWhatFits) {
    int id = Open(64, 16);
    Hold(id);
    const std::string data = "abcdefghijklmnopqrst";
    EXPECT_EQ(WriteComm(id, data.data(), 20), 16);
    EXPECT_EQ(WriteComm(id, "z", 1), 0);
    EXPECT_EQ(+Status(id).cbOutQue, 16);
    EXPECT_EQ(GetCommError(id, nullptr), 0);  // a full queue is no error
    Release(id);
    ASSERT_TRUE(ReceivedCountReaches(id, 16));
    EXPECT_EQ(ReadAll(id), data.substr(0, 16));
    EXPECT_EQ(WriteComm(id, "z", 1), 1);
}

TEST_F(Queues, SizeZeroGivesTheMinimumQueue) {
    int id = Open(0, 0);
    Hold(id);
    EXPECT_EQ(WriteComm(id, "ab", 2), kMinimumQueueSize);
}

TEST_F(Queues, TransmitCommCharGoesAheadAndOneAtATime) {
    int id = Open(64, 64);
    Hold(id);
    EXPECT_EQ(WriteComm(id, "abc", 3), 3);
    EXPECT_EQ(TransmitCommChar(id, 'X'), 0);
    EXPECT_EQ(TransmitCommChar(id, 'Y'), -1);  // X still waits
    COMSTAT status = Status(id);
    EXPECT_EQ(+status.cbOutQue, 4);
    EXPECT_EQ(status.status & CSTF_TXIM, CSTF_TXIM);
    Release(id);
    ASSERT_TRUE(ReceivedCountReaches(id, 4));
    EXPECT_EQ(ReadAll(id), "Xabc");
    EXPECT_EQ(Status(id).status & CSTF_TXIM, 0);
    EXPECT_EQ(TransmitCommChar(id, 'Z'), 0);
    ASSERT_TRUE(ReceivedCountReaches(id, 1));
    EXPECT_EQ(ReadAll(id), "Z");
}

TEST_F(Queues, ByteSentAheadOfAFullQueueDoesNotOverstateTheCount) {
    int id = Open(64, 8);
    Hold(id);
    EXPECT_EQ(WriteComm(id, "12345678", 8), 8);
    EXPECT_EQ(TransmitCommChar(id, 'X'), 0);
    EXPECT_EQ(+Status(id).cbOutQue, 8);
    Release(id);
    ASSERT_TRUE(ReceivedCountReaches(id, 9));
    EXPECT_EQ(ReadAll(id), "X12345678");
}

TEST_F(Queues, FlushEmptiesEitherQueue) {
    int id = Open(64, 64);
    Hold(id);
    EXPECT_EQ(WriteComm(id, "0123456789", 10), 10);
    EXPECT_EQ(TransmitCommChar(id, 'X'), 0);
    EXPECT_EQ(FlushComm(id, 0), 0);
    COMSTAT status = Status(id);
    EXPECT_EQ(+status.cbOutQue, 0);
    EXPECT_EQ(status.status & CSTF_TXIM, 0);
    Release(id);
    IdleAWhile();
    EXPECT_EQ(+Status(id).cbInQue, 0);  // nothing of it was sent

    EXPECT_EQ(WriteComm(id, "hello", 5), 5);
    ASSERT_TRUE(ReceivedCountReaches(id, 5));
    EXPECT_EQ(FlushComm(id, 1), 0);
    EXPECT_EQ(+Status(id).cbInQue, 0);
    char byte = 0;
    EXPECT_EQ(ReadComm(id, &byte, 1), 0);
    EXPECT_EQ(FlushComm(id, 2), IE_DEFAULT);

    // The port works on after both flushes.
    EXPECT_EQ(WriteComm(id, "ok", 2), 2);
    ASSERT_TRUE(ReceivedCountReaches(id, 2));
    EXPECT_EQ(ReadAll(id), "ok");
}

// A long stream through small queues, written in blocks and read a byte at
// a time as the library does: every byte arrives once and in order, however
// the port's thread and the caller interleave.
TEST_F(Queues, LongStreamArrivesIntact) {
    constexpr std::uint16_t kRx = 257;
    constexpr std::uint16_t kTx = 61;
    constexpr std::size_t kTotal = 1 << 20;
    int id = Open(kRx, kTx);
    auto byteAt = [](std::size_t i) { return static_cast<char>((i * 7 + i / 251) & 0xFF); };
    std::size_t written = 0;
    std::size_t read = 0;
    bool intact = true;
    bool flowing = IdleUntil([&] {
        // Never more in flight than the receive queue holds, so none is lost.
        char block[97];
        std::size_t room = std::min(sizeof block, kRx - (written - read));
        std::size_t n = std::min(room, kTotal - written);
        for (std::size_t i = 0; i < n; ++i) block[i] = byteAt(written + i);
        written += static_cast<std::size_t>(WriteComm(id, block, static_cast<int>(n)));
        char byte = 0;
        while (ReadComm(id, &byte, 1) == 1) intact = intact && byte == byteAt(read++);
        return read == kTotal;
    });
    ASSERT_TRUE(flowing) << "stalled after " << read << " bytes";
    EXPECT_TRUE(intact);
    EXPECT_EQ(GetCommError(id, nullptr), 0);
}

class QueuesOnTestClock : public Queues {
protected:
    void SetUp() override {
        Queues::SetUp();
        pelion::platform::SetTestClock(true, 1000);
    }
    void TearDown() override {
        Queues::TearDown();
        pelion::platform::SetTestClock(false);
    }
};

// Bytes moving inside the process take no virtual time: a loop waiting for
// the echo never sees its time-out run out first.
TEST_F(QueuesOnTestClock, EchoTakesNoVirtualTime) {
    int id = Open(4096, 4096);
    pelion::platform::IdleWait();
    std::uint32_t start = GetTickCount();
    for (int round = 0; round < 50; ++round) {
        std::string data(1 + round * 37, static_cast<char>('a' + round % 26));
        ASSERT_EQ(WriteComm(id, data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
        ASSERT_TRUE(ReceivedCountReaches(id, static_cast<int>(data.size())));
        ASSERT_EQ(ReadAll(id), data);
    }
    EXPECT_EQ(GetTickCount(), start);
}

TEST_F(QueuesOnTestClock, IdleWaitsWithAQuietPortLetTimePass) {
    int id = Open(64, 64);
    ASSERT_EQ(WriteComm(id, "x", 1), 1);
    ASSERT_TRUE(ReceivedCountReaches(id, 1));
    // Once one idle wait lets time pass, the echo's activity is over.
    std::uint32_t before = GetTickCount();
    ASSERT_TRUE(IdleUntil([&] { return GetTickCount() != before; }));
    std::uint32_t start = GetTickCount();
    for (int i = 0; i < 100; ++i) pelion::platform::IdleWait();
    EXPECT_EQ(GetTickCount(), start + 100);
}

// A caller that took or queued bytes since its last wait has work: its next
// wait returns without letting time pass.  A call that moved nothing does
// not count, or a loop waiting for more than is there would never see time
// pass.
TEST_F(QueuesOnTestClock, CallerIoSinceTheLastWaitEndsTheNextWaitAtOnce) {
    struct Case {
        const char *what;
        int (*call)(int id);
        bool work;
    } cases[] = {
        {"a byte read", [](int id) { char b; return ReadComm(id, &b, 1); }, true},
        {"a byte written", [](int id) { return WriteComm(id, "y", 1); }, true},
        {"a byte sent ahead", [](int id) { return TransmitCommChar(id, 'z'); }, true},
        {"a read of an empty queue", [](int id) { char b; return ReadComm(id, &b, 1); }, false},
        {"a look at the queues", [](int id) { return int(Status(id).cbInQue); }, false},
    };
    int id = Open(64, 64);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Two bytes waiting, so that a read takes one and one stays.
        ASSERT_EQ(WriteComm(id, "xx", 2), 2);
        ASSERT_TRUE(ReceivedCountReaches(id, 2));
        if (!c.work) ReadAll(id);
        std::uint32_t before = GetTickCount();
        ASSERT_TRUE(IdleUntil([&] { return GetTickCount() != before; }));
        // Held, so that no echo of what the call sends counts instead.
        ASSERT_EQ(EscapeCommFunction(id, SETXOFF), 0);
        std::uint32_t start = GetTickCount();
        c.call(id);
        pelion::platform::IdleWait();
        EXPECT_EQ(GetTickCount(), c.work ? start : start + 1);
        // What the call sent comes back: an empty line for the next case.
        ASSERT_EQ(EscapeCommFunction(id, SETXON), 0);
        ASSERT_TRUE(IdleUntil([&] { return Status(id).cbOutQue == 0; }));
        std::uint32_t sent = GetTickCount();
        ASSERT_TRUE(IdleUntil([&] { return GetTickCount() != sent; }));
        ReadAll(id);
    }
}

}  // namespace
