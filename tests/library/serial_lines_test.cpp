// The library on real lines: a pseudo-terminal made by the test, cables
// between two ports of this host and to a pelion program in a second
// process.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "pelion/platform/clock.h"
#include "pelion/platform/messages.h"
#include "support/library_fixture.h"

// Exercises the library over endpoints whose far side the test can observe. A pseudo-terminal lets
// a test read back the terminal settings through a descriptor of its own, a cable joins two ports,
// and a spawned program acts as another host. The fixture names a temporary cable directory in the
// environment before the test body runs. Each test then sets the port's variable, or the program's
// --port option, before the port is opened. Spawned programs inherit that environment, so both
// processes look for the cable in the same directory.
extern char **environ;

namespace pelion::testing {
namespace {

// The pelion program in a second process, its output collected.
class PelionProcess {
public:
    // Starts the program with empty input and its standard output on a pipe; standard error stays
    // the test's own. Both pipe ends are close-on-exec, so the child keeps just the copy made on
    // descriptor 1.
    explicit PelionProcess(const std::vector<std::string> &args) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> all = {PELION_PROGRAM_FILE, "--lib", PELION_LIBRARY_FILE};
        all.insert(all.end(), args.begin(), args.end());
        // These pointers refer into the strings of `all`, which must therefore be complete before
        // this loop and outlive the spawn.
        std::vector<char *> argv;
        for (std::string &arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int failed = posix_spawn(&pid_, PELION_PROGRAM_FILE, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The child now holds the last write end. If this copy stayed open, the read loop in
        // Finish would never reach end of file.
        close(out[1]);
        output_ = out[0];
        // After a failed spawn the pid is unspecified; -1 makes Finish return an empty string
        // without waiting for a process.
        if (failed != 0) pid_ = -1;
    }
    ~PelionProcess() { Finish(); }

    // Waits for the program to end; what it printed.
    std::string Finish() {
        // Drains the pipe before reaping, since a child blocked on a full pipe would never exit.
        // Clearing pid_ makes a second call, such as the destructor's, return the stored text
        // again.
        if (pid_ > 0) {
            char buffer[1024];
            ssize_t n;
            while ((n = read(output_, buffer, sizeof buffer)) > 0) printed_.append(buffer, static_cast<std::size_t>(n));
            waitpid(pid_, nullptr, 0);
            close(output_);
            pid_ = -1;
        }
        return printed_;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string printed_;
};

class SerialLinesTest : public LibraryTest {
protected:
    void TearDown() override {
        // The base class tears down first, while the cable directory and the test clock are still
        // in place. The clock is not a member of the fixture, so it has to be switched back
        // explicitly.
        LibraryTest::TearDown();
        platform::SetTestClock(false);
        std::filesystem::remove_all(directory_);
    }

    std::int32_t OpenPort(int port, int flags = 0, int txSize = 1024) {
        return Int("PLOPENCOM", {Arg::integer(port), Arg::integer(1024), Arg::integer(txSize), Arg::integer(flags)});
    }

    // Calls the line function until it gives `expected`; false after ten
    // seconds.
    bool Becomes(const char *function, int port, bool expected) {
        // The deadline uses the steady clock, so it also holds when the library runs on the test
        // clock. A function that clears what it reports is consumed by the call that matches.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Logical(function, {Arg::integer(port)}) != expected) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            platform::IdleWait();
        }
        return true;
    }

    // Ends that are to meet use the same name, "lines"; options may differ. "pace=1" gives
    // "cable:lines?pace=1".
    static std::string Cable(const std::string &options = "") {
        return "cable:lines" + (options.empty() ? "" : "?" + options);
    }

    // Must stay declared before cableDir_, whose initialiser reads it: members are initialised in
    // declaration order.
    std::string directory_ = [] {
        char pattern[] = "/tmp/pelion-lines-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    ScopedEnv cableDir_{"PELION_CABLE_DIR", directory_};
};

TEST_F(SerialLinesTest, SpeedsParityAndStopBitsReachAPseudoTerminal) {
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ScopedEnv com1("PELION_COM1", name);
    ASSERT_EQ(OpenPort(0), 0);
    // The slave descriptor and the library's port are the same terminal, so a fresh tcgetattr
    // shows what the library last set.
    auto kept = [&] {
        termios settings{};
        tcgetattr(slave, &settings);
        return settings;
    };
    auto speed = [&] {
        termios settings = kept();
        return cfgetospeed(&settings);
    };
    // Each rate differs from the one before, so a call that changed nothing would show. The list
    // must end with 300, the speed expected after the refused rate below.
    struct Rate {
        std::int32_t rate;
        speed_t constant;
    } rates[] = {{19200, B19200},   {2400, B2400},     {38400, B38400},   {57600, B57600},
                 {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
                 {300, B300}};
    for (const Rate &r : rates) {
        SCOPED_TRACE(r.rate);
        EXPECT_EQ(Int("PLSETBAUD", {Arg::integer(0), Arg::integer(r.rate)}), 0);
        EXPECT_EQ(speed(), r.constant);
        EXPECT_EQ(Int("PLGETBAUD", {Arg::integer(0)}), r.rate);
    }
    // A rate the conversion table does not name is refused; the device
    // keeps its speed.
    EXPECT_EQ(Int("PLSETBAUD", {Arg::integer(0), Arg::integer(76800)}), -500);
    EXPECT_EQ(speed(), speed_t(B300));

    // The kernel keeps PARODD and CMSPAR on a pseudo-terminal (not PARENB).
    struct Parity {
        std::int32_t code;
        tcflag_t flags;
    } parities[] = {{8, PARODD}, {40, PARODD | CMSPAR}, {56, CMSPAR}, {0, 0}};
    // With CMSPAR, PARODD means mark parity and its absence means space. Even parity would differ
    // from none only in PARENB, so it cannot be checked here.
    for (const Parity &p : parities) {
        SCOPED_TRACE(p.code);
        EXPECT_EQ(Int("PLSPARITY", {Arg::integer(0), Arg::integer(p.code)}), 0);
        EXPECT_EQ(kept().c_cflag & (PARODD | CMSPAR), p.flags);
        EXPECT_EQ(Int("PLGPARITY", {Arg::integer(0)}), p.code);
    }
    EXPECT_EQ(Int("PLSSTOPBIT", {Arg::integer(0), Arg::integer(2)}), 0);
    EXPECT_NE(kept().c_cflag & CSTOPB, 0u);
    EXPECT_EQ(Int("PLSSTOPBIT", {Arg::integer(0), Arg::integer(1)}), 0);
    EXPECT_EQ(kept().c_cflag & CSTOPB, 0u);
    // Linux has no DTR/DSR handshake on terminal devices.
    EXPECT_EQ(Int("PLSDTRDSRF", {Arg::integer(0), Arg::logical(true)}), -500);
    EXPECT_EQ(Int("PLGFLOSTAT", {Arg::integer(0)}), 0);
    EXPECT_EQ(Int("PLSRTSCTSF", {Arg::integer(0), Arg::logical(true)}), 0);
    EXPECT_NE(kept().c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(Int("PLCLOSECOM", {Arg::integer(0), Arg::integer(0)}), 0);
    close(master);
    close(slave);
}

TEST_F(SerialLinesTest, DtrRtsAndBreakAreSeenAtTheOtherEndOfACable) {
    ScopedEnv com1("PELION_COM1", Cable()), com2("PELION_COM2", Cable());
    ASSERT_EQ(OpenPort(0), 0);
    // Opened with both lines left off.
    ASSERT_EQ(OpenPort(1, 3), 0);
    EXPECT_TRUE(Becomes("PLGETDSR", 1, true));
    EXPECT_TRUE(Becomes("PLGETCTS", 0, false));
    EXPECT_FALSE(Logical("PLGETCD", {Arg::integer(0)}));
    // The cases build on each other: DTR stays off through the first three, where CTS remaining on
    // shows that RTS is independent of it. DTR drives both DSR and CD at the far end, RTS drives
    // CTS.
    struct Case {
        const char *function;
        bool on;
        const char *seen;  // at port 1
        bool expected;
    } cases[] = {
        {"PLCTRLDTR", false, "PLGETDSR", false}, {"PLCTRLDTR", false, "PLGETCD", false},
        {"PLCTRLDTR", false, "PLGETCTS", true},  {"PLCTRLRTS", false, "PLGETCTS", false},
        {"PLCTRLDTR", true, "PLGETCD", true},    {"PLCTRLRTS", true, "PLGETCTS", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.function) + (c.on ? " on, " : " off, ") + c.seen);
        EXPECT_EQ(Int(c.function, {Arg::integer(0), Arg::logical(c.on)}), 0);
        EXPECT_TRUE(Becomes(c.seen, 1, c.expected));
    }
    EXPECT_EQ(Int("PLCTRLDTR", {Arg::integer(1), Arg::logical(true)}), 0);
    EXPECT_TRUE(Becomes("PLGETCD", 0, true));

    // A break is seen once, and the flag is cleared by seeing it.
    EXPECT_TRUE(Logical("PLTXBREAK", {Arg::integer(1), Arg::integer(1)}));
    EXPECT_TRUE(Logical("PLTXBREAK", {Arg::integer(1), Arg::integer(0)}));
    // The break has already ended when port 0 looks, so the flag has to outlast the break itself.
    EXPECT_TRUE(Becomes("PLGETBI", 0, true));
    EXPECT_FALSE(Logical("PLGETBI", {Arg::integer(0)}));
}

TEST_F(SerialLinesTest, CarrierLossEndsAReceiveLine) {
    ScopedEnv com1("PELION_COM1", Cable());
    ASSERT_EQ(OpenPort(0), 0);
    // The other end: another host that sends a little, waits a second and
    // closes its port.
    PelionProcess other({"--port", "COM1=" + Cable(), "-e", "? PLOPENCOM(0, 1024, 1024, 0)", "-e",
                         "? PLTXSTRING(0, 'AB')", "-e", "? PLWAITCHR(0, 18)", "-e", "? PLCLOSECOM(0, 0)"});
    // Carrier must be up first, so that the receive sees it drop rather than finding it absent.
    ASSERT_TRUE(Becomes("PLGETCD", 0, true));
    std::int32_t result =
        Int("PLRXSTRING", {Arg::integer(0), Arg::ref("line"), Arg::integer(80), Arg::integer(13), Arg::integer(10),
                           Arg::logical(true), Arg::logical(false), Arg::integer(0), Arg::integer(0)});
    EXPECT_EQ(result, -489);
    EXPECT_EQ(host->variable("line").asText(), "AB");
    // One line per -e: the open, two characters sent, the wait that ended with nothing received,
    // the close.
    EXPECT_EQ(other.Finish(), "0\n2\n-492\n0\n");
}

TEST_F(SerialLinesTest, AFullTransmitQueueTakesWhatFits) {
    // A paced line drains at 960 bytes a second of the virtual clock.
    platform::SetTestClock(true, 100000, {12, 0, 0, 0});
    ScopedEnv com1("PELION_COM1", Cable("pace=1")), com2("PELION_COM2", Cable());
    ASSERT_EQ(OpenPort(0, 0, 100), 0);
    ASSERT_EQ(OpenPort(1), 0);
    const std::string data(250, 'x');
    // Of 250 bytes the 100-byte queue takes 100. The second call gets 0, as no virtual time has
    // passed for the line to drain.
    EXPECT_EQ(Int("PLTXBUFFER", {Arg::integer(0), Arg::text(data)}), 100);
    EXPECT_EQ(Int("PLTXBUFFER", {Arg::integer(0), Arg::text(data)}), 0);
    EXPECT_TRUE(Logical("PLTXFULL", {Arg::integer(0)}));
    EXPECT_EQ(Int("PLGTXSPACE", {Arg::integer(0)}), 0);
    // Ten bytes arrive after 10.4 ms, the hundred after 104.2 ms.
    std::uint32_t start = GetTickCount();
    EXPECT_EQ(Int("PLWTRXCNT", {Arg::integer(1), Arg::integer(18), Arg::integer(10)}), 0);
    EXPECT_NEAR(GetTickCount() - start, 11, 1);
    EXPECT_EQ(Int("PLWTRXCNT", {Arg::integer(1), Arg::integer(18), Arg::integer(100)}), 0);
    // Counted from the same start as the ten bytes, so this is the total: 100 / 960 s, give or
    // take a millisecond of rounding.
    EXPECT_NEAR(GetTickCount() - start, 105, 1);
    EXPECT_EQ(Int("PLGRXCOUNT", {Arg::integer(1)}), 100);
}

TEST_F(SerialLinesTest, ASecondProcessOpeningTheSameDeviceIsRefused) {
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ScopedEnv com1("PELION_COM1", name);
    ASSERT_EQ(OpenPort(0), 0);
    std::vector<std::string> open = {"--port", std::string("COM1=") + name, "-e", "? PLOPENCOM(0, 1024, 1024, 0)"};
    EXPECT_EQ(PelionProcess(open).Finish(), "-496\n");
    EXPECT_EQ(Int("PLCLOSECOM", {Arg::integer(0), Arg::integer(0)}), 0);
    // The same command succeeds once the port is closed, which shows that the refusal came from
    // the open port and not from the device or the arguments.
    EXPECT_EQ(PelionProcess(open).Finish(), "0\n");
    close(master);
    close(slave);
}

}  // namespace
}  // namespace pelion::testing
