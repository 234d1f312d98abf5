#include "support/loop_port.h"

#include "pelion/platform/clock.h"
#include "pelion/platform/messages.h"

namespace pelion::testing {
namespace {

// How long the helpers wait for the line, in virtual milliseconds; the
// loop-back plug moves bytes without letting virtual time pass.
constexpr std::uint32_t kPatienceMs = 5000;

COMSTAT Status(int id) {
    COMSTAT status{};
    GetCommError(id, &status);
    return status;
}

}  // namespace

void LoopPortTest::SetUp() {
    platform::SetTestClock(true, 100000, {12, 0, 0, 0});
    LibraryTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Int("PLOPENCOM", {Arg::integer(kPort), Arg::integer(kQueueSize),
                                Arg::integer(kQueueSize), Arg::integer(0)}),
              0);
}

void LoopPortTest::TearDown() {
    LibraryTest::TearDown();
    platform::SetTestClock(false);
}

void LoopPortTest::Reopen(std::uint16_t rxSize, std::uint16_t txSize) {
    rxSize_ = rxSize;
    ASSERT_EQ(Int("PLCLOSECOM", {Arg::integer(kPort), Arg::integer(0)}), 0);
    ASSERT_EQ(Int("PLOPENCOM", {Arg::integer(kPort), Arg::integer(rxSize), Arg::integer(txSize),
                                Arg::integer(0)}),
              0);
}

void LoopPortTest::Arrive(std::string_view bytes) {
    std::uint16_t before = Status(kPort).cbInQue;
    ASSERT_EQ(WriteComm(kPort, bytes.data(), static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
    std::uint32_t start = Now();
    while (Status(kPort).cbInQue < before + bytes.size()) {
        ASSERT_LT(Now() - start, kPatienceMs) << "the loop-back plug kept the bytes";
        platform::IdleWait();
    }
}

void LoopPortTest::Settle() {
    std::uint32_t start = Now();
    while (Status(kPort).cbOutQue != 0) {
        ASSERT_LT(Now() - start, kPatienceMs) << "the transmit queue does not drain";
        platform::IdleWait();
    }
}

void LoopPortTest::Quiesce() {
    // The virtual clock moves only once the plug's I/O side has nothing
    // more to do.
    std::uint32_t start = Now();
    while (Now() - start < 2) platform::IdleWait();
}

void LoopPortTest::Overflow() {
    std::string bytes(rxSize_ + 1, 'o');
    ASSERT_EQ(WriteComm(kPort, bytes.data(), static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
    Quiesce();
}

std::string LoopPortTest::Drain() {
    Settle();
    // Bytes that have left the transmit queue may still be on their way
    // into the receive queue.
    Quiesce();
    std::string bytes;
    char byte;
    while (ReadComm(kPort, &byte, 1) == 1) bytes += byte;
    return bytes;
}

DCB LoopPortTest::Dcb(int port) {
    DCB dcb{};
    EXPECT_EQ(GetCommState(port, &dcb), 0);
    return dcb;
}

void LoopPortTest::SetDcb(const DCB &dcb) { ASSERT_EQ(SetCommState(&dcb), 0); }

std::uint32_t LoopPortTest::Now() { return GetTickCount(); }

}  // namespace pelion::testing
