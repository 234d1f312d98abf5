// modem:NUMBER ports through the driver, on the virtual clock: AT commands
// and their answers, calls between the ports' modems, the data of a call,
// and the ends of calls as the status lines show them.
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "comm_fixture.h"
#include "pelion/platform/clock.h"

namespace {

// Bounds a single Expect. Two minutes is far beyond the longest wait the tests provoke, the ten
// seconds of S7=10.
constexpr std::uint32_t kPatienceMs = 120000;  // virtual

// Ports are opened on modem numbers, and everything they receive passes through received_, from
// which Expect and Pending take it. Tests that read a port directly must not mix that with these
// helpers, or text goes missing from one of them.
class ModemBackendTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal. A
        // directory of its own keeps the modems' sockets apart from those of another run on the
        // same machine.
        char pattern[] = "/tmp/pelion-modem-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        setenv("PELION_CABLE_DIR", directory_.c_str(), 1);
        pelion::platform::SetTestClock(true, 500000);
    }
    void TearDown() override {
        // The base class tears down first, while the test clock, the variable and the directory
        // are still in place; the directory goes last.
        DriverTest::TearDown();
        pelion::platform::SetTestClock(false);
        unsetenv("PELION_CABLE_DIR");
        std::filesystem::remove_all(directory_);
    }

    // Opens COM comNumber as the modem with that number; its identifier.
    int Open(int comNumber, const std::string &number, int rxQueue = 4096) {
        // The variable must be set before OpenComm, which finds the kind of line through it. The
        // result may also be an error code, which some tests expect.
        setenv(Variable(comNumber).c_str(), ("modem:" + number).c_str(), 1);
        return OpenComm(("COM" + std::to_string(comNumber)).c_str(), rxQueue, 4096);
    }
    static void Send(int id, const std::string &text) {
        // WriteComm takes only what fits the transmit queue, so a text too long for the room left
        // fails here. The assertion leaves this helper alone; the calling test runs on.
        ASSERT_EQ(WriteComm(id, text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
    }
    // Waits until what the port received holds text, and takes everything
    // up to its end; fails when it does not come in time.
    std::string Expect(int id, const std::string &text) {
        // What follows a match stays here for the next call, so two answers that arrive together
        // can be expected one after the other.
        std::string &got = received_[id];
        std::uint32_t start = GetTickCount();
        bool came = IdleUntil([&] {
            got += ReadAll(id);
            // The time-out ends the wait with true as well, so came does not tell success from
            // lateness and the text is searched for again below. The unsigned difference stays
            // right when the tick count wraps.
            return got.find(text) != std::string::npos || GetTickCount() - start > kPatienceMs;
        });
        std::size_t at = got.find(text);
        EXPECT_TRUE(came && at != std::string::npos)
            << "waited for \"" << text << "\", got \"" << got << "\"";
        // After a failure everything is handed over and dropped, so stale text cannot satisfy a
        // later call.
        if (at == std::string::npos) return std::exchange(got, {});
        // Includes whatever came before the match. Comparing the result with the exact text thus
        // proves that nothing else arrived first.
        std::string upTo = got.substr(0, at + text.size());
        got.erase(0, at + text.size());
        return upTo;
    }
    // Lets virtual time pass, taking what arrives.
    void Idle(std::uint32_t ms) {
        std::uint32_t start = GetTickCount();
        IdleUntil([&] {
            // Only ports that already have an entry in received_ are read; Expect and Pending
            // create it.
            for (auto &[id, got] : received_) got += ReadAll(id);
            return GetTickCount() - start >= ms;
        });
    }
    std::string Pending(int id) {
        // Gives late bytes ten milliseconds to arrive, so an empty result means that nothing
        // unexpected was on its way.
        Idle(10);
        return std::exchange(received_[id], {});
    }
    static std::uint8_t Lines(int id) {
        return reinterpret_cast<std::uint8_t *>(SetCommEventMask(id, 0))[kModemStatusOffset];
    }
    static bool Carrier(int id) { return (Lines(id) & MS_RLSD_ON) != 0; }

    // Makes the first modem call the second, which answers at the first
    // ring; echo off on both.
    void Call(int caller, int called, const std::string &number) {
        // This line may itself still be echoed; waiting for the OK takes the echo away with it.
        Send(called, "ATE0S0=1\r");
        Expect(called, "OK\r\n");
        Send(caller, "ATE0\r");
        Expect(caller, "OK\r\n");
        Send(caller, "ATDT" + number + "\r");
        // RING and CONNECT are one text, so nothing may come between them. 9600 is the speed of a
        // port whose block was not changed.
        Expect(called, "\r\nRING\r\n\r\nCONNECT 9600\r\n");
        Expect(caller, "\r\nCONNECT 9600\r\n");
    }
    // The escape with a second of silence on both sides, then a command.
    void Escape(int id) {
        // 1100 ms leaves a margin over the one second of silence needed on either side. The call
        // stays up; the modem merely listens for commands again.
        Idle(1100);
        Send(id, "+++");
        Idle(1100);
        Expect(id, "\r\nOK\r\n");
    }

    std::string directory_;
    std::map<int, std::string> received_;
};

TEST_F(ModemBackendTest, AnswersCommandsAndShowsItsReadiness) {
    int id = Open(1, "100");
    ASSERT_EQ(id, 0);
    Send(id, "AT\r");
    // Echo is on at first: the command comes back with its own carriage return, then the answer
    // between line ends.
    EXPECT_EQ(Expect(id, "OK\r\n"), "AT\r\r\nOK\r\n");
    Send(id, "ATS11?\r");
    EXPECT_EQ(Expect(id, "OK\r\n"), "ATS11?\r\r\n095\r\n\r\nOK\r\n");
    EXPECT_EQ(Lines(id), MS_CTS_ON | MS_DSR_ON);
}

TEST_F(ModemBackendTest, CallConnectsBothPortsAndCarriesDataBothWays) {
    int a = Open(1, "100");
    int b = Open(2, "200");
    DCB dcb{};
    ASSERT_EQ(GetCommState(a, &dcb), 0);
    dcb.BaudRate = CBR_2400;
    ASSERT_EQ(SetCommState(&dcb), 0);
    // Read afresh because SetCommState goes by dcb.Id, which still names port a.
    ASSERT_EQ(GetCommState(b, &dcb), 0);
    dcb.BaudRate = CBR_115200;
    ASSERT_EQ(SetCommState(&dcb), 0);
    Send(b, "ATE0S0=1\r");
    Expect(b, "OK\r\n");
    Send(a, "ATE0\r");
    Expect(a, "OK\r\n");
    EXPECT_FALSE(Carrier(a));
    Send(a, "ATDT200\r");
    // Each reports its own port's speed.
    Expect(b, "\r\nRING\r\n\r\nCONNECT 115200\r\n");
    Expect(a, "\r\nCONNECT 2400\r\n");
    EXPECT_TRUE(Carrier(a));
    EXPECT_TRUE(Carrier(b));

    std::string bytes;
    // Every byte value is sent, including 0, 17 and 19, so nothing on the way may treat one as an
    // end of text or as flow control.
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    Send(a, bytes);
    Expect(b, bytes);
    Send(b, "answer from 200\r\n");
    Expect(a, "answer from 200\r\n");
    EXPECT_EQ(Pending(a), "");
    EXPECT_EQ(Pending(b), "");
}

// The far modem's data keeps coming however the receiver's queue fills:
// exactly by one block, or drained a little at a time by a slow reader.
TEST_F(ModemBackendTest, DataOfACallKeepsComingToAReceiverThatFillsItsQueue) {
    struct Case {
        int rxQueue;
        std::size_t total;
        std::size_t readPerMs;  // the receiver takes at most this each millisecond
    };
    // In the first case the reader can empty the whole 1024-byte queue in one turn. In the second
    // it takes 256 bytes each millisecond, so 51200 bytes need at least 200 turns and the queue
    // has time to fill.
    for (const Case &c : {Case{1024, 3000, 4096}, Case{4096, 50 * 1024, 256}}) {
        SCOPED_TRACE(c.rxQueue);
        int a = Open(1, "100");
        int b = Open(2, "200", c.rxQueue);
        Call(a, b, "200");
        // The pattern repeats every 251 bytes, which does not divide the block sizes, so a lost or
        // doubled block of 1024 shows as wrong bytes.
        auto byteAt = [](std::size_t i) { return static_cast<char>(i * 7 % 251); };
        std::size_t sent = 0;
        std::string got;
        std::uint32_t lastByteAt = GetTickCount();
        std::uint32_t longestGap = 0;
        bool done = IdleUntil([&] {
            char block[4096];
            std::size_t n = 0;
            while (sent + n < c.total && n < sizeof block) block[n] = byteAt(sent + n), ++n;
            // Only the bytes the queue took are counted, and the next turn builds its block from
            // there. The max keeps a negative error from being added to an unsigned count.
            if (n > 0) sent += std::size_t(std::max(WriteComm(a, block, int(n)), 0));
            std::uint32_t now = GetTickCount();
            int read = ReadComm(b, block, int(std::min(c.readPerMs, sizeof block)));
            if (read > 0) {
                got.append(block, std::size_t(read));
                lastByteAt = now;
            }
            longestGap = std::max(longestGap, now - lastByteAt);
            // A stall of 100 virtual milliseconds ends the loop too, so the gap and the size are
            // checked separately below.
            if (got.size() >= c.total || longestGap >= 100) return true;
            // The reader's next turn is the next millisecond.
            IdleUntil([&] { return GetTickCount() != now; });
            return false;
        });
        EXPECT_TRUE(done);
        EXPECT_LT(longestGap, 100u) << "after " << got.size() << " bytes";
        ASSERT_EQ(got.size(), c.total);
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], byteAt(i)) << "byte " << i;
        ASSERT_EQ(CloseComm(a), 0);
        ASSERT_EQ(CloseComm(b), 0);
        // The next case gets the same identifiers again and must not find old text under them.
        received_.clear();
    }
}

