// ZMODEM against Debian's lrzsz (sz and rz) on the port's pseudo-terminal,
// both ways: batches of files of the sizes that matter, CRC-32 on and off,
// the file management requests sz makes, crash recovery after sz was
// killed, a send whose receiver was killed, and sz's other modes (escaped
// control characters, windows, short subpackets, a remote command).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <tuple>

#include "pelion/platform/comm.h"
#include "support/zmodem_support.h"

namespace pelion::testing {
namespace {

using namespace std::chrono_literals;
using hostkit::HookResult;

constexpr auto kPeerPatience = 60s;
constexpr std::time_t kOlder = kOfferTime - 86400;

struct Sample {
    std::string name;
    std::string data;
};

// Every byte value, also right after '@' and 0xC0 (where CR must be
// escaped), so that every escape is exercised.
std::string EveryEscape() {
    std::string data;
    for (int b = 0; b < 256; ++b) data += static_cast<char>(b);
    for (char before : {'@', '\xC0'})
        for (int b = 0; b < 256; ++b) data += std::string{before, static_cast<char>(b)};
    return data;
}

std::vector<Sample> Batch() {
    return {{"empty", ""},
            {"one", "x"},
            {"k1023", Pattern(1023, 1)},
            {"k1024", Pattern(1024, 2)},
            {"k1025", Pattern(1025, 3)},
            {"escapes", EveryEscape()},
            {"k300", Pattern(300000, 4)}};
}

std::string Names(const std::vector<Sample> &samples) {
    std::string names;
    for (const Sample &s : samples) names += " " + s.name;
    return names;
}

class LrzszZmodemTest : public ZmodemTest {
protected:
    void SetUp() override {
        ZmodemTest::SetUp();
        if (HasFatalFailure()) return;
        tree.makeDirectory("src");
        tree.makeDirectory("dst");
        OpenPort("pty:" + PtyLine(tree));
    }

    // A fresh pseudo-terminal: nothing of an earlier exchange left in it.
    void Reopen() {
        ClosePort();
        OpenPort("pty:" + PtyLine(tree));
    }

    std::string Log(const std::string &name) const { return tree.path(name + ".log"); }

    std::unique_ptr<ChildProcess> Sz(const std::string &arguments) {
        return StartSz(PtyLine(tree), tree.path("src"), "-q " + arguments, Log("sz"));
    }
    std::unique_ptr<ChildProcess> Rz(const std::string &options = "") {
        return StartRz(PtyLine(tree), tree.path("dst"), options, Log("rz"));
    }

    // Each dated to an odd second of its own, which every side keeps.
    void MakeSources(const std::vector<Sample> &samples) {
        std::time_t time = kOfferTime + 1;
        for (const Sample &s : samples) MakeFile("src/" + s.name, s.data, time += 2);
    }

    // The peer ended well.
    static void ExpectPeerDone(ChildProcess &peer) {
        EXPECT_EQ(peer.wait(kPeerPatience), std::optional<int>(0)) << peer.output();
    }

    static time_t EpochTime(const std::string &path) {
        struct stat status {};
        return stat(path.c_str(), &status) == 0 ? status.st_mtime : -1;
    }

    // Received from sz: identical, and dated as sz offered (the source's
    // time as a count of seconds, taken as wall-clock time here).
    void ExpectReceivedFromSz(const Sample &s) {
        EXPECT_TRUE(SameBytes(tree.contents("dst/" + s.name), s.data)) << s.name;
        EXPECT_EQ(WallClockTime("dst/" + s.name), EpochTime(tree.path("src/" + s.name))) << s.name;
    }
    // Received by rz: identical, and dated as this library offered it (the
    // wall-clock time as a count of seconds, which rz takes as it is).
    void ExpectReceivedByRz(const Sample &s) {
        EXPECT_TRUE(SameBytes(tree.contents("dst/" + s.name), s.data)) << s.name;
        EXPECT_EQ(EpochTime(tree.path("dst/" + s.name)), WallClockTime("src/" + s.name)) << s.name;
    }

