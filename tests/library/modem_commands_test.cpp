// The Hayes command functions on the loop-back plug: the exact bytes each
// one puts on the line, what it returns, its pacing on the virtual clock,
// the escape sequence and reading a response line.
#include <string>
#include <vector>

#include "pelion/platform/memory.h"
#include "pelion/platform/messages.h"
#include "support/loop_port.h"

namespace pelion::testing {
namespace {

using namespace std::string_literals;

// Runs the library's modem calls through the test host on one looped-back port, so that what a
// command sends can be read back with Drain(), while Arrive() plays the modem for the response
// reads. Prefixes, terminator and delays come from the settings, so SetOption() has to run before
// the call it is meant to affect. Pacing is checked by reading Now() before and after a call and
// comparing the difference with a range. Failures are provoked with ports that are not open or
// with an allocation hook, which is cleared again before the results are checked.
constexpr std::int32_t kInvalidParameter = -500;
constexpr std::int32_t kInvalidPort = -497;
constexpr std::int32_t kNoMemory = -493;
constexpr std::int32_t kTimedOut = -492;
constexpr std::int32_t kMaxLengthReached = -479;
// The ordinary end of a response read, so a negative result is not by itself a failure.
constexpr std::int32_t kTerminatorReached = -478;
// Options 0, 1 and 2 count in these units: a command delay of 18 is 18 * 55 = 990 ms.
constexpr std::uint32_t kTickMs = 55;

class ModemCommandsTest : public LoopPortTest {
protected:
    void SetOption(int option, Arg value) {
        CallResult r = host->call("PLSETSMOPT", {Arg::integer(option), std::move(value)});
        ASSERT_FALSE(r.failed());
    }
    std::vector<Arg> PortAnd(std::vector<std::string> texts, int port = kPort) {
        std::vector<Arg> args{Arg::integer(port)};
        for (std::string &text : texts) args.push_back(Arg::text(std::move(text)));
        return args;
    }
    // PLMGETRESP into the variable "response".
    std::int32_t GetResponse(std::int32_t timeoutSeconds, int port = kPort) {
        return Int("PLMGETRESP", {Arg::integer(port), Arg::ref("response"), Arg::integer(timeoutSeconds)});
    }
    std::string Response() { return host->variable("response").asText(); }
    std::size_t Waiting() {
        COMSTAT status{};
        GetCommError(kPort, &status);
        return status.cbInQue;
    }
};

struct CommandCase {
    const char *function;
    std::vector<std::string> args;
    std::string sent;
};

TEST_F(ModemCommandsTest, EachCommandSendsItsPrefixArgumentsAndTerminator) {
    const CommandCase cases[] = {
        {"PLMDIAL", {"123"}, "ATDT123\r"},     {"PLMAUTOANS", {"2"}, "ATS0=2\r"},
        {"PLMECHO", {"0"}, "ATE0\r"},          {"PLMEXTRES", {"4"}, "ATX4\r"},
        {"PLMFULHALF", {"1"}, "ATF1\r"},       {"PLMHOOK", {"0"}, "ATH0\r"},
        {"PLMQUIET", {"1"}, "ATQ1\r"},         {"PLMSPDDIAL", {"70"}, "ATS11=70\r"},
        {"PLMSPEAKER", {"2"}, "ATM2\r"},       {"PLMVERBOSE", {""}, "ATV\r"},
        {"PLMSETREG", {"7", "45"}, "ATS7=45\r"}, {"PLMRESET", {}, "ATZ\r"},
        {"PLMTXCMD", {"AT&F E1"}, "AT&F E1\r"}, {"PLMTXCMD", {""}, "\r"},
    };
    for (const CommandCase &c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_EQ(Int(c.function, PortAnd(c.args)), static_cast<std::int32_t>(c.sent.size()));
        EXPECT_EQ(Drain(), c.sent);
    }
}

TEST_F(ModemCommandsTest, PrefixesAndTerminatorComeFromTheSettings) {
    SetOption(3, Arg::text("ATX3DT"));
    SetOption(6, Arg::text("AT S"));
    // Only the low byte is kept: 266 becomes 10, so the lines below end in LF in place of CR.
    SetOption(16, Arg::integer(256 + 10));
    EXPECT_EQ(Int("PLMDIAL", PortAnd({"9,555"})), 12);
    EXPECT_EQ(Int("PLMSETREG", PortAnd({"0", "1"})), 8);
    SetOption(9, Arg::text("AT&F&C1"));
    EXPECT_EQ(Int("PLMRESET", PortAnd({})), 8);
    EXPECT_EQ(Drain(), "ATX3DT9,555\nAT S0=1\nAT&F&C1\n");
}

TEST_F(ModemCommandsTest, ArgumentEndsAtItsFirstZeroByte) {
    // The literal is split because \0 followed by 34 would be read as the single octal escape
    // \034. The s suffix keeps the zero byte inside the string. What goes out is ATDT, 12 and CR,
    // 7 bytes.
    EXPECT_EQ(Int("PLMDIAL", PortAnd({"12\0" "34"s})), 7);
    EXPECT_EQ(Int("PLMTXCMD", PortAnd({"AT\0Z"s})), 3);
    EXPECT_EQ(Drain(), "ATDT12\rAT\r");
}

TEST_F(ModemCommandsTest, ComposedLineMustFitTheCommandBuffer) {
    // 61 characters of text fit; one more is refused before anything is
    // sent or waited for.
    struct Case {
        const char *function;
        std::vector<std::string> args;
        bool fits;
    } cases[] = {
        {"PLMDIAL", {std::string(57, '5')}, true},
        {"PLMDIAL", {std::string(58, '5')}, false},
        {"PLMSETREG", {std::string(28, '1'), std::string(29, '2')}, true},
        {"PLMSETREG", {std::string(28, '1'), std::string(30, '2')}, false},
        {"PLMSETREG", {std::string(58, '1'), ""}, false},
        {"PLMAUTOANS", {std::string(300, '1')}, false},
    };
    // The prefix and the = sign count too: ATS, 28 digits, = and 29 digits come to 61, while 58
    // digits with an empty second argument come to 62 and are refused.
    for (const Case &c : cases) {
        std::string line = c.function == "PLMDIAL"s ? "ATDT" + c.args[0]
                         : c.function == "PLMSETREG"s ? "ATS" + c.args[0] + "=" + c.args[1]
                                                      : "ATS0=" + c.args[0];
        SCOPED_TRACE(line);
        std::uint32_t start = Now();
        std::int32_t result = Int(c.function, PortAnd(c.args));
        if (c.fits) {
            EXPECT_EQ(line.size(), 61u);
            EXPECT_EQ(result, 62);
            EXPECT_EQ(Drain(), line + "\r");
        } else {
            EXPECT_EQ(result, kInvalidParameter);
            // The command delay is still at its initial 18 ticks, so a refusal after the wait
            // would take far longer than one tick.
            EXPECT_LT(Now() - start, kTickMs);
            EXPECT_EQ(Drain(), "");
        }
    }
}

TEST_F(ModemCommandsTest, LongPrefixFromTheSettingsCountsTowardsTheBuffer) {
    SetOption(10, Arg::text("AT" + std::string(59, 'H')));
    EXPECT_EQ(Int("PLMHOOK", PortAnd({""})), 62);
    EXPECT_EQ(Int("PLMHOOK", PortAnd({"0"})), kInvalidParameter);
    EXPECT_EQ(Drain(), "AT" + std::string(59, 'H') + "\r");
}

TEST_F(ModemCommandsTest, ResetAndRawCommandAreNotLimitedByTheBuffer) {
    std::string command = "AT" + std::string(98, 'V');
    SetOption(1, Arg::integer(0));
    SetOption(2, Arg::integer(0));
    EXPECT_EQ(Int("PLMTXCMD", PortAnd({command})), 101);
    SetOption(9, Arg::text(command));
    EXPECT_EQ(Int("PLMRESET", PortAnd({})), 101);
    EXPECT_EQ(Drain(), command + "\r" + command + "\r");
}

TEST_F(ModemCommandsTest, PacingWaitsTheCharacterDelayPerCharacterAndTheCommandDelayOnce) {
    // Each character also lets at most one idle step of the virtual clock
    // pass (its window message); the bounds allow for those.
    struct Case {
        std::int32_t charDelay;
        std::int32_t commandDelay;
        std::string number;
    } cases[] = {{1, 18, "123"}, {3, 0, "5"}, {0, 5, "42"}, {0, 0, "7"}, {2, 1, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE("character delay " + std::to_string(c.charDelay) + ", command delay " +
                     std::to_string(c.commandDelay));
        SetOption(1, Arg::integer(c.charDelay));
        SetOption(2, Arg::integer(c.commandDelay));
        // The 4 is the length of ATDT. The terminator is left out because it gets no character
        // delay, though it is counted in the result.
        std::uint32_t characters = 4 + static_cast<std::uint32_t>(c.number.size());
        // For delays 1 and 18 with number 123 this is (7 * 1 + 18) * 55 = 1375 ms, and at most
        // 1384 is accepted, so even one extra tick fails the upper bound.
        std::uint32_t expected = (characters * c.charDelay + c.commandDelay) * kTickMs;
        std::uint32_t start = Now();
        EXPECT_EQ(Int("PLMDIAL", PortAnd({c.number})), static_cast<std::int32_t>(characters + 1));
        std::uint32_t took = Now() - start;
        EXPECT_GE(took, expected);
        EXPECT_LE(took, expected + characters + 2);
        Drain();
    }
}

TEST_F(ModemCommandsTest, OneWindowMessageIsDispatchedAfterEachCharacter) {
    // Without delays, the only dispatching is the one message per character.
    SetOption(1, Arg::integer(0));
    SetOption(2, Arg::integer(0));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(PostMessage(0, WM_USER + i, 0, 0));
    EXPECT_EQ(Int("PLMTXCMD", PortAnd({"ATZ"})), 4);
    Message message{};
    int left = 0;
    // ATZ used up messages 0 to 2 and the terminator none, so the rest start at WM_USER + 3 and
    // come in posting order.
    while (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) {
        EXPECT_EQ(message.message, WM_USER + 3 + static_cast<std::uint32_t>(left));
        ++left;
    }
    EXPECT_EQ(left, 7);
}

TEST_F(ModemCommandsTest, NoMemoryForAnArgumentsCopySendsNothing) {
    const std::string number = "5551234";
    // Refuses just the block for the number's copy: 7 characters, a closing zero and the block
    // tag. Blocks of other sizes are still granted.
    platform::SetAllocationFailHook([&](std::uint64_t, std::uint32_t size) {
        return size == number.size() + 1 + LCK_BLOCK_TAG_SIZE;
    });
    std::int32_t result = Int("PLMDIAL", PortAnd({number}));
    // Cleared before number goes out of scope, as the hook holds a reference to it.
    platform::SetAllocationFailHook({});
    EXPECT_EQ(result, kNoMemory);
    EXPECT_EQ(Drain(), "");
}

// ---- The escape sequence ---------------------------------------------------

TEST_F(ModemCommandsTest, EscapeSendsTheSequenceBetweenTwoGuardTimes) {
    struct Case {
        std::string sequence;
        std::int32_t guard;
    } cases[] = {{"+++", 20}, {"@@@@@", 2}, {"+", 0}};
    // A delay of 4 ticks would add 660 ms to +++, far beyond the upper bound below, so it would
    // show if the escape were paced by it.
    SetOption(1, Arg::integer(4));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sequence);
        SetOption(4, Arg::text(c.sequence));
        SetOption(0, Arg::integer(c.guard));
        std::uint32_t start = Now();
        // 3 whatever the length; no terminator; no character delay.
        EXPECT_EQ(Int("PLMESCAPE", {Arg::integer(kPort)}), 3);
        std::uint32_t took = Now() - start;
        // One guard time before and one after: 2 * 20 * 55 = 2200 ms for the first case, with 5 ms
        // of slack.
        std::uint32_t guards = 2 * static_cast<std::uint32_t>(c.guard) * kTickMs;
        EXPECT_GE(took, guards);
        EXPECT_LE(took, guards + c.sequence.size() + 2);
        EXPECT_EQ(Drain(), c.sequence);
        // The character delay is back.
        EXPECT_EQ(Int("PLSETSMOPT", {Arg::integer(1)}), 4);
    }
}

TEST_F(ModemCommandsTest, EscapeOnAPortNotOpenAlertsForEachCharacterWithTheDelayAtZero) {
    // The alert is a host service: the host can look at the settings while
    // the escape runs.
    std::vector<std::int32_t> delays;
    host->setServiceHook([&](Host &h, const hostkit::ServiceCall &call, HostRequest &) {
        if (call.code == LCK_SVC_ALERT) delays.push_back(h.call("PLSETSMOPT", {Arg::integer(1)}).asInteger());
        return hostkit::HookResult::Continue;
    });
    SetOption(0, Arg::integer(1));
    SetOption(1, Arg::integer(6));
    std::size_t alerts = AlertCount();
    EXPECT_EQ(Int("PLMESCAPE", {Arg::integer(kClosedPort)}), 0);
    host->setServiceHook({});
    EXPECT_EQ(AlertCount(), alerts + 3);
    EXPECT_EQ(delays, (std::vector<std::int32_t>{0, 0, 0}));
    EXPECT_EQ(Int("PLSETSMOPT", {Arg::integer(1)}), 6);
}

TEST_F(ModemCommandsTest, AnEmptyEscapeSequenceStillTellsAPortNotOpen) {
    SetOption(0, Arg::integer(1));
    SetOption(4, Arg::text(""));
    EXPECT_EQ(Int("PLMESCAPE", {Arg::integer(kPort)}), 3);
    for (int port : {kClosedPort, kNoSuchPort}) {
        SCOPED_TRACE(port);
        std::size_t alerts = AlertCount();
        EXPECT_EQ(Int("PLMESCAPE", {Arg::integer(port)}), 0);
        EXPECT_EQ(AlertCount(), alerts) << "no identifier is taken for no character";
    }
}

// ---- Reading a response ----------------------------------------------------

TEST_F(ModemCommandsTest, ResponseSkipsLeadingControlsAndEndsAtTheFirstLineEnd) {
    // Control characters are dropped only before the first text character; later ones such as \x01
    // stay. The line ends at the first CR or LF, so in \r\nOK\r\n the last LF is left, and a
    // following read would skip it as a leading control. The second literal is split because the C
    // of CONNECT is a hex digit and would otherwise join the escape.
    struct Case {
        std::string arriving;
        std::string text;
        std::size_t left;  // bytes still waiting afterwards
    } cases[] = {
        {"\r\nOK\r\n", "OK", 1},
        {"\n\x01\x1b" "CONNECT 9600\r", "CONNECT 9600", 0},
        {"O\x01K\x7f\n", "O\x01K\x7f", 0},
        {" \r", " ", 0},
        {"RING\r\nRING\r\n", "RING", 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arriving);
        Arrive(c.arriving);
        EXPECT_EQ(GetResponse(5), kTerminatorReached);
        EXPECT_EQ(Response(), c.text);
        EXPECT_EQ(Waiting(), c.left);
        Drain();
    }
}

TEST_F(ModemCommandsTest, LineOfOnlyLineEndsTimesOutWithAnEmptyText) {
    // An old value shows that a time-out still stores its text, even an empty one.
    host->setVariable("response", Value::text("old"));
    Arrive("\r\n\r\n\n");
    std::uint32_t start = Now();
    EXPECT_EQ(GetResponse(2), kTimedOut);
    std::uint32_t took = Now() - start;
    EXPECT_GE(took, 2000u);
    EXPECT_LE(took, 3005u);  // the pass that sees the third change
    EXPECT_EQ(Response(), "");
    EXPECT_EQ(Waiting(), 0u);
}

TEST_F(ModemCommandsTest, PartialResponseIsStoredWhenTheTimeRunsOut) {
    Arrive("\r\nCONN");
    EXPECT_EQ(GetResponse(1), kTimedOut);
    EXPECT_EQ(Response(), "CONN");
}

TEST_F(ModemCommandsTest, ResponseStopsAt2047Characters) {
    // Room for all 2050 bytes to be waiting at once, so the length limit ends the read and not a
    // lack of data.
    Reopen(4096, 4096);
    std::string text(2050, 'x');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + i % 26);
    Arrive(text);
    // A time-out of 0 still reads what is already waiting.
    EXPECT_EQ(GetResponse(0), kMaxLengthReached);
    EXPECT_EQ(Response(), text.substr(0, 2047));
    EXPECT_EQ(Waiting(), 3u);
}

