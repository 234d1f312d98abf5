// cable:NAME: two ports joined by a virtual null-modem cable, in this
// process and across two.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "backend_fixture.h"
#include "pelion/platform/clock.h"

namespace backends {
namespace {

// What a port sees while the far end is plugged in with DTR and RTS both raised: the far RTS shows
// as CTS, the far DTR as DSR and RLSD together. The tests read a status of 0 as an unplugged
// cable.
constexpr std::uint8_t kAllLines = MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON;

class CableTest : public BackendTest {
protected:
    // Turns the test clock off here and not at the end of each test, because a failed ASSERT
    // returns early and would otherwise leave the virtual clock on for later tests.
    void TearDown() override {
        pelion::platform::SetTestClock(false);
        BackendTest::TearDown();
    }

    // Two ports meet when their lines give the same name, so a plain Cable() used twice makes a
    // pair. Cable("pace=1") gives cable:c1?pace=1; empty options leave the question mark out.
    std::string Cable(const std::string &options = "", const std::string &name = "c1") const {
        return "cable:" + name + (options.empty() ? "" : "?" + options);
    }

    // Sends data from `from` and takes everything `to` receives until the
    // sender's queue is empty (every byte taken off the cable).
    static std::string SendThrough(int from, int to, const std::string &data) {
        // IdleUntil's result is ignored: on a timeout the caller gets what had come so far, and
        // its own comparison fails.
        std::string received;
        std::size_t sent = 0;
        IdleUntil([&] {
            if (sent < data.size()) {
                int n = WriteComm(from, data.data() + sent, static_cast<int>(data.size() - sent));
                if (n > 0) sent += static_cast<std::size_t>(n);
            }
            char buffer[8192];
            int n = ReadComm(to, buffer, sizeof buffer);
            if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
            // The order matters. A byte counts in the sender's queue until it is in the
            // receiver's, so once the first is seen empty, an empty receive queue means nothing is
            // still on its way. Asked the other way round, the last bytes could arrive between the
            // two checks.
            return sent == data.size() && Status(from).cbOutQue == 0 && Status(to).cbInQue == 0;
        });
        return received;
    }

    // Polls, since a line change crosses the cable on another thread and may not have arrived when
    // the call that made it returns. The match is exact: one extra line being up is a mismatch.
    static bool StatusBecomes(int id, std::uint8_t status) {
        return IdleUntil([&] { return ModemStatus(id) == status; });
    }

