// Opening and closing ports: names, the port count, the kinds of line, and
// what every call answers for a port that is not open.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comm/backend.h"
#include "comm_fixture.h"
#include "pelion/platform/tasks.h"

namespace {

using OpenTest = DriverTest;

// The identifier follows from the digits of the name, not from the order of opening: COM3 opens as
// 2 although COM2 was never opened. A second open of the same port is refused with IE_OPEN until
// it is closed, and a second close is refused with IE_BADID.
TEST_F(OpenTest, PortNIsIdentifierNMinusOneAndOpensOnce) {
    EXPECT_EQ(OpenComm("COM1", 64, 64), 0);
    EXPECT_EQ(OpenComm("COM1", 64, 64), IE_OPEN);
    EXPECT_EQ(OpenComm("COM3", 64, 64), 2);
    EXPECT_EQ(CloseComm(0), 0);
    EXPECT_EQ(CloseComm(0), IE_BADID);
    // The prefix is matched without regard to case, and closing has freed identifier 0 for another
    // open.
    EXPECT_EQ(OpenComm("com1", 64, 64), 0);  // reopened
    EXPECT_EQ(CloseComm(0), 0);
    EXPECT_EQ(CloseComm(2), 0);
}

TEST_F(OpenTest, NamesOutsideCom1ToTheCountAreRefused) {
    // COM10 is well formed and fails only because nine ports exist unless PELION_PORTS says
    // otherwise. The other names fail on their form: a number of zero, a leading zero, a sign, a
    // missing number, text or blanks around the name, or another prefix.
    const char *refused[] = {"COM0", "COM10", "COM01", "COM", "COM1:", "COM-1", "COM+1", "COMx",
                             "LPT1", "", " COM1", "COM1 ", "CON1"};
    for (const char *name : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(OpenComm(name, 64, 64), IE_BADID);
    }
    EXPECT_EQ(OpenComm(nullptr, 64, 64), IE_BADID);
    // COM9 is the last port of the nine, so its identifier is 9 - 1 = 8.
    EXPECT_EQ(OpenComm("cOm9", 64, 64), 8);
}

TEST_F(OpenTest, PortCountComesFromPelionPorts) {
    struct Case {
        const char *value;  // nullptr: unset
        int highest;
    };
    // GETMAXCOM answers the highest identifier, which is the count less one: "16" gives 15. Counts
    // from 1 to 256 are taken. Anything else, including a sign, a leading blank or trailing text,
    // falls back to nine ports and so to 8. The value "9" therefore gives the same answer as no
    // value at all.
    const Case cases[] = {{nullptr, 8}, {"16", 15}, {"1", 0}, {"256", 255}, {"9", 8},
                          {"0", 8},     {"257", 8}, {"-3", 8}, {"+5", 8},   {"12x", 8},
                          {"abc", 8},   {"", 8},    {" 4", 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value)
            setenv("PELION_PORTS", c.value, 1);
        else
            unsetenv("PELION_PORTS");
        // The identifier does not matter, nor whether its port is open.
        EXPECT_EQ(EscapeCommFunction(0, GETMAXCOM), c.highest);
        EXPECT_EQ(EscapeCommFunction(200, GETMAXCOM), c.highest);
    }
}

TEST_F(OpenTest, PortCountBoundsTheNames) {
    setenv("PELION_PORTS", "16", 1);
    EXPECT_EQ(OpenComm("COM16", 64, 64), 15);
    EXPECT_EQ(OpenComm("COM17", 64, 64), IE_BADID);
    // The smaller count applies to the very next open, so the variable must be read again after
    // the first opens and not kept from them.
    setenv("PELION_PORTS", "2", 1);
    EXPECT_EQ(OpenComm("COM3", 64, 64), IE_BADID);
    // With a count of 2 the last valid name is COM2, which has identifier 1.
    EXPECT_EQ(OpenComm("COM2", 64, 64), 1);
    // A port opened under a larger count stays usable.
    EXPECT_EQ(GetCommError(15, nullptr), 0);
}

// Opens COM2 on value (nullptr: unset) and returns the result, with what
// the driver wrote to standard error.
std::pair<int, std::string> OpenCom2On(const char *value) {
    if (value)
        setenv("PELION_COM2", value, 1);
    else
        unsetenv("PELION_COM2");
    ::testing::internal::CaptureStderr();
    // Only the open runs while standard error is captured, so the message holds what opening
    // reports. GoogleTest allows one capture at a time, so it has to be ended before the next call
    // of this helper.
    int result = OpenComm("COM2", 64, 64);
    std::string message = ::testing::internal::GetCapturedStderr();
    // The close runs whether or not the open succeeded, and its result is dropped on purpose.
    // Without it, a case that opened COM2 would make the next one fail with IE_OPEN.
    CloseComm(1);
    return {result, message};
}

TEST_F(OpenTest, KindsOfLineNotInThisBuildAreHardwareErrors) {
    struct Case {
        const char *scheme;
        const char *value;  // nullptr: unset, which names /dev/ttyS1
        const char *named;  // what the message must name
    };
    const Case cases[] = {
        {"", nullptr, "/dev/ttyS1"},
        {"", "/dev/pelion-no-such-device", "/dev/pelion-no-such-device"},
        {"pty", "pty:/tmp/pelion-link", "pty:/tmp/pelion-link"},
        {"cable", "cable:test?pace=1", "cable:test?pace=1"},
        {"tcp", "tcp:localhost:2323", "tcp:localhost:2323"},
        {"rfc2217", "rfc2217:localhost:7001", "rfc2217:localhost:7001"},
        {"modem", "modem:5551234", "modem:5551234"},
    };
    for (const Case &c : cases) {
        // A scheme with an open function is supported in this build and would not give the
        // expected error, so its case is skipped. The result of FindScheme is dereferenced at
        // once, so each scheme in the table must be one it knows. The empty scheme stands for a
        // plain device path.
        if (pelion::platform::comm::FindScheme(c.scheme)->open != nullptr) continue;
        SCOPED_TRACE(c.named);
        auto [result, message] = OpenCom2On(c.value);
        EXPECT_EQ(result, IE_HARDWARE);
        // The message has to name both the port and the line it was set to, so that a user can
        // tell which setting failed.
        EXPECT_NE(message.find("COM2"), std::string::npos) << message;
        EXPECT_NE(message.find(c.named), std::string::npos) << message;
    }
}

TEST_F(OpenTest, LoopTakesNoTargetAndNoOptions) {
    // "loop:" has an empty target and is refused as well: the colon alone is enough. These are
    // errors in the setting, hence IE_DEFAULT and not IE_HARDWARE.
    for (const char *value : {"loop:x", "loop:", "loop?echo=1"}) {
        SCOPED_TRACE(value);
        auto [result, message] = OpenCom2On(value);
        EXPECT_EQ(result, IE_DEFAULT);
        EXPECT_NE(message.find(std::string("COM2 (") + value + ")"), std::string::npos) << message;
    }
    // The scheme name is matched without regard to case, and a successful open writes nothing to
    // standard error.
    auto [result, message] = OpenCom2On("Loop");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(message, "");
}

TEST_F(OpenTest, EveryCallRefusesAPortThatIsNotOpen) {
    // Opening and closing COM2 first makes identifier 1 a port that was once in use, so the loop
    // below covers both a closed port and ones never opened.
    ASSERT_EQ(OpenComm("COM2", 64, 64), 1);
    ASSERT_EQ(CloseComm(1), 0);
    DCB untouched{};
    // A nonzero pattern in every byte lets the memcmp below notice a refused call that writes into
    // the block, even one that only writes zeros.
    std::memset(&untouched, 0x5A, sizeof untouched);
    // 0 and 255 are the ends of the identifier range, while -1, 256 and 1000 lie outside it and
    // must be refused without being used as an index.
    for (int id : {-1, 0, 1, 255, 256, 1000}) {
        SCOPED_TRACE(id);
        char byte = 'x';
        DCB dcb = untouched;
        COMSTAT stat{7, 8, 9};
        EXPECT_EQ(ReadComm(id, &byte, 1), IE_BADID);
        EXPECT_EQ(WriteComm(id, &byte, 1), IE_BADID);
        EXPECT_EQ(TransmitCommChar(id, 'x'), IE_BADID);
        EXPECT_EQ(GetCommError(id, &stat), IE_BADID);
        EXPECT_EQ(GetCommState(id, &dcb), IE_BADID);
        EXPECT_EQ(FlushComm(id, 0), IE_BADID);
        EXPECT_EQ(FlushComm(id, 1), IE_BADID);
        EXPECT_EQ(EscapeCommFunction(id, SETDTR), IE_BADID);
        EXPECT_EQ(SetCommBreak(id), IE_BADID);
        EXPECT_EQ(ClearCommBreak(id), IE_BADID);
        EXPECT_EQ(CloseComm(id), IE_BADID);
        EXPECT_EQ(stat.status, 7);
        // Unary plus passes a promoted copy. The macros take their arguments by reference, which a
        // field of a packed structure cannot be bound to.
        EXPECT_EQ(+stat.cbInQue, 8);
        EXPECT_EQ(+stat.cbOutQue, 9);
        EXPECT_EQ(std::memcmp(&dcb, &untouched, sizeof dcb), 0);
        // SetCommState finds the port through the one-byte Id field, so identifiers outside 0 to
        // 255 cannot be expressed: -1 would turn into 255.
        if (id >= 0 && id <= 255) {
            dcb.Id = static_cast<std::uint8_t>(id);
            // The block is given valid settings, so that the refusal can only come from the port
            // not being open.
            dcb.BaudRate = 9600;
            dcb.ByteSize = 8;
            dcb.Parity = 0;
            dcb.StopBits = 0;
            EXPECT_EQ(SetCommState(&dcb), IE_BADID);
        }
    }
}

TEST_F(OpenTest, PortsAreIndependent) {
    ASSERT_EQ(OpenComm("COM1", 64, 64), 0);
    ASSERT_EQ(OpenComm("COM2", 64, 64), 1);
    EXPECT_EQ(WriteComm(0, "first", 5), 5);
    EXPECT_EQ(WriteComm(1, "second", 6), 6);
    // Both echoes are awaited before either port is read, so bytes that had strayed to the wrong
    // port would show up in the texts.
    ASSERT_TRUE(ReceivedCountReaches(0, 5));
    ASSERT_TRUE(ReceivedCountReaches(1, 6));
    EXPECT_EQ(ReadAll(0), "first");
    EXPECT_EQ(ReadAll(1), "second");
}

TEST_F(OpenTest, EscapeFunctionsWithoutLineEffect) {
    ASSERT_EQ(OpenComm("COM1", 64, 64), 0);
    EXPECT_EQ(EscapeCommFunction(0, RESETDEV), 0);
    EXPECT_EQ(EscapeCommFunction(0, GETMAXLPT), IE_BADID);  // no parallel ports
    // An unknown function number on an open port gives IE_DEFAULT, which sets it apart from the
    // IE_BADID of the request above.
    EXPECT_EQ(EscapeCommFunction(0, 0), IE_DEFAULT);
    EXPECT_EQ(EscapeCommFunction(0, 10), IE_DEFAULT);
}

std::atomic<int> handledSignals{0};

// The process's signals belong to the host: the ports' threads block them,
// so a handler the host installs never runs on one of them.
TEST_F(OpenTest, PortThreadsTakeNoSignalsOfTheProcess) {
    ASSERT_EQ(OpenComm("COM1", 64, 64), 0);
    ASSERT_EQ(OpenComm("COM2", 64, 64), 1);
    EXPECT_EQ(WriteComm(0, "busy", 4), 4);
    sigset_t usr1, old;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &old), 0);
    struct sigaction action {}, previous{};
    action.sa_handler = [](int) { handledSignals.fetch_add(1); };
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    handledSignals = 0;

    // Blocked on this thread, the signal can only be taken by another one;
    // the kernel hands it to such a thread at once, if there is one.
    ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (handledSignals == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(handledSignals, 0) << "a port's thread took the signal";
    sigset_t pending;
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_TRUE(sigismember(&pending, SIGUSR1));

    // Unblocked here, it comes to this thread.
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &old, nullptr), 0);
    EXPECT_EQ(handledSignals, 1);
    sigaction(SIGUSR1, &previous, nullptr);
}

using OpenDeathTest = DriverTest;

// The process ends with a port open and data moving: its thread must be
// stopped cleanly, not crash the exit.
TEST_F(OpenDeathTest, ExitWithAPortOpenIsClean) {
    // The threadsafe style runs the test program anew for the child. A plain fork would copy only
    // the calling thread, which does not suit a test about the port's own thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code must be 1, so a child killed by a signal fails the test. The 4000 bytes fit
    // the queue of 4096, which lets the write return at once with data still to be moved.
    EXPECT_EXIT(
        {
            int id = OpenComm("COM1", 4096, 4096);
            std::string data(4000, 'x');
            WriteComm(id, data.data(), static_cast<int>(data.size()));
            TerminateApp(1, 0);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