TEST_F(ModemCommandsTest, ResponseAlreadyWaitingIsTakenWithoutLettingTimePass) {
    Reopen(4096, 4096);
    Arrive(std::string(2047, 'R'));
    std::uint32_t start = Now();
    EXPECT_EQ(GetResponse(10), kMaxLengthReached);
    EXPECT_EQ(Now(), start);
    EXPECT_EQ(Response(), std::string(2047, 'R'));
}

TEST_F(ModemCommandsTest, ResponseOnAPortNotOpenLeavesTheVariableAlone) {
    host->setVariable("response", Value::text("kept"));
    for (int port : {kClosedPort, kNoSuchPort}) {
        SCOPED_TRACE(port);
        std::size_t alerts = AlertCount();
        EXPECT_EQ(GetResponse(1, port), kInvalidPort);
        EXPECT_EQ(AlertCount(), alerts + 1);
        EXPECT_EQ(Response(), "kept");
    }
}

TEST_F(ModemCommandsTest, ResponseWithoutABlockForTheTextLeavesTheVariableAlone) {
    host->setVariable("response", Value::text("kept"));
    Arrive("OK\r");
    // Two bytes for OK and the tag, without a closing zero. The length of the line is known by
    // then, yet the variable must not change unless the text can be stored.
    platform::SetAllocationFailHook(
        [](std::uint64_t, std::uint32_t size) { return size == 2 + LCK_BLOCK_TAG_SIZE; });
    std::int32_t result = GetResponse(1);
    platform::SetAllocationFailHook({});
    EXPECT_EQ(result, kNoMemory);
    EXPECT_EQ(Response(), "kept");
}

}  // namespace
}  // namespace pelion::testing
