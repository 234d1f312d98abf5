/*
 * Joins the library's port to a hand-driven far end for one test. The port settings and the clock
 * are in place before LibraryTest::SetUp brings up the host; then the library opens its end, and
 * the far end is opened last.
 */
#include "support/cable_transfer.h"

#include <unistd.h>

#include "pelion/platform/clock.h"

namespace pelion::testing {

void CableTransferTest::SetUp() {
    static int cables = 0;
    // The process id and the counter keep cables apart: the second test of process 812 gets
    // cable:xy-812-2.
    cable_ = "cable:xy-" + std::to_string(getpid()) + "-" + std::to_string(++cables);
    std::string options = CableOptions();
    com1_ = std::make_unique<ScopedEnv>("PELION_COM1", options.empty() ? cable_ : cable_ + "?" + options);
    com2_ = std::make_unique<ScopedEnv>("PELION_COM2", cable_);
    platform::SetTestClock(true, 100000, {12, 0, 0, 0});
    LibraryTest::SetUp();
    // A fatal failure in the base returns only from the base, so it is checked here.
    if (HasFatalFailure()) return;
    ASSERT_EQ(Int("PLOPENCOM", {Arg::integer(kPort), Arg::integer(kQueueSize), Arg::integer(kQueueSize),
                                Arg::integer(0)}),
              0);
    far = std::make_unique<FarEnd>(1);
    ASSERT_TRUE(far->open());
}

void CableTransferTest::TearDown() {
    // A hook may still step a peer that uses far, so it goes first.
    if (host) host->setServiceHook({});
    far.reset();
    LibraryTest::TearDown();
    platform::SetTestClock(false);
}

std::int32_t CableTransferTest::Transfer(const std::string &function, const std::string &text) {
    return Int(function, {Arg::integer(kPort), Arg::text(text)});
}

std::int32_t CableTransferTest::Transfer(const std::string &function) {
    return Int(function, {Arg::integer(kPort)});
}

void CableTransferTest::Option(int option, std::int32_t value) {
    Int("PLSETTRANS", {Arg::integer(option), Arg::integer(value)});
}

DCB CableTransferTest::Dcb() {
    DCB dcb{};
    EXPECT_EQ(GetCommState(kPort, &dcb), 0);
    return dcb;
}

std::uint32_t CableTransferTest::Now() { return GetTickCount(); }

}  // namespace pelion::testing
