// Receiving: single bytes, the receive waits, lines with editing and echo,
// and blocks of what is waiting.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pelion/platform/clock.h"
#include "pelion/platform/memory.h"
#include "support/loop_port.h"

namespace pelion::testing {
namespace {

using namespace std::string_literals;
using hostkit::HookResult;
using hostkit::ServiceCall;

// Checks single-byte reads, waits, line reads and block reads on a loop-back port under a virtual
// clock. Most tests queue input with Arrive, call through RxString or RxBuffer, then compare the
// result code, the host variables the call stores into, and what Drain still finds. Echoed bytes
// loop back too, so Drain returns them behind the unread input. Events in the middle of a wait
// come from AtKeyPoll, which depends on keyboard polls; the tests that use it therefore pass an
// abort key.
constexpr int kTimedOut = -492;

class ReceiveTest : public LoopPortTest {
protected:
    // Cases name only the fields that differ from these defaults. Designated initializers must
    // follow the order of declaration, so moving a field breaks the calls that use it.
    struct Line {
        std::int32_t maxLength = 80;
        std::int32_t terminator = 13;
        std::int32_t timeoutSeconds = 5;  // ends a test that would otherwise wait for ever
        bool watchCarrier = false;
        bool echo = false;
        std::int32_t mask = 0;
        std::int32_t abortKey = 0;
    };

    // Put in the variables before a call; finding it afterwards shows that the call stored
    // nothing.
    static constexpr const char *kOld = "old";

    // The text arrives in the host variable "line", passed by reference; the returned number only
    // tells why the line ended.
    std::int32_t RxString(const Line &line, int port = kPort) {
        return Int("PLRXSTRING",
                   {Arg::integer(port), Arg::ref("line"), Arg::integer(line.maxLength),
                    Arg::integer(line.terminator), Arg::integer(line.timeoutSeconds),
                    Arg::logical(line.watchCarrier), Arg::logical(line.echo),
                    Arg::integer(line.mask), Arg::integer(line.abortKey)});
    }

    std::int32_t RxBuffer(std::int32_t maxLength, std::int32_t terminator, int port = kPort) {
        return Int("PLRXBUFFER", {Arg::integer(port), Arg::ref("text"), Arg::integer(maxLength),
                                  Arg::integer(terminator), Arg::ref("count")});
    }

    void SetUp() override {
        LoopPortTest::SetUp();
        host->setVariable("line", Value::text(kOld));
        host->setVariable("text", Value::text(kOld));
        // No block case expects a count of 77, so a changed value shows that the call wrote it.
        host->setVariable("count", Value::integer(77));
    }

    // Runs action once, at the first keyboard poll the host sees after the
    // virtual clock has passed atMs since now.
    void AtKeyPoll(std::uint32_t atMs, std::function<void()> action) {
        std::uint32_t start = Now();
        host->setServiceHook([=, done = false](hostkit::Host &, const ServiceCall &call,
                                               HostRequest &) mutable {
            if (call.code == LCK_SVC_READ_KEY && !done && Now() - start >= atMs) {
                // Set before the action runs, because an action may call back into the host, and a
                // poll from there must not start it again.
                done = true;
                action();
            }
            return HookResult::Continue;
        });
    }

