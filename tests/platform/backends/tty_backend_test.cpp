// Terminal devices, on pseudo-terminal pairs the tests make: the driver
// opens the slave; the test plays the far end on the master and reads the
// settings the kernel keeps through its own descriptor of the slave.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "backend_fixture.h"
#include "comm/tty_termios.h"
#include "kernel_speed.h"

namespace backends {
namespace {

class TerminalTest : public BackendTest {
protected:
    int OpenDevice(int comNumber = 1) { return Open(comNumber, pty.slaveName); }

    termios Kept() const {
        termios settings{};
        tcgetattr(pty.slave, &settings);
        return settings;
    }

    DCB State(int id) {
        DCB dcb{};
        EXPECT_EQ(GetCommState(id, &dcb), 0);
        return dcb;
    }

    // What the far end receives: n bytes, or what came in ten seconds.
    std::string ReadMaster(std::size_t n) {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polling in slices of 100 ms brings the loop back to the deadline even when nothing
        // arrives. Timeouts and failed polls both just try again.
        while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
            pollfd wait{pty.master, POLLIN, 0};
            if (poll(&wait, 1, 100) <= 0) continue;
            char buffer[8192];
            // The read is capped at what is still missing, so bytes beyond n stay in the terminal
            // for the next call.
            ssize_t read = ::read(pty.master, buffer, std::min(sizeof buffer, n - got.size()));
            if (read > 0) got.append(buffer, static_cast<std::size_t>(read));
        }
        return got;
    }