TEST_F(ModemBackendTest, HangingUpIsCarrierLossOnTheOtherSide) {
    int a = Open(1, "100");
    int b = Open(2, "200");
    Call(a, b, "200");
    Escape(a);
    // The escape alone does not end the call; only ATH0 does.
    EXPECT_TRUE(Carrier(a));
    Send(a, "ATH0\r");
    Expect(a, "\r\nOK\r\n");
    Expect(b, "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(Carrier(a));
    EXPECT_FALSE(Carrier(b));
    // Both are free for the next call.
    Send(b, "ATDT100\r");
    // The ring shows that the lost carrier put b back to taking commands; otherwise its ATDT would
    // have gone out as data.
    Expect(a, "\r\nRING\r\n");
}

TEST_F(ModemBackendTest, EscapeWithoutTheGuardTimeIsData) {
    int a = Open(1, "100");
    int b = Open(2, "200");
    Call(a, b, "200");
    // The x directly before the pluses breaks the silence needed ahead of them. The two seconds
    // afterwards are not enough alone, so ATH reaches the other side as data.
    Send(a, "x+++");
    Idle(2000);
    Send(a, "ATH\r");
    Expect(b, "x+++ATH\r");
    EXPECT_EQ(Pending(a), "");
    EXPECT_TRUE(Carrier(b));
}

TEST_F(ModemBackendTest, DroppingDtrOrClosingThePortEndsTheCall) {
    int a = Open(1, "100");
    int b = Open(2, "200");
    Call(a, b, "200");
    ASSERT_EQ(EscapeCommFunction(b, CLRDTR), 0);
    Expect(a, "\r\nNO CARRIER\r\n");
    Expect(b, "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(Carrier(a));
    // DTR is raised again before b dials in the second half, where closing the port takes the
    // place of dropping the line.
    ASSERT_EQ(EscapeCommFunction(b, SETDTR), 0);

    Call(b, a, "100");
    ASSERT_EQ(CloseComm(b), 0);
    Expect(a, "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(Carrier(a));
}

TEST_F(ModemBackendTest, EngagedNumberAnswersBusy) {
    int a = Open(1, "100");
    int b = Open(2, "200");
    int c = Open(3, "300");
    Call(a, b, "200");
    Send(c, "ATE0\r");
    Expect(c, "OK\r\n");
    // Both ends of a call are engaged, the one that was called and the one that dialled.
    for (const char *number : {"200", "100"}) {
        Send(c, std::string("ATDT") + number + "\r");
        EXPECT_EQ(Expect(c, "BUSY\r\n"), "\r\nBUSY\r\n") << number;
    }
    // Off hook is engaged too.
    Send(c, "ATH1\r");
    Expect(c, "OK\r\n");
    // In a call, a would send ATH as data, so it must escape first.
    Escape(a);
    Send(a, "ATH\r");
    Expect(a, "OK\r\n");
    Send(a, "ATDT300\r");
    Expect(a, "\r\nBUSY\r\n");
    EXPECT_FALSE(Carrier(b));
}

TEST_F(ModemBackendTest, CallNobodyAnswersRingsUntilTheCarrierWaitEnds) {
    int a = Open(1, "100");
    int b = Open(2, "200");
    Send(b, "ATE0\r");
    Expect(b, "OK\r\n");
    Send(a, "ATE0S7=10\r");
    Expect(a, "OK\r\n");
    std::uint32_t start = GetTickCount();
    Send(a, "ATDT200\r");
    Expect(b, "\r\nRING\r\n");
    EXPECT_NE(Lines(b) & MS_RING_ON, 0);
    // Rings come at about 0 and 6 seconds; a third at 12 would fall after the caller's ten
    // seconds.
    Expect(b, "\r\nRING\r\n");  // six seconds on
    Expect(a, "\r\nNO CARRIER\r\n");
    std::uint32_t took = GetTickCount() - start;
    EXPECT_GE(took, 10000u);
    EXPECT_LT(took, 10100u);
    // The caller gave up: the ringing stops.
    Idle(12000);
    EXPECT_EQ(Pending(b), "");
    EXPECT_EQ(Lines(b) & MS_RING_ON, 0);
}

TEST_F(ModemBackendTest, NumberNobodyHasRingsOut) {
    int a = Open(1, "100");
    Send(a, "ATE0S7=3\r");
    Expect(a, "OK\r\n");
    std::uint32_t start = GetTickCount();
    Send(a, "ATDT555\r");
    Expect(a, "\r\nNO CARRIER\r\n");
    // An unknown number is not refused at once: the caller waits out its S7 seconds, just as when
    // nobody picks up.
    EXPECT_GE(GetTickCount() - start, 3000u);
}

TEST_F(ModemBackendTest, AnswersOnCommand) {
    int a = Open(1, "100");
    int b = Open(2, "200");
    Send(b, "ATE0\r");
    Expect(b, "OK\r\n");
    Send(a, "ATE0\r");
    Expect(a, "OK\r\n");
    Send(a, "ATDP200\r");
    Expect(b, "\r\nRING\r\n");
    // S0 was not set on b, so it keeps ringing until this command. The call was dialled with ATDP,
    // which must work like ATDT.
    Send(b, "ATA\r");
    Expect(b, "\r\nCONNECT 9600\r\n");
    Expect(a, "\r\nCONNECT 9600\r\n");
    EXPECT_TRUE(Carrier(a));
}

TEST_F(ModemBackendTest, NumberIsOneModemsAtATime) {
    ASSERT_EQ(Open(1, "100"), 0);
    // COM2 itself is free; it is the number that is taken, until COM1 closes.
    EXPECT_EQ(Open(2, "100"), IE_OPEN);
    ASSERT_EQ(CloseComm(0), 0);
    EXPECT_EQ(Open(2, "100"), 1);
}

TEST_F(ModemBackendTest, SocketLeftByAModemThatHasGoneIsTakenOver) {
    std::string path = directory_ + "/modem-100";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte is left out of the copy, so the zeroed address keeps its terminating null.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    // bind creates the socket's file and close does not remove it, which leaves just what a modem
    // that ended abruptly would.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    close(fd);  // never listened: nobody answers there
    int id = Open(1, "100");
    ASSERT_EQ(id, 0);
    int b = Open(2, "200");
    Send(b, "ATE0\r");
    Expect(b, "OK\r\n");
    Send(id, "ATE0S0=1\r");
    Expect(id, "OK\r\n");
    Send(b, "ATDT100\r");
    // The call gets through, so the port really listens at the path it took over, and its close
    // must then remove the file.
    Expect(b, "CONNECT 9600\r\n");
    ASSERT_EQ(CloseComm(id), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ModemBackendTest, RefusesValuesThatAreNoNumber) {
    for (const char *value : {"modem:", "modem", "modem:12a", "modem:123456789012345678901", "modem:1?x=1"}) {
        // Set directly because Open puts modem: in front of its text, which would rule out the
        // value without a colon.
        setenv(Variable(1).c_str(), value, 1);
        EXPECT_EQ(OpenComm("COM1", 64, 64), IE_DEFAULT) << value;
    }
}

}  // namespace