    // True when part can be had from whole by leaving bytes out and keeping the order. Taking the
    // first match each time is enough: for "ac" in "abc", at goes 1, 1, 2 and reaches the size. An
    // empty part gives true.
    static bool IsSubsequence(const std::string &part, const std::string &whole) {
        std::size_t at = 0;
        for (char c : whole)
            if (at < part.size() && part[at] == c) ++at;
        return at == part.size();
    }
};

TEST_F(CableTest, BlocksOfEveryByteValuePassBothWaysAtOnce) {
    int a = Open(1, Cable()), b = Open(2, Cable());
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    const std::string toB = Pattern(300000, 6), toA = Pattern(300000, 7);
    // Each way carries far more than the 4096-byte queues hold, so neither side could be sent in
    // full before reading starts.
    auto [atB, atA] = Exchange(a, b, toB, toA);
    EXPECT_TRUE(atB == toB) << atB.size() << " of " << toB.size();
    EXPECT_TRUE(atA == toA) << atA.size() << " of " << toA.size();
    EXPECT_EQ(GetCommError(a, nullptr) | GetCommError(b, nullptr), 0);
}

TEST_F(CableTest, ControlLinesAreCrossedAsANullModemWiresThem) {
    int a = Open(1, Cable()), b = Open(2, Cable());
    ASSERT_TRUE(StatusBecomes(a, kAllLines));
    ASSERT_TRUE(StatusBecomes(b, kAllLines));
    // The steps build on each other: dropping DTR leaves CTS, dropping RTS as well leaves 0,
    // raising DTR brings back DSR and RLSD, and raising RTS restores the full set, which the
    // second direction needs to start from.
    struct Case {
        int function;
        std::uint8_t seen;  // at the other end
    } cases[] = {
        {CLRDTR, MS_CTS_ON}, {CLRRTS, 0}, {SETDTR, MS_DSR_ON | MS_RLSD_ON}, {SETRTS, kAllLines},
    };
    for (auto [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
        for (const Case &c : cases) {
            SCOPED_TRACE("function " + std::to_string(c.function) + " on port " + std::to_string(from));
            ASSERT_EQ(EscapeCommFunction(from, c.function), 0);
            EXPECT_TRUE(StatusBecomes(to, c.seen)) << int(ModemStatus(to));
            EXPECT_EQ(ModemStatus(from), kAllLines);
        }
    }
}

TEST_F(CableTest, ABreakHoldsTheSenderAndIsSeenAtTheOtherEnd) {
    int a = Open(1, Cable()), b = Open(2, Cable());
    ASSERT_EQ(SetCommBreak(a), 0);
    ASSERT_TRUE(WriteAll(a, "after"));
    std::uint16_t seen = 0;
    // GetCommError clears the error bits it returns, so they are gathered in seen across the
    // polls.
    EXPECT_TRUE(IdleUntil([&] { return (seen |= GetCommError(b, nullptr)) & CE_BREAK; }));
    for (int i = 0; i < 20; ++i) pelion::platform::IdleWait();
    EXPECT_EQ(+Status(b).cbInQue, 0);
    ASSERT_EQ(ClearCommBreak(a), 0);
    EXPECT_EQ(ReadCount(b, 5), "after");
    // A break of no length still reaches the other end.
    ASSERT_EQ(SetCommBreak(b), 0);
    // There is no idling between the two calls, so the far end must learn of a break that is over
    // before either port is polled again.
    ASSERT_EQ(ClearCommBreak(b), 0);
    seen = 0;
    EXPECT_TRUE(IdleUntil([&] { return (seen |= GetCommError(a, nullptr)) & CE_BREAK; }));
}

TEST_F(CableTest, AThirdOpenerIsRefusedAndEndAWelcomesANewEndB) {
    int a = Open(1, Cable()), b = Open(2, Cable());
    ASSERT_EQ(b, 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Open(3, Cable()), IE_OPEN);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("has both its ends open"), std::string::npos);
    ASSERT_EQ(CloseComm(b), 0);
    EXPECT_TRUE(StatusBecomes(a, 0));
    // End A stays open, so the new partner joins the existing cable. COM3 does as well as COM2,
    // since the name and not the port number makes the match.
    int c = Open(3, Cable());
    ASSERT_EQ(c, 2);
    EXPECT_TRUE(StatusBecomes(a, kAllLines));
    EXPECT_EQ(SendThrough(a, c, "hello"), "hello");
}

TEST_F(CableTest, ANewEndBIsWelcomedRightAfterTheOldOneSpokeLastAndLeft) {
    int a = Open(1, Cable());
    // The old end's last frame (its DTR dropped), its leaving and the new
    // end's arrival come to end A at nearly one moment; many rounds let
    // them come in one pass of its thread.
    for (int round = 0; round < 500; ++round) {
        SCOPED_TRACE(round);
        int b = Open(2, Cable());
        ASSERT_GE(b, 0);
        ASSERT_TRUE(StatusBecomes(b, kAllLines));
        ASSERT_TRUE(StatusBecomes(a, kAllLines));
        ASSERT_EQ(EscapeCommFunction(b, CLRDTR), 0);
        ASSERT_EQ(CloseComm(b), 0);
    }
    int b = Open(2, Cable());
    EXPECT_EQ(SendThrough(a, b, "last"), "last");
}

TEST_F(CableTest, AnEndBWhoseEndAWentStaysUnpluggedAndTheNameIsFreeAgain) {
    int a = Open(1, Cable()), b = Open(2, Cable());
    // Closing end A ends this cable for good: b keeps its port but does not join the pair that c
    // and d make under the same name below.
    ASSERT_EQ(CloseComm(a), 0);
    EXPECT_TRUE(StatusBecomes(b, 0));
    int c = Open(3, Cable()), d = Open(4, Cable());
    ASSERT_EQ(c, 2);
    ASSERT_EQ(d, 3);
    EXPECT_EQ(SendThrough(c, d, "fresh"), "fresh");
    ASSERT_TRUE(WriteAll(b, "nowhere"));
    for (int i = 0; i < 20; ++i) pelion::platform::IdleWait();
    EXPECT_EQ(+Status(b).cbOutQue, 7);  // held until a far end is plugged in
    EXPECT_EQ(Status(c).cbInQue + Status(d).cbInQue, 0);
    EXPECT_EQ(ModemStatus(b), 0);
}

TEST_F(CableTest, ASocketLeftByADeadProcessIsReplacedAndOtherFilesAreNot) {
    {
        // Binding makes the socket file and closing the descriptor does not remove it, which is
        // the state a killed process leaves. The path with its terminating zero has to fit in
        // sun_path, 108 bytes on Linux.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = directory + "/c1";
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        close(fd);  // the socket file stays, with nobody listening
    }
    int a = Open(1, Cable()), b = Open(2, Cable());
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    EXPECT_EQ(SendThrough(b, a, "alive"), "alive");
    CloseComm(a);
    CloseComm(b);
    // The last end leaves nothing behind.
    EXPECT_TRUE(std::filesystem::is_empty(directory));

    std::ofstream(directory + "/c2") << "keep";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Open(1, Cable("", "c2")), IE_HARDWARE);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("is not a cable's socket"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(directory + "/c2"), 4u);
}

TEST_F(CableTest, TheCableDirectoryIsMadePrivateWhereTheEnvironmentSays) {
    // The first case sets both variables and expects PELION_CABLE_DIR to win. The second unsets
    // it, so a pelion directory is made below XDG_RUNTIME_DIR, which is then the test's directory
    // itself.
    struct Case {
        const char *cableDir;  // nullptr: unset
        const char *runtimeDir;  // below the test's directory
        std::string made;
    } cases[] = {
        {"/sub", "/unused", "/sub"},
        {nullptr, "", "/pelion"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.made);
        if (c.cableDir)
            setenv("PELION_CABLE_DIR", (directory + c.cableDir).c_str(), 1);
        else
            unsetenv("PELION_CABLE_DIR");
        std::string runtime = directory + c.runtimeDir;
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        int a = Open(1, Cable());
        ASSERT_EQ(a, 0);
        struct stat info {};
        ASSERT_EQ(stat((directory + c.made).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_TRUE(std::filesystem::exists(directory + c.made + "/c1"));
        CloseComm(a);
    }
    unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(CableTest, OptionsAreCheckedAndTheFormIsShown) {
    // In order: two lines without a name, a slash in the name, an unknown option, a rate above 1,
    // a rate that is no number, silence without its period, silence longer than its period, and
    // values that pace and seed do not take.
    const char *refused[] = {"cable",         "cable:",        "cable:a/b",      "cable:c1?speed=9600",
                             "cable:c1?errors=2", "cable:c1?drop=x", "cable:c1?silence=5", "cable:c1?silence=10/5",
                             "cable:c1?pace=yes", "cable:c1?seed=-1"};
    for (const char *line : refused) {
        SCOPED_TRACE(line);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Open(1, line), IE_DEFAULT);
        std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find("cable:NAME"), std::string::npos) << message;
    }
    int a = Open(1, Cable("pace=1&errors=0&drop=0&noise=0&silence=1/1000&carrier-drop=5/100&seed=3"));
    EXPECT_EQ(a, 0);
}

TEST_F(CableTest, SeededFaultsChangeBytesAtTheirRateAndRepeat) {
    const std::string sent = Pattern(20000, 8);
    struct Case {
        const char *options;
        void (*check)(const std::string &sent, const std::string &got);
    } cases[] = {
        {"errors=0.01&seed=7",
         [](const std::string &sent, const std::string &got) {
             ASSERT_EQ(got.size(), sent.size());
             int changed = 0;
             for (std::size_t i = 0; i < got.size(); ++i) {
                 // The XOR is done in int, where a set top bit can spread through the sign; the
                 // cast keeps the low eight bits and gives std::popcount the unsigned type it
                 // requires.
                 auto difference = static_cast<unsigned char>(got[i] ^ sent[i]);
                 if (difference == 0) continue;
                 ++changed;
                 EXPECT_EQ(std::popcount(difference), 1);
             }
             // 20000 bytes at 0.01 make 200 changes on average with a deviation of about 14, so
             // 120 to 280 leaves ample room for another seed.
             EXPECT_GT(changed, 120);
             EXPECT_LT(changed, 280);
         }},
        {"drop=0.05&seed=7",
         [](const std::string &sent, const std::string &got) {
             // 0.05 of 20000 is 1000 bytes lost on average; the bounds accept between 850 and
             // 1150.
             EXPECT_GT(got.size(), sent.size() - 1150);
             EXPECT_LT(got.size(), sent.size() - 850);
             EXPECT_TRUE(IsSubsequence(got, sent));
         }},
        {"noise=0.01&seed=7",
         [](const std::string &sent, const std::string &got) {
             // About 200 bursts of 4.5 bytes on average.
             EXPECT_GT(got.size(), sent.size() + 500);
             EXPECT_LT(got.size(), sent.size() + 1400);
             EXPECT_TRUE(IsSubsequence(sent, got));
         }},
    };
    int cable = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        std::string first;
        for (int run = 0; run < 2; ++run) {
            // Each run gets its own cable, f0 to f5, so the seeded faults start from the beginning
            // again.
            std::string name = "f" + std::to_string(cable++);
            int a = Open(1, Cable(c.options, name)), b = Open(2, Cable("", name));
            ASSERT_EQ(a, 0);
            ASSERT_EQ(b, 1);
            std::string got = SendThrough(a, b, sent);
            c.check(sent, got);
            if (run == 0) first = got;
            // The first run passes here and just fills first; the second has to match it byte for
            // byte.
            EXPECT_TRUE(run == 0 || got == first) << "the same seed gave other faults";
            CloseComm(a);
            CloseComm(b);
        }
    }
}

// The record of the faults must say where each one fell: replaying it on
// what was sent gives what arrived (noise bytes, being random, are only
// counted).
TEST_F(CableTest, TheFaultRecordReplaysToWhatArrived) {
    setenv("PELION_CABLE_FAULTS", directory.c_str(), 1);
    const std::string sent = Pattern(30000, 3);
    int a = Open(1, Cable("errors=0.004&drop=0.002&noise=0.002&seed=11", "rec")), b = Open(2, Cable("", "rec"));
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    std::string got = SendThrough(a, b, sent);
    CloseComm(a);
    CloseComm(b);
    unsetenv("PELION_CABLE_FAULTS");

    std::ifstream record(directory + "/rec.b");
    ASSERT_TRUE(record.good());
    std::string replayed;
    std::vector<bool> isNoise;
    std::size_t next = 0;  // the next sent byte to replay
    std::map<std::string, int> kinds;
    std::uint64_t ms = 0, at = 0;
    std::string kind;
    auto copyUpTo = [&](std::size_t end) {
        for (; next < end && next < sent.size(); ++next) {
            replayed += sent[next];
            isNoise.push_back(false);
        }
    };
    std::size_t lastAt = 0;
    while (record >> ms >> at >> kind) {
        ++kinds[kind];
        ASSERT_LT(at, sent.size());
        ASSERT_GE(at, lastAt) << "faults out of order";
        lastAt = at;
        copyUpTo(at);
        if (kind == "noise") {
            int count = 0;
            record >> count;
            ASSERT_TRUE(count >= 1 && count <= 8) << count;
            replayed.append(static_cast<std::size_t>(count), '?');
            isNoise.insert(isNoise.end(), static_cast<std::size_t>(count), true);
        } else if (kind == "drop") {
            ASSERT_EQ(next, at) << "two faults of one byte that leave nothing";
            ++next;
        } else {
            ASSERT_EQ(kind, "flip");
            int bit = -1;
            record >> bit;
            ASSERT_TRUE(bit >= 0 && bit < 8) << bit;
            ASSERT_EQ(next, at);
            replayed += static_cast<char>(sent[next++] ^ (1 << bit));
            isNoise.push_back(false);
        }
    }
    copyUpTo(sent.size());
    for (const char *k : {"flip", "drop", "noise"}) EXPECT_GT(kinds[k], 20) << k;
    ASSERT_EQ(got.size(), replayed.size());
    std::size_t differences = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (!isNoise[i] && got[i] != replayed[i]) ++differences;
    EXPECT_EQ(differences, 0u);
    // End A received nothing, so met no fault.
    std::ifstream other(directory + "/rec.a");
    EXPECT_EQ(other.peek(), std::ifstream::traits_type::eof());
}

TEST_F(CableTest, PacedBytesTakeTenBitTimesEachOnTheVirtualClock) {
    pelion::platform::SetTestClock(true, 1000);
    // The first end's options apply to both ends.
    int a = Open(1, Cable("pace=1")), b = Open(2, Cable());
    struct Case {
        int from, to;
        std::uint16_t field;
        std::uint32_t rate;
        std::size_t bytes;
    } cases[] = {
        {a, b, CBR_9600, 9600, 960},
        {b, a, CBR_9600, 9600, 480},
        {a, b, 2400, 2400, 120},
        {b, a, CBR_19200, 19200, 3840},
        {a, b, 57600, 57600, 2880},
        {b, a, CBR_115200, 115200, 3840},
        {a, b, CBR_921600, 921600, 4000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        for (int id : {a, b}) {
            DCB dcb{};
            GetCommState(id, &dcb);
            dcb.BaudRate = c.field;
            ASSERT_EQ(SetCommState(&dcb), 0);
        }
        std::uint32_t start = GetTickCount();
        ASSERT_EQ(WriteComm(c.from, Pattern(c.bytes).data(), static_cast<int>(c.bytes)), int(c.bytes));
        std::uint32_t half = 0;
        ASSERT_TRUE(IdleUntil([&] {
            COMSTAT status = Status(c.to);
            if (half == 0 && status.cbInQue >= c.bytes / 2) half = GetTickCount() - start;
            return status.cbInQue == c.bytes;
        }));
        std::uint32_t all = GetTickCount() - start;
        std::uint32_t expected = static_cast<std::uint32_t>(c.bytes * 10 * 1000 / c.rate);
        EXPECT_GE(all, expected);
        EXPECT_LE(all, expected + 2);
        EXPECT_GE(half, expected / 2);
        EXPECT_LE(half, expected / 2 + 2);
        // The sender learns at once that the last byte has gone: no time
        // passes while that news travels.
        EXPECT_TRUE(IdleUntil([&] { return Status(c.from).cbOutQue == 0; }));
        EXPECT_EQ(GetTickCount() - start, all);
        EXPECT_TRUE(ReadCount(c.to, c.bytes) == Pattern(c.bytes));
    }
}

TEST_F(CableTest, SilenceAndCarrierDropComeBackEveryPeriodOnTheVirtualClock) {
    pelion::platform::SetTestClock(true, 0);
    int a = Open(1, Cable("silence=100/1000&carrier-drop=100/1000"));
    std::uint32_t met = GetTickCount();
    int b = Open(2, Cable());
    ASSERT_TRUE(StatusBecomes(b, kAllLines));
    ASSERT_TRUE(StatusBecomes(a, kAllLines));
    auto idleUntilTick = [](std::uint32_t tick) {
        // The signed difference stays right when the tick count wraps: tick 2 is 4 past
        // 0xFFFFFFFE.
        return IdleUntil([&] { return static_cast<std::int32_t>(GetTickCount() - tick) >= 0; });
    };
    std::uint32_t dropped = 0, back = 0;
    ASSERT_TRUE(IdleUntil([&] {
        // A carrier drop takes down RLSD and leaves CTS and DSR. back is looked for after dropped
        // is set, because the lines are all up at the start too.
        if (dropped == 0 && ModemStatus(b) == (MS_CTS_ON | MS_DSR_ON)) dropped = GetTickCount() - met;
        if (dropped != 0 && ModemStatus(b) == kAllLines) back = GetTickCount() - met;
        return back != 0;
    }));
    // The fault takes the last 100 ms of each 1000: down from 900, up again at 1000.
    EXPECT_NEAR(dropped, 900, 1);
    EXPECT_NEAR(back, 1000, 1);
    // Bytes on the line in a silent stretch are lost.
    ASSERT_TRUE(idleUntilTick(met + 1950));
    EXPECT_EQ(SendThrough(a, b, "lost"), "");
    ASSERT_TRUE(idleUntilTick(met + 2000));
    EXPECT_EQ(SendThrough(a, b, "kept"), "kept");
}

TEST_F(CableTest, AFarEndThatDoesNotReadFillsTheSendersQueueAndLosesNothing) {
    int a = Open(1, Cable(), 4096, 1024), b = Open(2, Cable(), 1024, 4096);
    const std::string data = Pattern(5000, 9);
    std::size_t taken = 0;
    auto offer = [&] {
        int n = WriteComm(a, data.data() + taken, static_cast<int>(data.size() - taken));
        if (n > 0) taken += static_cast<std::size_t>(n);
        return n;
    };
    ASSERT_TRUE(IdleUntil([&] { return offer() == 0 && Status(a).cbOutQue == 1024 && Status(b).cbInQue == 1024; }));
    // Settled: the far end's queue and the sender's are both full.
    for (int i = 0; i < 20; ++i) {
        offer();
        pelion::platform::IdleWait();
    }
    // 1024 in each of the two queues, so whatever the cable itself holds is still counted in the
    // sender's.
    EXPECT_EQ(taken, 2048u);
    EXPECT_EQ(+Status(a).cbOutQue, 1024);
    EXPECT_EQ(GetCommError(b, nullptr), 0);
    // Sends from byte 2048 on, yet the result is compared with the whole of data: SendThrough also
    // reads what was waiting in the two queues.
    std::string got = SendThrough(a, b, data.substr(taken));
    EXPECT_TRUE(got == data) << got.size() << " of " << data.size();
}

TEST_F(CableTest, ASenderCountsItsBytesUntilWhatNoiseMadeOfThemIsInTheQueue) {
    // Noise bursts make more bytes than were sent: more than the far end's
    // queue of 64 takes at once.
    int a = Open(1, Cable("noise=0.5&seed=5")), b = Open(2, Cable(), 64, 4096);
    // 40 bytes at 0.5 make about 20 bursts of 4.5 bytes, so some 130 bytes head for a queue of 64.
    const std::string sent = Pattern(40, 12);
    ASSERT_EQ(WriteComm(a, sent.data(), static_cast<int>(sent.size())), int(sent.size()));
    ASSERT_TRUE(IdleUntil([&] { return Status(b).cbInQue == 64; }));
    for (int i = 0; i < 20; ++i) pelion::platform::IdleWait();
    EXPECT_GT(+Status(a).cbOutQue, 0) << "sent while the far end still holds bytes back";
    // So "the sender's queue is empty and the far end's too" means all came.
    std::string got;
    ASSERT_TRUE(IdleUntil([&] {
        char buffer[256];
        int n = ReadComm(b, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
        return Status(a).cbOutQue == 0 && Status(b).cbInQue == 0;
    }));
    EXPECT_GT(got.size(), 64u);
    EXPECT_TRUE(IsSubsequence(sent, got));
}

TEST_F(CableTest, ClosingAnEndFirstSendsWhatItsQueueStillHolds) {
    pelion::platform::SetTestClock(true, 1000);
    struct Case {
        const char *name;
        std::uint16_t farQueue;  // the far end's receive queue
        std::size_t bytes;
        std::size_t arrive;       // what the far end holds after the close
        std::uint32_t minTicks, maxTicks;  // how long the close takes
    } cases[] = {
        // A second at 9600 bit/s: the close waits while bytes still leave.
        {"paced", 4096, 960, 960, 1000, 1010},
        // A far end that takes no more once it holds 256 bytes (267 ms):
        // the close gives up half a second later.
        {"far end full", 256, 2000, 256, 765, 777},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int a = Open(1, Cable("pace=1"), 4096, 4096), b = Open(2, Cable(), c.farQueue, 4096);
        ASSERT_TRUE(StatusBecomes(b, kAllLines));
        DCB dcb{};
        for (int id : {a, b}) {
            GetCommState(id, &dcb);
            dcb.BaudRate = CBR_9600;
            ASSERT_EQ(SetCommState(&dcb), 0);
        }
        const std::string data = Pattern(c.bytes, 11);
        ASSERT_EQ(WriteComm(a, data.data(), static_cast<int>(data.size())), int(data.size()));
        std::uint32_t start = GetTickCount();
        // The close itself has to run the queue down; nothing idles for it here, so the ticks that
        // pass are the time it waited.
        ASSERT_EQ(CloseComm(a), 0);
        std::uint32_t took = GetTickCount() - start;
        EXPECT_GE(took, c.minTicks);
        EXPECT_LE(took, c.maxTicks);
        EXPECT_TRUE(StatusBecomes(b, 0));
        EXPECT_TRUE(ReadCount(b, c.arrive) == data.substr(0, c.arrive));
        CloseComm(b);
    }
}

TEST_F(CableTest, AReceiveFlushDropsWhatHadArrivedAndKeepsWhatComesAfter) {
    int a = Open(1, Cable(), 4096, 1024), b = Open(2, Cable(), 1024, 4096);
    auto receivedAll = [&](std::size_t count) {
        std::string got(count, '\0');
        if (!IdleUntil([&] { return Status(b).cbInQue >= count; })) return std::string("(timed out)");
        // ReadComm may return a negative count; the clamp turns that into an empty string instead
        // of a huge size.
        got.resize(static_cast<std::size_t>(std::max(ReadComm(b, got.data(), static_cast<int>(count)), 0)));
        return got;
    };
    // Bytes sent right after the flush race the cable's own thread on its
    // way to carry the flush out: many rounds give it every chance.
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(WriteComm(a, "old", 3), 3);
        ASSERT_TRUE(IdleUntil([&] { return Status(b).cbInQue == 3; }));
        // Queue 1 is the receive queue, 0 would be the transmit queue. The write follows with no
        // idling, so "new" may reach the cable before its thread has dealt with the flush, and
        // must survive.
        ASSERT_EQ(FlushComm(b, 1), 0);
        ASSERT_EQ(WriteComm(a, "new", 3), 3);
        ASSERT_EQ(receivedAll(3), "new");
    }
    // With both queues full, what the sender still held had not reached the
    // line: it comes after the flush.
    const std::string data = Pattern(2048, 10);
    std::size_t taken = 0;
    ASSERT_TRUE(IdleUntil([&] {
        int n = WriteComm(a, data.data() + taken, static_cast<int>(data.size() - taken));
        if (n > 0) taken += static_cast<std::size_t>(n);
        return taken == data.size() && Status(a).cbOutQue == 1024 && Status(b).cbInQue == 1024;
    }));
    // Settled: the held bytes have had every chance to cross to the far
    // end's side of the cable.
    for (int i = 0; i < 20; ++i) pelion::platform::IdleWait();
    ASSERT_EQ(FlushComm(b, 1), 0);
    // The queue of b held the first 1024 bytes and lost them; the second 1024 were still counted
    // in the queue of a and come through.
    EXPECT_TRUE(receivedAll(1024) == data.substr(1024));
    EXPECT_EQ(GetCommError(b, nullptr), 0);
}

TEST_F(CableTest, EndsInTwoProcessesTalkAndTheOtherLeavingDropsTheLines) {
    int a = Open(1, Cable());
    ASSERT_EQ(a, 0);
    const std::string data = Pattern(50000, 10);
    Child other({"echo", std::to_string(data.size())}, {"PELION_COM1=" + Cable()});
    ASSERT_EQ(other.Line(), "0");
    EXPECT_TRUE(StatusBecomes(a, kAllLines));
    std::string back;
    std::size_t sent = 0;
    // Writes and reads in the same pass, because 50000 bytes exceed the queues: with the echo left
    // unread, both directions would fill and stop.
    IdleUntil([&] {
        if (sent < data.size()) {
            int n = WriteComm(a, data.data() + sent, static_cast<int>(data.size() - sent));
            if (n > 0) sent += static_cast<std::size_t>(n);
        }
        char buffer[8192];
        int n = ReadComm(a, buffer, sizeof buffer);
        if (n > 0) back.append(buffer, static_cast<std::size_t>(n));
        return back.size() >= data.size();
    });
    EXPECT_TRUE(back == data) << back.size() << " of " << data.size();
    EXPECT_EQ(other.Line(), "echoed");
    // Release has to come before Wait: the child ends when its input closes, so waiting first
    // could hang.
    other.Release();
    EXPECT_EQ(other.Wait(), 0);
    EXPECT_TRUE(StatusBecomes(a, 0));
}

}  // namespace
}  // namespace backends