    std::string LineVariable() { return host->variable("line").asText(); }
};

// ---- Single bytes and the receive waits ----------------------------------

TEST_F(ReceiveTest, CharacterTakesTheNextByteWithoutWaiting) {
    EXPECT_EQ(Int("PLRXCHAR", {Arg::integer(kPort)}), -498);
    Arrive("A\xFF");
    EXPECT_EQ(Int("PLRXCHAR", {Arg::integer(kPort)}), 'A');
    // Bytes from 0x80 up come back as 128 to 255, so 0xFF is 255 and cannot be mistaken for a
    // negative result code.
    EXPECT_EQ(Int("PLRXCHAR", {Arg::integer(kPort)}), 0xFF);
    std::uint32_t start = Now();
    EXPECT_EQ(Int("PLRXCHAR", {Arg::integer(kPort)}), -498);
    EXPECT_EQ(Now(), start);
}

// A tick is 55 ms here: 18 ticks give 990 and 2 ticks give 110. With zero or negative ticks the
// wait times out at once, even when enough bytes are waiting, and leaves them in the queue.
TEST_F(ReceiveTest, WaitsReturnWhatIsWaitingOrTimeOutInTicks) {
    struct Case {
        const char *function;
        std::int32_t ticks;
        // Only the low 16 bits count: -1 becomes 65535, which three bytes cannot meet, and 0x10003
        // becomes 3, which they do. A count of 0 is met by an empty queue.
        std::int32_t count;  // PLWTRXCNT only
        std::string waiting;
        std::int32_t expected;
        std::uint32_t elapsedMs;  // virtual time the wait took, at least
        std::string left;
    } cases[] = {
        {"PLWAITCHR", 18, 0, "", kTimedOut, 990, ""},
        {"PLWAITCHR", 1, 0, "", kTimedOut, 55, ""},
        {"PLWAITCHR", 18, 0, "AB", 'A', 0, "B"},
        {"PLWAITCHR", 18, 0, "\xFF", 0xFF, 0, ""},
        {"PLWAITCHR", 0, 0, "A", kTimedOut, 0, "A"},
        {"PLWAITCHR", -5, 0, "A", kTimedOut, 0, "A"},
        {"PLWTRXCNT", 1, 0, "", 0, 0, ""},
        {"PLWTRXCNT", 18, 3, "ABC", 0, 0, "ABC"},
        {"PLWTRXCNT", 2, 4, "ABC", kTimedOut, 110, "ABC"},
        {"PLWTRXCNT", 0, 1, "A", kTimedOut, 0, "A"},
        {"PLWTRXCNT", -1, 0, "", kTimedOut, 0, ""},
        // The count is an unsigned 16-bit number.
        {"PLWTRXCNT", 1, -1, "ABC", kTimedOut, 55, "ABC"},
        {"PLWTRXCNT", 1, 0x10003, "ABC", 0, 0, "ABC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.function) + " ticks " + std::to_string(c.ticks) + " count " +
                     std::to_string(c.count) + " waiting \"" + c.waiting + "\"");
        Arrive(c.waiting);
        std::vector<Arg> args = {Arg::integer(kPort), Arg::integer(c.ticks)};
        if (std::string(c.function) == "PLWTRXCNT") args.push_back(Arg::integer(c.count));
        // Read after Arrive, so that time spent bringing the bytes in is not charged to the wait.
        std::uint32_t start = Now();
        EXPECT_EQ(Int(c.function, args), c.expected);
        std::uint32_t elapsed = Now() - start;
        EXPECT_GE(elapsed, c.elapsedMs);
        // Within a few idle steps of the time-out, far below one more tick.
        EXPECT_LE(elapsed, c.elapsedMs + 5);
        // Also empties the queue, so that no byte carries over into the next case.
        EXPECT_EQ(Drain(), c.left);
    }
}

TEST_F(ReceiveTest, WaitSeesAByteStillOnItsWay) {
    // Written straight to the driver without Arrive, so the wait itself has to let the byte come
    // round.
    ASSERT_EQ(WriteComm(kPort, "Q", 1), 1);
    EXPECT_EQ(Int("PLWAITCHR", {Arg::integer(kPort), Arg::integer(18)}), 'Q');
}

// ---- Lines ----------------------------------------------------------------

TEST_F(ReceiveTest, LineEditsEchoesAndEndsOnTerminatorOrLength) {
    // In the echo case A and B are sent back, DEL removes B from the text and sends "\b \b", then
    // C and CR follow: "AC\r" is stored and "AB\b \bC\r" comes back. With a mask each text byte is
    // sent as '*' and the CR is not sent at all.
    struct Case {
        const char *what;
        // Literals such as "AB\x7F" "C\r" are split because a hex escape runs on through every hex
        // digit, and C would be taken as one.
        std::string input;
        Line line;
        // -478 means the terminator ended the line, -479 that the length was reached. A length of
        // 0 ends it before any byte is read.
        std::int32_t expected;
        std::optional<std::string> stored;  // nullopt: the variable keeps its value
        std::string after;  // what is left to read: unread input, then what was sent back
    } cases[] = {
        {"echo", "AB\x7F" "C\r", {.echo = true}, -478, "AC\r", "AB\b \bC\r"},
        {"mask", "AB\x7F" "C\r", {.mask = '*'}, -478, "AC\r", "**\b \b*"},
        {"echo wins over mask", "AB\x7F" "C\r", {.echo = true, .mask = '*'}, -478, "AC\r",
         "AB\b \bC\r"},
        {"rubout unseen", "AB\bC\r", {}, -478, "AC\r", ""},
        {"backspace first rings", "\bX\r", {}, -478, "X\r", "\a"},
        {"DEL first rings, echo on", "\x7FX\r", {.echo = true}, -478, "X\r", "\aX\r"},
        {"LF ends, not stored", "OK\r\nZZ", {.terminator = 10}, -478, "OK\r", "ZZ"},
        {"controls dropped", "A\x01\x1B\tB\r", {.echo = true}, -478, "AB\r", "AB\r"},
        {"printable terminator stored", "AB:CD", {.terminator = ':'}, -478, "AB:", "CD"},
        {"eight-bit bytes are text", "\xE9\xFF\r", {}, -478, "\xE9\xFF\r", ""},
        {"length limit", "HELLO", {.maxLength = 3, .terminator = -1}, -479, "HEL", "LO"},
        {"length 0", "HELLO", {.maxLength = 0}, -479, std::nullopt, "HELLO"},
        {"CR stored, never masked", "A\rB", {.maxLength = 3, .terminator = -1, .mask = '*'}, -479,
         "A\rB", "**"},
        {"nothing collected", "\x1B", {.terminator = 27}, -478, std::nullopt, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for each case, since some expect the old value to survive and the case before may
        // have stored a line.
        host->setVariable("line", Value::text(kOld));
        Arrive(c.input);
        EXPECT_EQ(RxString(c.line), c.expected);
        EXPECT_EQ(LineVariable(), c.stored.value_or(kOld));
        EXPECT_EQ(Drain(), c.after);
    }
}

TEST_F(ReceiveTest, LengthAbove2048IsTreatedAs2048) {
    // The 2100 bytes sent below would not fit the default receive queue of 1024.
    Reopen(4096, 4096);
    for (const char *function : {"PLRXSTRING", "PLRXBUFFER"}) {
        // All three are above 2048 even if only the low 16 bits are used: 5000, 65535 and 2049.
        for (std::int32_t maxLength : {5000, -1, 0x10000 + 2049}) {
            SCOPED_TRACE(std::string(function) + " " + std::to_string(maxLength));
            Arrive(std::string(2100, 'x'));
            std::int32_t result = std::string(function) == "PLRXSTRING"
                                      ? RxString({.maxLength = maxLength, .terminator = -1})
                                      : RxBuffer(maxLength, -1);
            EXPECT_EQ(result, -479);
            const char *variable = std::string(function) == "PLRXSTRING" ? "line" : "text";
            std::string collected = host->variable(variable).asText();
            EXPECT_EQ(collected.size(), 2048u);
            EXPECT_EQ(collected.find_first_not_of('x'), std::string::npos);
            // 2100 - 2048 = 52 bytes stay unread, so the limit stops the reading itself and does
            // not just shorten the text.
            EXPECT_EQ(Drain().size(), 52u);
        }
    }
}

TEST_F(ReceiveTest, LineOfBytesAlreadyWaitingIsTakenWithoutLettingTimePass) {
    // Each byte taken is work done: the wait between two bytes must not
    // give the processor away while more are waiting.
    Reopen(4096, 4096);
    Arrive(std::string(2048, 'w'));
    std::uint32_t start = Now();
    // The abort key adds a keyboard poll to the passes, and those polls must not move the clock
    // either.
    EXPECT_EQ(RxString({.maxLength = 2048, .terminator = -1, .timeoutSeconds = 10, .abortKey = 27}), -479);
    EXPECT_EQ(Now(), start);
    EXPECT_EQ(LineVariable(), std::string(2048, 'w'));
}

TEST_F(ReceiveTest, LineTimesOutAtTheChangeOfSecondsAfterTheLastCountedOne) {
    // The seconds are changes of the seconds field, so where the wait starts
    // within a second decides how long t seconds last: between t and t+1.
    struct Case {
        std::int32_t timeoutSeconds;
        std::uint8_t startHundredths;
        // The wait ends at change number t + 1. For 2 seconds from hundredths 99 the changes come
        // after 10, 1010 and 2010 ms, so it lasts 2010; from hundredths 0 they come after 1000,
        // 2000 and 3000.
        std::uint32_t elapsedMs;
    } cases[] = {
        {2, 0, 3000},
        {2, 99, 2010},
        {1, 50, 1500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.timeoutSeconds) + " s from hundredths " +
                     std::to_string(c.startHundredths));
        // Sets the clock anew, so the start time must be read after it.
        platform::SetTestClock(true, 5000, {9, 30, 17, c.startHundredths});
        std::uint32_t start = Now();
        EXPECT_EQ(RxString({.timeoutSeconds = c.timeoutSeconds}), kTimedOut);
        std::uint32_t elapsed = Now() - start;
        EXPECT_GE(elapsed, c.elapsedMs);
        EXPECT_LE(elapsed, c.elapsedMs + 5);
        EXPECT_EQ(LineVariable(), kOld);
    }
}

TEST_F(ReceiveTest, LineWithoutTimeOutWaitsUntilSomethingEndsIt) {
    for (std::int32_t timeoutSeconds : {0, -3}) {
        SCOPED_TRACE(timeoutSeconds);
        // 8000 ms lies beyond the default 5 seconds, so a zero or negative time-out that fell back
        // to the default would end the line too early.
        AtKeyPoll(8000, [this] { host->pushKey(27); });
        std::uint32_t start = Now();
        EXPECT_EQ(RxString({.timeoutSeconds = timeoutSeconds, .abortKey = 27}), -485);
        EXPECT_GE(Now() - start, 8000u);
    }
}

TEST_F(ReceiveTest, LineTakesBytesThatArriveWhileItWaits) {
    AtKeyPoll(1500, [] { WriteComm(kPort, "HI\r", 3); });
    std::uint32_t start = Now();
    // No key is ever pushed here; the abort key is given only so that the keyboard is polled and
    // the action can run.
    EXPECT_EQ(RxString({.abortKey = 27}), -478);
    EXPECT_GE(Now() - start, 1500u);
    EXPECT_EQ(LineVariable(), "HI\r");
}

TEST_F(ReceiveTest, LineEndsOnTheAbortKey) {
    struct Case {
        int pushed;
        // Up to 255 only the low byte of the pushed key is compared: 0x011B has the low byte 0x1B,
        // which is 27. Above that all 16 bits must agree, so 27 does not match 0x011B. -1 is
        // 0xFFFF in 16 bits and matches itself.
        std::int32_t abortKey;
        bool aborts;
    } cases[] = {
        {27, 27, true},
        {0x011B, 27, true},  // extra bits above the low byte
        {0x011B, 0x011B, true},
        {27, 0x011B, false},  // a key above 255 must match in all 16 bits
        {'A', 27, false},
        {-1, -1, true},  // F2
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.pushed) + " against " + std::to_string(c.abortKey));
        // Drops a key an earlier case may have left, which would otherwise be polled first.
        host->clearKeys();
        Arrive("AB");
        host->pushKey(c.pushed);
        // The one-second time-out ends the cases whose key does not match.
        EXPECT_EQ(RxString({.timeoutSeconds = 1, .abortKey = c.abortKey}), c.aborts ? -485 : kTimedOut);
        // Each pass takes one byte before it polls the keyboard; what was
        // collected before the end is handed over.
        EXPECT_EQ(LineVariable(), c.aborts ? "A" : "AB");
        EXPECT_EQ(Drain(), c.aborts ? "B" : "");
    }
}