    void WriteMaster(const std::string &data) {
        std::size_t written = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (written < data.size() && std::chrono::steady_clock::now() < deadline) {
            pollfd wait{pty.master, POLLOUT, 0};
            if (poll(&wait, 1, 100) <= 0) continue;
            // The terminal may take only part of the data, so the next pass goes on from the
            // offset reached.
            ssize_t n = write(pty.master, data.data() + written, data.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
        }
        // A failed ASSERT leaves only this helper: the calling test runs on, already marked as
        // failed.
        ASSERT_EQ(written, data.size());
    }

    // Opens COM1 (identifier 0) on device with a receive queue of rxSize,
    // and has the far end send sent: returns once the queue holds what of
    // it fits.
    static void OpenReceiving(const PtyPair &device, std::uint16_t rxSize, const std::string &sent) {
        ASSERT_EQ(Open(1, device.slaveName, rxSize), 0);
        ASSERT_EQ(write(device.master, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
        ASSERT_TRUE(ReceivedCountReaches(0, static_cast<int>(std::min<std::size_t>(sent.size(), rxSize))));
    }

    // Nothing the far end could read within a tenth of a second.
    bool MasterQuiet() {
        pollfd wait{pty.master, POLLIN, 0};
        // Only a timeout returns 0. Readable data, a hangup or a failed poll all count as not
        // quiet.
        return poll(&wait, 1, 100) == 0;
    }

    PtyPair pty;
};

TEST_F(TerminalTest, OpeningMakesTheDeviceRaw) {
    ASSERT_EQ(OpenDevice(), 0);
    termios kept = Kept();
    // With these flags set the terminal would gather input into lines, send it back as echo, or
    // turn control characters into signals.
    EXPECT_EQ(kept.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(kept.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | BRKINT), 0u);
    EXPECT_EQ(kept.c_oflag & OPOST, 0u);
    EXPECT_EQ(kept.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    // With HUPCL set, the last close would drop the modem lines.
    EXPECT_EQ(kept.c_cflag & HUPCL, 0u);
    // No rate has been asked for yet, so 9600 is what opening itself selects.
    EXPECT_EQ(KernelSpeed(pty.slave), 9600u);
}

TEST_F(TerminalTest, EveryRateTheCodesNameReachesTheDevice) {
    int id = OpenDevice();
    ASSERT_EQ(id, 0);
    struct Case {
        std::uint16_t field;
        std::uint32_t rate;
    } cases[] = {
        {CBR_110, 110},       {CBR_300, 300},       {CBR_600, 600},       {CBR_1200, 1200},
        {CBR_2400, 2400},     {CBR_4800, 4800},     {CBR_9600, 9600},     {CBR_14400, 14400},
        {CBR_19200, 19200},   {CBR_38400, 38400},   {CBR_56000, 56000},   {CBR_128000, 128000},
        {CBR_256000, 256000}, {CBR_115200, 115200}, {CBR_230400, 230400}, {CBR_460800, 460800},
        {CBR_921600, 921600}, {57600, 57600},       {2400, 2400},         {31250, 31250},
        {1234, 1234},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        DCB dcb = State(id);
        dcb.BaudRate = c.field;
        ASSERT_EQ(SetCommState(&dcb), 0);
        EXPECT_EQ(KernelSpeed(pty.slave), c.rate);
    }
}

TEST_F(TerminalTest, StopBitsParityAndFlowControlReachTheDevice) {
    int id = OpenDevice();
    ASSERT_EQ(id, 0);
    // The kernel keeps a pseudo-terminal at 8 bits without PARENB, but shows
    // the stop bits, PARODD and CMSPAR, and the flow control.
    struct Case {
        const char *name;
        std::uint8_t byteSize, parity, stopBits;
        bool ctsFlow, outX, inX;
        tcflag_t cflags;  // of CSTOPB, PARODD, CMSPAR, CRTSCTS
        tcflag_t iflags;  // of IXON, IXOFF
    } cases[] = {
        {"8N1", 8, NOPARITY, ONESTOPBIT, false, false, false, 0, 0},
        {"8N2", 8, NOPARITY, TWOSTOPBITS, false, false, false, CSTOPB, 0},
        {"5N1.5", 5, NOPARITY, ONE5STOPBITS, false, false, false, CSTOPB, 0},
        {"7O1", 7, ODDPARITY, ONESTOPBIT, false, false, false, PARODD, 0},
        {"7E1", 7, EVENPARITY, ONESTOPBIT, false, false, false, 0, 0},
        {"8M1", 8, MARKPARITY, ONESTOPBIT, false, false, false, PARODD | CMSPAR, 0},
        {"8S1", 8, SPACEPARITY, ONESTOPBIT, false, false, false, CMSPAR, 0},
        {"RTS/CTS", 8, NOPARITY, ONESTOPBIT, true, false, false, CRTSCTS, 0},
        {"XON out", 8, NOPARITY, ONESTOPBIT, false, true, false, 0, IXON},
        {"XON in", 8, NOPARITY, ONESTOPBIT, false, false, true, 0, IXOFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DCB dcb = State(id);
        dcb.ByteSize = c.byteSize;
        dcb.Parity = c.parity;
        dcb.StopBits = c.stopBits;
        // Both directions are switched together, since termios is checked for the single flag
        // CRTSCTS.
        dcb.fOutxCtsFlow = dcb.fRtsflow = c.ctsFlow;
        dcb.fOutX = c.outX;
        dcb.fInX = c.inX;
        // Characters other than the usual 0x11 and 0x13 show that the DCB's own values reach the
        // device. They are expected there even in the cases without XON/XOFF flow control.
        dcb.XonChar = 0x05;
        dcb.XoffChar = 0x06;
        ASSERT_EQ(SetCommState(&dcb), 0);
        termios kept = Kept();
        // The mask covers all four flags, so a flag the case does not name must be clear. 5N1.5
        // expects CSTOPB like 8N2, because termios has no setting for one and a half stop bits.
        EXPECT_EQ(kept.c_cflag & (CSTOPB | PARODD | CMSPAR | CRTSCTS), c.cflags);
        EXPECT_EQ(kept.c_iflag & (IXON | IXOFF), c.iflags);
        EXPECT_EQ(kept.c_cc[VSTART], 0x05);
        EXPECT_EQ(kept.c_cc[VSTOP], 0x06);
        // 7E1 leaves the same four flags as 8N1, namely none, so only the state read back from the
        // driver tells even parity from no parity. The unary plus makes ints, which a failure
        // prints as numbers.
        EXPECT_EQ(+State(id).Parity, +c.parity);
    }
}

TEST_F(TerminalTest, DtrDsrHandshakeIsRefusedAndTheDeviceKeepsItsSettings) {
    int id = OpenDevice();
    ASSERT_EQ(id, 0);
    DCB dcb = State(id);
    // The baseline differs both from the 9600 baud set at opening and from the request below, so
    // neither a reset nor a partly applied request could pass for it.
    dcb.BaudRate = CBR_19200;
    dcb.StopBits = TWOSTOPBITS;
    ASSERT_EQ(SetCommState(&dcb), 0);
    // Pass 0 asks for fOutxDsrFlow alone, pass 1 for fDtrflow alone. Each request also carries a
    // valid new rate and stop bits, which must not get through when the handshake is refused.
    for (int flag = 0; flag < 2; ++flag) {
        DCB asked = dcb;
        asked.BaudRate = CBR_38400;
        asked.StopBits = ONESTOPBIT;
        (flag == 0 ? asked.fOutxDsrFlow : asked.fDtrflow) = 1;
        EXPECT_EQ(SetCommState(&asked), IE_DEFAULT);
        EXPECT_EQ(KernelSpeed(pty.slave), 19200u);
        EXPECT_NE(Kept().c_cflag & CSTOPB, 0u);
        DCB now = State(id);
        EXPECT_EQ(+now.BaudRate, +CBR_19200);
        // The sum is zero only if both flags are clear in the block the driver kept.
        EXPECT_EQ(now.fOutxDsrFlow + now.fDtrflow, 0);
    }
}

TEST_F(TerminalTest, BlocksOfEveryByteValuePassUnchangedBothWays) {
    int id = OpenDevice();
    ASSERT_EQ(id, 0);
    const std::string out = Pattern(200000, 1), in = Pattern(200000, 2);
    std::string received;
    // Both directions run at once: the reader empties the master while this thread writes, and the
    // writer fills it while this thread may still be writing. Without the reader, the terminal
    // would fill up and hold back WriteAll.
    std::thread reader([&] { received = ReadMaster(out.size()); });
    std::thread writer([&] { WriteMaster(in); });
    EXPECT_TRUE(WriteAll(id, out));
    std::string got = ReadCount(id, in.size());
    // The join must come before received is looked at, because the reader thread assigns it.
    reader.join();
    writer.join();
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 200000 bytes; the
    // counts are printed instead.
    EXPECT_TRUE(received == out) << received.size() << " of " << out.size() << " bytes came out";
    EXPECT_TRUE(got == in) << got.size() << " of " << in.size() << " bytes came in";
    // A pseudo-terminal holds its sender back: nothing was lost.
    EXPECT_EQ(GetCommError(id, nullptr), 0);
}

TEST_F(TerminalTest, XoffFromTheFarEndHoldsOutputUntilXon) {
    int id = OpenDevice();
    ASSERT_EQ(id, 0);
    DCB dcb = State(id);
    dcb.fOutX = 1;
    dcb.XonChar = 0x05;
    dcb.XoffChar = 0x06;
    ASSERT_EQ(SetCommState(&dcb), 0);
    // The marker arrives after the device has seen the XOFF before it.
    WriteMaster("\x06m");
    // Getting "m" as the first byte also shows that the XOFF character was taken out of the input
    // and not delivered as data.
    EXPECT_EQ(ReadCount(id, 1), "m");
    // The write is still accepted while output is stopped; the bytes wait until the XON below.
    ASSERT_TRUE(WriteAll(id, "held"));
    EXPECT_TRUE(MasterQuiet());
    WriteMaster("\x05");
    EXPECT_EQ(ReadMaster(4), "held");
    // The usual XON and XOFF characters are plain data now.
    WriteMaster("\x11\x13");
    EXPECT_EQ(ReadCount(id, 2), "\x11\x13");
}

TEST_F(TerminalTest, PseudoTerminalHasItsLinesPresentAndTakesLineRequests) {
    int id = OpenDevice();
    ASSERT_EQ(id, 0);
    EXPECT_EQ(ModemStatus(id), MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON);
    for (int function : {CLRDTR, SETDTR, CLRRTS, SETRTS}) EXPECT_EQ(EscapeCommFunction(id, function), 0);
    EXPECT_EQ(SetCommBreak(id), 0);
    EXPECT_EQ(ClearCommBreak(id), 0);
    // A dropped and raised line or a break leaves no trace in the status, which is the same as
    // before the requests.
    EXPECT_EQ(ModemStatus(id), MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON);
}

TEST_F(TerminalTest, ASecondOpenerIsRefusedInThisProcessAndInAnother) {
    ASSERT_EQ(OpenDevice(1), 0);
    // Port 2 is free, so the refusal comes from the device being in use, not from the port number.
    EXPECT_EQ(OpenDevice(2), IE_OPEN);
    {
        // The child opens the same slave as its own COM1 and prints the result as a line. The
        // inner block ends it before this process closes the port.
        Child other({"open"}, {"PELION_COM1=" + pty.slaveName});
        EXPECT_EQ(other.Line(), std::to_string(IE_OPEN));
    }
    ASSERT_EQ(CloseComm(0), 0);
    // This child stays in scope to the end of the test and so still has the device when the last
    // open is tried.
    Child other({"open"}, {"PELION_COM1=" + pty.slaveName});
    EXPECT_EQ(other.Line(), "0");
    // ... and now this process is the second.
    EXPECT_EQ(OpenDevice(2), IE_OPEN);
}

// Processor time of this process while it sleeps a while.
double CpuMsWhileSleeping() {
    auto cpuMs = [] {
        rusage usage{};
        // RUSAGE_SELF adds up all threads of the process, so a port thread that spins shows here
        // although the calling thread sleeps. Spinning through the sleep would cost about 300 ms,
        // well over the 100 ms the tests allow.
        getrusage(RUSAGE_SELF, &usage);
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    };
    double before = cpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return cpuMs() - before;
}

TEST_F(TerminalTest, ADeviceThatGoesAwayEndsReadsAndWritesWithoutSpinning) {
    struct Case {
        std::uint16_t rxSize;
        std::size_t sent;  // before the device goes; more than fit stay with it
    } cases[] = {{4096, 4}, {256, 1000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rxSize);
        PtyPair device;
        const std::string sent = Pattern(c.sent);
        ASSERT_NO_FATAL_FAILURE(OpenReceiving(device, c.rxSize, sent));
        const int id = 0;
        std::size_t held = std::min<std::size_t>(c.sent, c.rxSize);
        device.CloseMaster();
        EXPECT_LT(CpuMsWhileSleeping(), 100.0) << "the port's thread spins on the dead device";
        // What came before is still read; then the line reports its end.
        std::string got;
        EXPECT_TRUE(IdleUntil([&] {
            char buffer[512];
            int n = ReadComm(id, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
            return n == IE_HARDWARE;
        }));
        EXPECT_GE(got.size(), held);
        EXPECT_EQ(got, sent.substr(0, got.size()));
        EXPECT_EQ(WriteComm(id, "abc", 3), -3);
        EXPECT_EQ(ModemStatus(id), 0);
        EXPECT_TRUE(IdleUntil([&] { return Status(id).cbOutQue == 0; }));
        EXPECT_LT(CpuMsWhileSleeping(), 100.0);
        EXPECT_EQ(CloseComm(id), 0);
    }
}

TEST_F(TerminalTest, FullReceiveQueueLeavesTheRestWithThePseudoTerminal) {
    // With queues of 256 bytes, the 100000 bytes fill the receive queue hundreds of times over, so
    // the driver must leave input unread until there is room.
    int id = Open(1, pty.slaveName, 256, 256);
    ASSERT_EQ(id, 0);
    const std::string in = Pattern(100000, 3);
    std::thread writer([&] { WriteMaster(in); });
    std::string got = ReadCount(id, in.size());
    writer.join();
    EXPECT_TRUE(got == in) << got.size() << " of " << in.size() << " bytes";
    EXPECT_EQ(GetCommError(id, nullptr) & CE_RXOVER, 0);
}

// A pseudo-terminal hands what it takes straight to its other end: a
// transmit flush just after must not take it back from the far end.
TEST_F(TerminalTest, ATransmitFlushLeavesWhatThePseudoTerminalTookWithTheFarEnd) {
    int id = OpenDevice();
    ASSERT_EQ(id, 0);
    EXPECT_EQ(LostToTransmitFlushes(id, pty.master, 200), std::vector<std::string>{});
}

// While the caller waits it reads the line itself; once it has gone longer
// than its lease without waiting, the port's thread reads again.  Bytes
// that cross these hand-overs, both ways and with the queue full and the
// rest held back in the pseudo-terminal, arrive once each and in order.
TEST_F(TerminalTest, CallerAndPortThreadTakeTurnsReadingAndKeepEveryByteInOrder) {
    using namespace std::chrono;
    int id = Open(1, pty.slaveName, 256, 256);
    ASSERT_EQ(id, 0);
    const std::string in = Pattern(200000, 5);
    unsigned seed = static_cast<unsigned>(steady_clock::now().time_since_epoch().count());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::thread writer([&] {
        std::mt19937 random(seed);
        for (std::size_t at = 0; at < in.size();) {
            std::size_t n = std::min<std::size_t>(1 + random() % 600, in.size() - at);
            WriteMaster(in.substr(at, n));
            at += n;
            if (random() % 4 == 0) std::this_thread::sleep_for(microseconds(random() % 2000));
        }
    });
    std::mt19937 random(seed + 1);
    std::string got;
    auto takeWhatWaits = [&] {
        char buffer[300];
        int n = ReadComm(id, buffer, 1 + static_cast<int>(random() % sizeof buffer));
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    };
    auto deadline = steady_clock::now() + seconds(30);
    while (got.size() < in.size() && steady_clock::now() < deadline) {
        auto waiting = steady_clock::now() + milliseconds(random() % 20);
        while (got.size() < in.size() && steady_clock::now() < waiting) {
            takeWhatWaits();
            pelion::platform::IdleWait();
        }
        // Busy past the lease now and then: the port's thread takes over.
        auto busy = steady_clock::now() + milliseconds(random() % 3 == 0 ? 50 : 0);
        while (steady_clock::now() < busy) takeWhatWaits();
    }
    writer.join();
    EXPECT_TRUE(got == in) << got.size() << " of " << in.size() << " bytes, same up to "
                           << std::mismatch(got.begin(), got.end(), in.begin(), in.end()).first - got.begin();
}

// A caller that keeps sending without waiting (a streaming sender whose
// line takes every block at once) sees the far end's answer within a few
// blocks, though the port's thread has stepped back for the caller's lease:
// the caller reads the line itself.
TEST_F(TerminalTest, AnAnswerToACallerThatKeepsSendingShowsWithinAFewBlocks) {
    using namespace std::chrono;
    struct Question {
        const char *name;
        int (*ask)(int id);  // how many bytes of the answer it shows
        bool takes;          // it takes them from the queue
    };
    const Question questions[] = {
        {"the receive count", [](int id) { return int(Status(id).cbInQue); }, false},
        {"a read",
         [](int id) {
             char buffer[64];
             return std::max(ReadComm(id, buffer, sizeof buffer), 0);
         },
         true},
    };
    constexpr int kBlocks = 16;
    const std::string block(1024, 'x');
    int id = Open(1, pty.slaveName);
    ASSERT_EQ(id, 0);
    // A first byte, taken by waiting: the port's thread has been woken since
    // the caller's waits took the line and has stepped back.
    WriteMaster("a");
    ASSERT_TRUE(ReceivedCountReaches(id, 1));
    ASSERT_EQ(ReadAll(id), "a");
    const std::string answer = "go back";
    for (const Question &question : questions) {
        SCOPED_TRACE(question.name);
        bool decided = false;
        for (int attempt = 0; attempt < 5 && !decided; ++attempt) {
            TakeActivity();
            auto leased = steady_clock::now();
            WriteMaster(answer);
            // Until the kernel holds the answer for the port's device.
            int held = 0;
            for (auto until = leased + milliseconds(20); held < int(answer.size()) && steady_clock::now() < until;) {
                std::this_thread::sleep_for(microseconds(100));
                ioctl(pty.slave, FIONREAD, &held);
            }
            int seen = 0;
            int sent = 0;
            while (sent < kBlocks && seen == 0) {
                ASSERT_EQ(WriteComm(id, block.data(), int(block.size())), int(block.size()));
                ++sent;
                seen = question.ask(id);
            }
            // Past the lease (a test thread kept off the processor) the
            // port's thread reads again, and may have: no telling then.
            if (held == int(answer.size()) && steady_clock::now() - leased < milliseconds(20)) {
                EXPECT_EQ(seen, int(answer.size())) << "after " << sent << " blocks";
                decided = true;
            }
            std::size_t rest = answer.size() - (question.takes ? std::size_t(seen) : 0);
            ASSERT_EQ(ReadCount(id, rest).size(), rest);
            ASSERT_EQ(ReadMaster(std::size_t(sent) * block.size()).size(), std::size_t(sent) * block.size());
        }
        EXPECT_TRUE(decided) << "every attempt outlasted the lease";
    }
}

// The caller's idle wait keeps its set of lines from one wait to the next:
// a port opened, or closed and opened again, between waits is read by the
// next wait, and a port that closes leaves the others watched.  (A line
// leased to the caller's waits and missing from their set would stay unread
// for as long as the caller kept waiting.)
TEST_F(TerminalTest, PortsOpenedAndClosedBetweenWaitsAreReadByTheNextWaits) {
    PtyPair other;
    auto arrives = [&](int master, int id, const std::string &bytes) {
        EXPECT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        return ReadCount(id, bytes.size()) == bytes;
    };
    ASSERT_EQ(Open(1, pty.slaveName), 0);
    EXPECT_TRUE(arrives(pty.master, 0, "first"));
    ASSERT_EQ(Open(2, other.slaveName), 1);
    EXPECT_TRUE(arrives(other.master, 1, "second"));
    EXPECT_TRUE(arrives(pty.master, 0, "first again"));
    ASSERT_EQ(CloseComm(0), 0);
    EXPECT_TRUE(arrives(other.master, 1, "after the close"));
    ASSERT_EQ(Open(1, pty.slaveName), 0);
    EXPECT_TRUE(arrives(pty.master, 0, "reopened"));
    EXPECT_TRUE(arrives(other.master, 1, "beside it"));
}

// A line the caller may not read now (no room where it holds its sender
// back, a line that has hung up) is readable to the kernel all the while:
// the caller's idle waits leave it out, and still wait their time.
TEST_F(TerminalTest, IdleWaitsDoNotSpinOnALineTheCallerMayNotRead) {
    using namespace std::chrono;
    struct Case {
        const char *name;
        std::uint16_t rxSize;
        std::size_t sent;
        bool hangUp;
    } cases[] = {{"a full queue", 256, 1000, false}, {"a hung-up line", 4096, 4, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PtyPair device;
        const std::string sent = Pattern(c.sent);
        ASSERT_NO_FATAL_FAILURE(OpenReceiving(device, c.rxSize, sent));
        const int id = 0;
        if (c.hangUp) {
            ASSERT_EQ(ReadCount(id, c.sent), sent);
            device.CloseMaster();
            char byte;
            ASSERT_TRUE(IdleUntil([&] { return ReadComm(id, &byte, 1) == IE_HARDWARE; }));
        }
        TakeActivity();
        constexpr int kWaits = 10;
        auto start = steady_clock::now();
        for (int i = 0; i < kWaits; ++i) pelion::platform::IdleWait();
        EXPECT_GE(steady_clock::now() - start, milliseconds(kWaits));
        EXPECT_EQ(CloseComm(id), 0);
    }
}

TEST_F(TerminalTest, PathsThatAreNoTerminalDevicesAreRefused) {
    ::testing::internal::CaptureStderr();
    // /dev/null can be opened but is no terminal, while the second path fails at the open itself.
    // Both give the same code, so the messages tell them apart.
    EXPECT_EQ(Open(1, "/dev/null"), IE_HARDWARE);
    EXPECT_EQ(Open(1, directory + "/missing"), IE_HARDWARE);
    std::string messages = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("/dev/null is not a terminal device"), std::string::npos) << messages;
    EXPECT_NE(messages.find("No such file or directory"), std::string::npos) << messages;
}

// While a device still holds bytes, the I/O side waits once for as long as
// they take to leave at the line's speed, instead of asking every few
// milliseconds.
TEST(DeviceDrain, WaitLastsAsLongAsTheUnsentBytesTakeAtTheLinesSpeed) {
    using pelion::platform::comm::FrameBits;
    using pelion::platform::comm::LineFormat;
    using pelion::platform::comm::SendingMs;
    struct Case {
        std::uint32_t rate;
        int dataBits;
        std::uint8_t parity;
        bool twoStopBits;
        std::size_t unsent;
        int frameBits;
        int ms;
    } cases[] = {
        {115200, 8, NOPARITY, false, 4096, 10, 356},  // 355.6 ms, rounded up
        {115200, 8, NOPARITY, false, 4095, 10, 356},
        {9600, 8, NOPARITY, false, 960, 10, 1000},    // exactly a second
        {9600, 7, EVENPARITY, true, 960, 11, 1100},   // parity and a second stop bit
        {300, 5, NOPARITY, false, 3, 7, 70},
        {921600, 8, NOPARITY, false, 1, 10, 1},       // never a wait of 0 for bytes held
        {110, 8, MARKPARITY, true, 65535, 12, 7149273},
        {9600, 8, NOPARITY, false, 0, 10, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " bit/s, " + std::to_string(c.unsent) + " bytes");
        LineFormat format;
        format.rate = c.rate;
        format.dataBits = c.dataBits;
        format.parity = c.parity;
        format.twoStopBits = c.twoStopBits;
        EXPECT_EQ(FrameBits(format), c.frameBits);
        EXPECT_EQ(SendingMs(c.rate, FrameBits(format), c.unsent), c.ms);
    }
}

}  // namespace
}  // namespace backends