    // Runs action once, at the first host service after condition holds.
    void When(std::function<bool()> condition, std::function<void()> action) {
        host->setServiceHook([=, done = false](hostkit::Host &, const hostkit::ServiceCall &,
                                               HostRequest &) mutable {
            if (!done && condition()) {
                done = true;
                action();
            }
            return HookResult::Continue;
        });
    }

    std::uintmax_t SizeOf(const std::string &relative) const {
        std::error_code error;
        std::uintmax_t size = std::filesystem::file_size(tree.path(relative), error);
        return error ? 0 : size;
    }

    // A peer that dies mid-way leaves this side to its time-outs: keep them
    // short.
    void ShortTimeouts() {
        Option(0, 2);   // retries
        Option(32, 9);  // ticks per character, half a second
    }
};

class LrzszZmodemCrcTest : public LrzszZmodemTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        LrzszZmodemTest::SetUp();
        Option(31, GetParam() ? 1 : 0);
    }
};

TEST_P(LrzszZmodemCrcTest, ReceivesABatchFromSz) {
    std::vector<Sample> batch = Batch();
    MakeSources(batch);
    auto sz = Sz(Names(batch));
    EXPECT_EQ(Receive(tree.path("dst")), 0);
    ExpectPeerDone(*sz);
    for (const Sample &s : batch) ExpectReceivedFromSz(s);
    // The window showed the block check the frames carried.
    EXPECT_EQ(host->lastWindow().row(3).substr(21, 6), GetParam() ? "CRC-32" : "CRC-16");
}

TEST_P(LrzszZmodemCrcTest, SendsABatchToRz) {
    std::vector<Sample> batch = Batch();
    MakeSources(batch);
    auto rz = Rz();
    EXPECT_EQ(Send(tree.path("src") + "/*"), 0);
    ExpectPeerDone(*rz);
    for (const Sample &s : batch) ExpectReceivedByRz(s);
}

INSTANTIATE_TEST_SUITE_P(Crc32, LrzszZmodemCrcTest, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "On" : "Off"; });

TEST_F(LrzszZmodemTest, MovesFiveMegabytesEachWay) {
    Sample big{"big", Pattern(5000000, 5)};
    MakeSources({big});
    {
        auto sz = Sz(big.name);
        EXPECT_EQ(Receive(tree.path("dst")), 0);
        ExpectPeerDone(*sz);
        ExpectReceivedFromSz(big);
    }
    std::filesystem::remove(tree.path("dst/big"));
    Reopen();
    auto rz = Rz();
    EXPECT_EQ(Send(tree.path("src/big")), 0);
    ExpectPeerDone(*rz);
    ExpectReceivedByRz(big);
}