TEST_F(ReceiveTest, LineWithoutAbortKeyLeavesTheKeyboardAlone) {
    host->pushKey(27);
    EXPECT_EQ(RxString({.timeoutSeconds = 1}), kTimedOut);
    // The key is still pending, so a line with abort key 0 does not consume what the user types
    // for someone else.
    EXPECT_EQ(host->pendingKeys(), 1u);
}

TEST_F(ReceiveTest, LineEndsOnLossOfCarrierWhenWatchingIt) {
    // On the loop-back plug the port's own DTR is its carrier.
    ASSERT_EQ(Int("PLCTRLDTR", {Arg::integer(kPort), Arg::logical(false)}), 0);
    Arrive("AB\r");
    std::uint32_t start = Now();
    // The carrier is checked before a byte is taken: the full line is waiting, yet nothing is
    // stored and no time passes.
    EXPECT_EQ(RxString({.watchCarrier = true}), -489);
    EXPECT_EQ(Now(), start);
    EXPECT_EQ(LineVariable(), kOld);
    // The same bytes are read now, which shows that the refused call left them in the queue.
    EXPECT_EQ(RxString({.watchCarrier = false}), -478);
    EXPECT_EQ(LineVariable(), "AB\r");
}

TEST_F(ReceiveTest, CarrierLostWhileWaitingEndsTheLine) {
    Arrive("AB");
    // Drops DTR in the driver directly, without entering the library a second time while the line
    // is waiting.
    AtKeyPoll(1000, [] { EscapeCommFunction(kPort, CLRDTR); });
    // With no time-out and no key pushed, only the lost carrier can end this line. AB was
    // collected long before and is still handed over.
    EXPECT_EQ(RxString({.timeoutSeconds = 0, .watchCarrier = true, .abortKey = 27}), -489);
    EXPECT_EQ(LineVariable(), "AB");
}

