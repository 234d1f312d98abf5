// Opening and closing ports.
#include "pelion/platform/comm.h"
#include "pelion/platform/memory.h"
#include "pelion/platform/tasks.h"
#include "support/library_fixture.h"

namespace pelion::testing {
namespace {

// Opens and closes ports through the library and checks the result codes, the modem lines and that
// a failed open leaves nothing behind. The port variables are fixture members, so they are set
// before SetUp() runs and stay until the test is over. State is probed by further calls: a refused
// Close() shows that no open record is left, and an Open() that works shows that the driver has
// let go of the port.
class OpenCloseTest : public LibraryTest {
protected:
    std::int32_t Open(int port, int rx = 1024, int tx = 1024, int flags = 0) {
        return Int("PLOPENCOM",
                   {Arg::integer(port), Arg::integer(rx), Arg::integer(tx), Arg::integer(flags)});
    }
    std::int32_t Close(int port) { return Int("PLCLOSECOM", {Arg::integer(port), Arg::integer(0)}); }
    ScopedEnv com1{"PELION_COM1", "loop"};
    ScopedEnv com2{"PELION_COM2", "loop"};
};

// The loop plug shows DTR as DSR and RTS as CTS.
std::uint8_t ModemStatus(int id) {
    // The status byte is read through the driver's own pointer, so this has to be called while the
    // port is open.
    auto *word = reinterpret_cast<std::uint8_t *>(SetCommEventMask(id, 0));
    return word[kModemStatusOffset];
}

TEST_F(OpenCloseTest, TheLineFlagsSetDtrAndRts) {
    struct Case {
        // Bit 0 keeps DTR off and bit 1 keeps RTS off; the higher bits, as in 0xFC, have no effect
        // on them.
        int flags;
        bool dtr, rts;
    } cases[] = {{0, true, true}, {1, false, true}, {2, true, false}, {3, false, false},
                 {0xFC, true, true}};
    for (const Case &c : cases) {
        ASSERT_EQ(Open(1, 512, 128, c.flags), 0) << c.flags;
        std::uint8_t status = ModemStatus(1);
        EXPECT_EQ((status & MS_DSR_ON) != 0, c.dtr) << c.flags;
        EXPECT_EQ((status & MS_CTS_ON) != 0, c.rts) << c.flags;
        EXPECT_EQ(Close(1), 0);
    }
}

TEST_F(OpenCloseTest, ASecondOpenIsRefusedAndTheFirstStands) {
    ASSERT_EQ(Open(0), 0);
    EXPECT_EQ(Open(0), -496);
    EXPECT_EQ(Close(0), 0);
    EXPECT_EQ(Close(0), -497);
}

TEST_F(OpenCloseTest, OnlyTheOpeningTaskMayClose) {
    ASSERT_EQ(Open(0), 0);
    platform::SetCurrentTask(7);
    EXPECT_EQ(Close(0), -497);
    // Back to the task that opened the port, or it could not be closed.
    platform::SetCurrentTask(1);
    EXPECT_EQ(Close(0), 0);
}

TEST_F(OpenCloseTest, PortNumbersWithoutARecordAreRefused) {
    for (int port : {9, 100, -1, 65535}) {
        EXPECT_EQ(Open(port), -497) << port;
        EXPECT_EQ(Close(port), -497) << port;
    }
}

TEST_F(OpenCloseTest, NoMemoryForTheWorkBufferClosesThePortAgain) {
    platform::SetAllocationFailHook([](std::uint64_t, std::uint32_t size) { return size == 2049; });
    EXPECT_EQ(Open(0), -493);
    platform::SetAllocationFailHook({});
    EXPECT_EQ(Close(0), -497) << "the record stayed closed";
    EXPECT_EQ(Open(0), 0) << "the driver's port was closed again";
    EXPECT_EQ(Close(0), 0);
}

TEST_F(OpenCloseTest, DriverRefusalsComeBackAsResultCodes) {
    // Overrides the fixture's plug for COM1 until the test ends.
    ScopedEnv missing("PELION_COM1", "/nonexistent/pelion-test-device");
    EXPECT_EQ(Open(0), -496);
    EXPECT_EQ(Close(0), -497);
}

}  // namespace
}  // namespace pelion::testing