// What sz asks with -n (ZMNEW), -N (ZMNEWL), -p (ZMPROT) and -+ (ZMAPND),
// decided against the local copies.
TEST_F(LrzszZmodemTest, FollowsTheFileManagementSzAsksFor) {
    struct File {
        std::string name;
        bool local;             // a local copy exists
        std::time_t localTime;  // its time
        std::size_t localSize;
        std::time_t offerTime;
        std::size_t offerSize;
        bool taken;  // received (else the local copy stays as it was)
    };
    struct Case {
        std::string option;
        std::vector<File> files;
    } cases[] = {
        {"-n", {{"newer-local", true, kOfferTime, 100, kOlder, 5000, false},
                {"a-second-newer-local", true, kOfferTime + 1, 100, kOfferTime, 5000, false},
                {"older-local", true, kOlder, 100, kOfferTime, 50, true},
                {"no-local", false, 0, 0, kOfferTime, 10, true}}},
        {"-N", {{"newer-longer-local", true, kOfferTime, 5000, kOlder, 100, false},
                {"newer-shorter-local", true, kOfferTime, 100, kOlder, 5000, true},
                {"older-local", true, kOlder, 100, kOfferTime, 50, true},
                {"no-local", false, 0, 0, kOfferTime, 10, true}}},
        {"-p", {{"exists", true, kOlder, 100, kOfferTime, 3000, false},
                {"no-local", false, 0, 0, kOfferTime, 3000, true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        std::filesystem::remove_all(tree.path("src"));
        std::filesystem::remove_all(tree.path("dst"));
        tree.makeDirectory("src");
        tree.makeDirectory("dst");
        std::string names;
        for (const File &f : c.files) {
            MakeFile("src/" + f.name, Pattern(f.offerSize, 7), f.offerTime);
            if (f.local) MakeFile("dst/" + f.name, std::string(f.localSize, 'L'), f.localTime);
            names += " " + f.name;
        }
        Reopen();
        auto sz = Sz(c.option + names);
        EXPECT_EQ(Receive(tree.path("dst")), 0);
        ExpectPeerDone(*sz);
        for (const File &f : c.files) {
            if (f.taken)
                EXPECT_TRUE(SameBytes(tree.contents("dst/" + f.name), Pattern(f.offerSize, 7))) << f.name;
            else
                EXPECT_TRUE(SameBytes(tree.contents("dst/" + f.name), std::string(f.localSize, 'L'))) << f.name;
        }
    }
}

TEST_F(LrzszZmodemTest, AppendsWhenSzAsksForIt) {
    MakeFile("src/log", "second part\n");
    MakeFile("dst/log", "first part\n", kOlder);
    auto sz = Sz("-+ log");
    EXPECT_EQ(Receive(tree.path("dst")), 0);
    ExpectPeerDone(*sz);
    EXPECT_EQ(tree.contents("dst/log"), "first part\nsecond part\n");
}

// A local copy continues where it ends when its time is the offered time
// (sz -r asks for that; option 30 does it for any sender), is replaced when
// its time differs, and stays when it is not shorter.  The local part is
// never sent again: it is kept marked, so that a resent part would show.
TEST_F(LrzszZmodemTest, ContinuesAnIncompleteLocalCopy) {
    const std::string source = Pattern(20000, 8);
    const std::string marked(3000, 'M');
    struct Case {
        std::string how;       // sz options; "30" for option 30 and plain sz
        std::string local;
        std::time_t localTime;
        std::string expected;
    } cases[] = {
        {"-r", marked, kOfferTime, marked + source.substr(3000)},
        {"30", marked, kOfferTime, marked + source.substr(3000)},
        {"-r", marked, kOlder, source},
        {"-r", std::string(20000, 'M'), kOfferTime, std::string(20000, 'M')},
    };
    MakeFile("src/data", source);
    // The time sz offers: the source's, as a count of seconds.
    const std::time_t offered = EpochTime(tree.path("src/data"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how + " with " + std::to_string(c.local.size()) + " local bytes");
        MakeFile("dst/data", c.local, c.localTime == kOfferTime ? offered : c.localTime);
        Option(30, c.how == "30" ? 1 : 0);
        Reopen();
        auto sz = Sz(c.how == "30" ? "data" : c.how + " data");
        EXPECT_EQ(Receive(tree.path("dst")), 0);
        ExpectPeerDone(*sz);
        EXPECT_TRUE(SameBytes(tree.contents("dst/data"), c.expected));
    }
}

// sz killed part way: the receive ends with an error and keeps what came,
// dated as offered; sz -r then sends only the rest.
TEST_F(LrzszZmodemTest, ResumesAReceiveAfterTheSenderWasKilled) {
    const std::string source = Pattern(3000000, 9);
    MakeFile("src/data", source);
    ShortTimeouts();
    // The kill comes at a host call: at every poll, not once a tick, when
    // the whole file may have come already.
    UnpacedTransfers unpaced;
    std::unique_ptr<ChildProcess> sz = Sz("data");
    When([&] { return SizeOf("dst/data") >= 300000; }, [&] { sz.reset(); });
    EXPECT_LT(Receive(tree.path("dst")), 0);
    host->setServiceHook({});
    std::string part = tree.contents("dst/data");
    ASSERT_GE(part.size(), 300000u);
    ASSERT_LT(part.size(), source.size());
    EXPECT_TRUE(SameBytes(part, source.substr(0, part.size())));
    EXPECT_EQ(WallClockTime("dst/data"), EpochTime(tree.path("src/data")));

    // Marked, keeping its size and date.
    std::string marked(part.size(), 'M');
    std::time_t date = WallClockTime("dst/data");
    MakeFile("dst/data", marked, date);
    Option(32, 200);
    Reopen();
    sz = Sz("-r data");
    EXPECT_EQ(Receive(tree.path("dst")), 0);
    ExpectPeerDone(*sz);
    EXPECT_TRUE(SameBytes(tree.contents("dst/data"), marked + source.substr(part.size())));
}

// rz killed part way: the send ends with an error, not waiting for ever
// on a line nobody reads, and the port has its own settings back.
TEST_F(LrzszZmodemTest, EndsASendWhenTheReceiverIsKilled) {
    const std::string source = Pattern(3000000, 10);
    MakeFile("src/data", source);
    ShortTimeouts();
    UnpacedTransfers unpaced;  // the kill comes at a host call, as above
    ASSERT_EQ(Int("PLSWORDLEN", {Arg::integer(kPort), Arg::integer(7)}), 0);
    ASSERT_EQ(Int("PLSSTOPBIT", {Arg::integer(kPort), Arg::integer(2)}), 0);
    std::unique_ptr<ChildProcess> rz = Rz();
    When([&] { return SizeOf("dst/data") >= 300000; }, [&] { rz.reset(); });
    EXPECT_LT(Send(tree.path("src/data")), 0);
    std::string part = tree.contents("dst/data");
    EXPECT_LT(part.size(), source.size());
    EXPECT_TRUE(SameBytes(part, source.substr(0, part.size())));
    EXPECT_EQ(Int("PLGWORDLEN", {Arg::integer(kPort)}), 7);
    EXPECT_EQ(Int("PLGSTOPBIT", {Arg::integer(kPort)}), 2);
}

// Both directions with the status window on: a transfer makes the host
// calls of its window's opening, its file and its closing, and per clock
// tick it lasts at most a key poll and one drawing of the progress (the
// block check, the bytes cleared and written, the percentage and the bar:
// nine calls), whatever its size.  The allowance for the fixed part is
// what the same transfer of a one-byte file makes.
TEST_F(LrzszZmodemTest, HostCallsGrowWithTheTimeNotWithTheBytes) {
    constexpr std::uint64_t kCallsPerTick = 1 + 9;
    constexpr double kTickSeconds = 0.055;
    constexpr std::size_t kSize = 4 << 20;
    struct Calls {
        std::uint64_t calls;
        std::uint64_t ticks;  // clock ticks the transfer lasted, begun ones included
    };
    for (bool sending : {false, true}) {
        SCOPED_TRACE(sending ? "send" : "receive");
        auto measure = [&](std::size_t size) {
            std::filesystem::remove(tree.path("dst/data"));
            MakeFile("src/data", Pattern(size, static_cast<unsigned>(size)));
            Reopen();
            std::unique_ptr<ChildProcess> peer = sending ? Rz() : Sz("data");
            std::uint64_t before = host->serviceCallCount();
            auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(sending ? Send(tree.path("src/data")) : Receive(tree.path("dst")), 0);
            std::chrono::duration<double> lasted = std::chrono::steady_clock::now() - start;
            ExpectPeerDone(*peer);
            return Calls{host->serviceCallCount() - before,
                         static_cast<std::uint64_t>(lasted.count() / kTickSeconds) + 1};
        };
        Calls small = measure(1);
        Calls large = measure(kSize);
        std::printf("ZMODEM %-7s %8llu host calls in %5llu ticks for %7zu bytes: %7.0f per MB\n",
                    sending ? "send" : "receive", static_cast<unsigned long long>(large.calls),
                    static_cast<unsigned long long>(large.ticks), kSize,
                    static_cast<double>(large.calls) * 1e6 / static_cast<double>(kSize));
        EXPECT_LE(large.calls, small.calls + kCallsPerTick * large.ticks);
    }
}

// sz's other modes: every control character escaped (announced in ZSINIT),
// a window that wants ZACKs, short subpackets, CRC-16 by its own choice,
// subpackets of 8192 bytes.
TEST_F(LrzszZmodemTest, FollowsSzsModes) {
    Sample sample{"mixed", EveryEscape() + Pattern(100000, 11)};
    MakeSources({sample});
    for (std::string mode : {"-e", "-w 4096", "-L 128", "-o", "-8"}) {
        SCOPED_TRACE(mode);
        std::filesystem::remove(tree.path("dst/mixed"));
        Reopen();
        auto sz = Sz(mode + " mixed");
        EXPECT_EQ(Receive(tree.path("dst")), 0);
        ExpectPeerDone(*sz);
        ExpectReceivedFromSz(sample);
    }
}

// A destination that does not exist: the receive fails, and sz hears it.
TEST_F(LrzszZmodemTest, TellsSzOfAFileItCannotCreate) {
    MakeSources({{"data", Pattern(5000, 14)}});
    auto sz = Sz("data");
    EXPECT_EQ(Receive(tree.path("missing")), -488);
    // socat ends with sz only once the line is gone.
    ClosePort();
    std::optional<int> status = sz->wait(kPeerPatience);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_FALSE(tree.exists("missing"));
}

TEST_F(LrzszZmodemTest, AnswersARemoteCommandWithoutRunningIt) {
    auto sz = Sz("-c 'touch " + tree.path("ran") + "'");
    EXPECT_EQ(Receive(tree.path("dst")), 0);
    ExpectPeerDone(*sz);
    EXPECT_FALSE(tree.exists("ran"));
}

// A faulty line between this library and lrzsz: port 0 on one end of a
// cable that damages bytes both ways, and, stepped at every host service,
// a relay from the cable's other end to a pseudo-terminal where sz or rz
// works.  Each receiver asks again sooner than its sender gives up on a
// lost answer.
class LrzszFaultyLineTest : public ZmodemTest {
protected:
    // Small queues in the relay, as a line has: little is on its way when
    // a receiver asks to go back.
    static constexpr int kRelayQueue = 2048;

    void SetUp() override {
        ZmodemTest::SetUp();
        if (HasFatalFailure()) return;
        tree.makeDirectory("src");
        tree.makeDirectory("dst");
        std::string cable = "cable:lrzsz-" + std::to_string(getpid());
        relayCable_ = std::make_unique<ScopedEnv>("PELION_COM2", cable);
        relayPty_ = std::make_unique<ScopedEnv>("PELION_COM3", "pty:" + PtyLine(tree));
        OpenPort(cable + "?errors=0.0001&seed=5");
        cableEnd_ = OpenComm("COM2", kRelayQueue, kRelayQueue);
        ptyEnd_ = OpenComm("COM3", kRelayQueue, kRelayQueue);
        ASSERT_GE(cableEnd_, 0);
        ASSERT_GE(ptyEnd_, 0);
        host->setServiceHook([this](hostkit::Host &, const hostkit::ServiceCall &, HostRequest &) {
            Move(cableEnd_, ptyEnd_, towardsPty_);
            Move(ptyEnd_, cableEnd_, towardsCable_);
            return HookResult::Continue;
        });
    }

    void TearDown() override {
        if (host) host->setServiceHook({});
        if (ptyEnd_ >= 0) CloseComm(ptyEnd_);
        if (cableEnd_ >= 0) CloseComm(cableEnd_);
        ZmodemTest::TearDown();
    }

    std::string Log(const std::string &name) const { return tree.path(name + ".log"); }

private:
    // What one end received goes to the other; what it does not take yet
    // waits for the next step, and meanwhile nothing more is taken, so
    // that a full line holds its sender back.
    static void Move(int from, int to, std::string &waiting) {
        char buffer[kRelayQueue];
        int n = waiting.empty() ? ReadComm(from, buffer, sizeof buffer) : 0;
        if (n > 0) waiting.append(buffer, static_cast<std::size_t>(n));
        if (waiting.empty()) return;
        int taken = WriteComm(to, waiting.data(), static_cast<int>(waiting.size()));
        if (taken > 0) waiting.erase(0, static_cast<std::size_t>(taken));
    }

    // The relay moves only at host calls: the transfers make one at every step.
    UnpacedTransfers unpaced_;
    std::unique_ptr<ScopedEnv> relayCable_;
    std::unique_ptr<ScopedEnv> relayPty_;
    int cableEnd_ = -1;
    int ptyEnd_ = -1;
    std::string towardsPty_;
    std::string towardsCable_;
};

// sz goes back when asked, and what it had queued still comes before its
// new start: the receiver waits it out, and the file arrives whole.
TEST_F(LrzszFaultyLineTest, ReceivesFromSzThroughDamage) {
    const std::string data = Pattern(150000, 12);
    MakeFile("src/data", data);
    Option(32, 18);
    auto sz = StartSzThroughSmallBuffers(PtyLine(tree), tree.path("src"), "-q data", Log("sz"));
    EXPECT_EQ(Receive(tree.path("dst")), 0);
    EXPECT_TRUE(SameBytes(tree.contents("dst/data"), data));
}

TEST_F(LrzszFaultyLineTest, SendsToRzThroughDamage) {
    const std::string data = Pattern(1000000, 13);
    MakeFile("src/data", data);
    auto rz = StartRz(PtyLine(tree), tree.path("dst"), "-t 20", Log("rz"));
    EXPECT_EQ(Send(tree.path("src/data")), 0);
    EXPECT_EQ(rz->wait(kPeerPatience), std::optional<int>(0)) << rz->output();
    EXPECT_TRUE(SameBytes(tree.contents("dst/data"), data));
}

// A line with deep buffers that damages bytes both ways (the tests' line
// relay: 64 KiB in flight each way, one byte in 10 000 with a bit
// flipped), lrzsz on its far side through a socket pair: 3 MB get through
// whole in either direction, as they do from sz to rz.
enum class Way { kFromSz, kToRz };

class LrzszRelayTest : public ZmodemTest, public ::testing::WithParamInterface<std::tuple<Way, int>> {
protected:
    void SetUp() override {
        ZmodemTest::SetUp();
        if (HasFatalFailure()) return;
        tree.makeDirectory("src");
        tree.makeDirectory("dst");
        relay_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{PELION_LINE_RELAY_FILE, "--a", tree.path("a"), "--b", tree.path("b"), "--flip",
                                     "0.0001", "--seed", std::to_string(std::get<1>(GetParam()))},
            ChildOptions{"", tree.path("relay.log")});
        for (int i = 0; i < 500 && !tree.exists("b"); ++i) usleep(10000);
        ASSERT_TRUE(tree.exists("a") && tree.exists("b")) << relay_->output();
        OpenPort(tree.path("a"));
    }

    // The far side's program on the relay's other end, in directory.
    std::unique_ptr<ChildProcess> Peer(const std::string &command, const std::string &directory) {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{"socat", tree.path("b") + ",raw,echo=0", "SYSTEM:exec " + command},
            ChildOptions{tree.path(directory), tree.path("peer.log")});
    }

    std::unique_ptr<ChildProcess> relay_;
};

TEST_P(LrzszRelayTest, MovesThreeMegabytesThroughDamageAndBuffers) {
    const std::string data = Pattern(3000000, 20 + std::get<1>(GetParam()));
    MakeFile("src/data", data);
    if (std::get<0>(GetParam()) == Way::kFromSz) {
        auto sz = Peer("sz -q data", "src");
        EXPECT_EQ(Receive(tree.path("dst")), 0);
        EXPECT_EQ(sz->wait(kPeerPatience), std::optional<int>(0)) << sz->output();
    } else {
        auto rz = Peer("rz -q", "dst");
        EXPECT_EQ(Send(tree.path("src/data")), 0);
        EXPECT_EQ(rz->wait(kPeerPatience), std::optional<int>(0)) << rz->output();
    }
    EXPECT_TRUE(SameBytes(tree.contents("dst/data"), data));
}

INSTANTIATE_TEST_SUITE_P(Seeds, LrzszRelayTest,
                         ::testing::Combine(::testing::Values(Way::kFromSz, Way::kToRz), ::testing::Values(1, 2, 3)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param) == Way::kFromSz ? "FromSz" : "ToRz") +
                                    "Seed" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace pelion::testing