TEST_F(ReceiveTest, LineOutlivesThePortClosedWhileItWaits) {
    // The host re-enters the library from a keyboard poll and closes the
    // port; the line still ends on the abort key and hands over its text.
    Arrive("AB");
    AtKeyPoll(500, [this] {
        CallResult closed = host->call("PLCLOSECOM", {Arg::integer(kPort), Arg::integer(0)});
        EXPECT_EQ(closed, Value::integer(0));
        // Pushed after the close, and needed: with the port gone and no time-out, nothing else in
        // this test would end the line.
        host->pushKey(27);
    });
    EXPECT_EQ(RxString({.timeoutSeconds = 0, .abortKey = 27}), -485);
    EXPECT_EQ(LineVariable(), "AB");
}

TEST_F(ReceiveTest, LineWithoutABlockForTheTextChangesNothing) {
    Arrive("HELLO\r");
    platform::SetAllocationFailHook([](std::uint64_t, std::uint32_t) { return true; });
    std::int32_t result = RxString({});
    // Removed before the checks, so that only the call under test is refused memory.
    platform::SetAllocationFailHook({});
    EXPECT_EQ(result, -493);
    EXPECT_EQ(LineVariable(), kOld);
}

// ---- Blocks ---------------------------------------------------------------

TEST_F(ReceiveTest, BufferTakesWhatIsWaitingUpToLimitOrTerminator) {
    // A block never waits: it ends with -477 when the queue runs dry after some bytes, with -498
    // when there were none, with -479 at the limit and with -478 at the terminator.
    struct Case {
        std::string waiting;
        std::int32_t maxLength;
        std::int32_t terminator;
        std::int32_t expected;
        std::optional<std::string> stored;
        // Written even when no text is stored: an empty queue or a limit of 0 turns the 77 into 0
        // while the text stays old.
        std::int32_t count;
        std::string left;
    } cases[] = {
        {"", 100, -1, -498, std::nullopt, 0, ""},
        {"AB\0C"s, 100, -1, -477, "AB\0C"s, 4, ""},
        {"ABCDE", 3, -1, -479, "ABC", 3, "DE"},
        {"AB\nCD", 100, 10, -478, "AB\n", 3, "CD"},
        // Unlike a line, a block keeps control characters, the terminator too.
        {"\x1B\x7F", 100, 27, -478, "\x1B", 1, "\x7F"},
        {"ABC", 0, -1, -479, std::nullopt, 0, "ABC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("waiting \"" + c.waiting + "\" max " + std::to_string(c.maxLength));
        host->setVariable("text", Value::text(kOld));
        host->setVariable("count", Value::integer(77));
        Arrive(c.waiting);
        EXPECT_EQ(RxBuffer(c.maxLength, c.terminator), c.expected);
        // Compared as whole values, so the bytes behind the NUL in "AB\0C" count; the s suffix
        // keeps them in the literal.
        EXPECT_EQ(host->variable("text"), Value::text(c.stored.value_or(kOld)));
        EXPECT_EQ(host->variable("count"), Value::integer(c.count));
        EXPECT_EQ(Drain(), c.left);
    }
}

TEST_F(ReceiveTest, BufferWithoutABlockForTheTextChangesNeitherVariable) {
    Arrive("HELLO");
    platform::SetAllocationFailHook([](std::uint64_t, std::uint32_t) { return true; });
    std::int32_t result = RxBuffer(100, -1);
    platform::SetAllocationFailHook({});
    EXPECT_EQ(result, -493);
    EXPECT_EQ(host->variable("text"), Value::text(kOld));
    // Unlike an empty queue, which sets the count to 0, a failed allocation leaves the count alone
    // as well.
    EXPECT_EQ(host->variable("count"), Value::integer(77));
}

TEST_F(ReceiveTest, LineAndBufferOnAPortNotOpenChangeNoVariable) {
    for (int port : {kClosedPort, kNoSuchPort}) {
        SCOPED_TRACE(port);
        std::size_t alerts = AlertCount();
        EXPECT_EQ(RxString({}, port), -497);
        EXPECT_EQ(RxBuffer(100, -1, port), -497);
        // One alert for each of the two calls.
        EXPECT_EQ(AlertCount(), alerts + 2);
        EXPECT_EQ(host->variable("line"), Value::text(kOld));
        EXPECT_EQ(host->variable("text"), Value::text(kOld));
        EXPECT_EQ(host->variable("count"), Value::integer(77));
    }
}

}  // namespace
}  // namespace pelion::testing
