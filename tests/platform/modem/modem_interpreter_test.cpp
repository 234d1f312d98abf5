// The simulated modem's interpreter on its own: what it answers the
// terminal, what it asks of its line, and when, with moments given by the
// test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/modem_interpreter.h"

namespace {

using pelion::platform::comm::HayesModem;
using pelion::platform::comm::ModemLine;

// Records what the interpreter asks of the line.
class FakeLine final : public ModemLine {
public:
    // Requests are only noted, and the line never calls back. A test has to report what became of
    // a call itself, through Answered, Refused or Ended.
    void Call(const std::string &number) override { events.push_back("call " + number); }
    void Answer() override { events.push_back("answer"); }
    void HangUp() override { events.push_back("hang up"); }
    // Data is kept apart from the events and joined together, so tests compare the bytes and not
    // how they were divided into calls.
    void Send(std::string_view data) override { sent += data; }

    std::vector<std::string> events;
    std::string sent;
};

// A modem on a fake line, with DTR up, and what the tests do to it.
struct Session {
    Session() { modem.SetDtr(true); }

    // Types text at now and returns what the modem answered.
    std::string Type(std::string_view text, std::uint32_t now = 0) {
        modem.FromTerminal(text, now);
        return Take();
    }
    std::string Tick(std::uint32_t now) {
        modem.Tick(now);
        return Take();
    }
    std::string Take() { return std::exchange(modem.Output(), {}); }
    // Factory settings, echo off.
    void Restart() {
        // The reset comes first because it turns echo back on. It may also hang up, so the events
        // are cleared last.
        Type("ATZ\r");
        Type("ATE0\r");
        line.events.clear();
    }

    // A connected call placed at 0 to 123 (3 tones of 190 ms), answered at
    // 1000, with echo off.
    void Connect() {
        Type("ATE0\r");
        Type("ATDT123\r");
        // Three digits at 190 ms each, so the call goes out at exactly 570 and not when the
        // command is typed.
        Tick(570);
        ASSERT_EQ(line.events, (std::vector<std::string>{"call 123"}));
        modem.Answered(1000);
        ASSERT_EQ(Take(), "\r\nCONNECT 9600\r\n");
        line.events.clear();
    }

    // Declared before the modem, which is built with a reference to it; members are constructed in
    // this order.
    FakeLine line;
    HayesModem modem{line};
};

// Inherits the session, so that tests use its helpers directly and each starts with a new modem in
// its factory state.
class ModemInterpreterTest : public ::testing::Test, protected Session {};

// ---- Command lines and results ---------------------------------------------

TEST_F(ModemInterpreterTest, AnswersCommandLinesInTheFormsTheSettingsChoose) {
    // The rows run on one modem and build on each other, so their order matters: ATE0 silences the
    // echo for the rows after it, ATV0 turns answers into digits until V1, and Q1 suppresses even
    // the error until Q0.
    struct Case {
        const char *typed;
        const char *answer;
    } cases[] = {
        {"AT\r", "AT\r\r\nOK\r\n"},            // echo is on at first
        {"ATE0\r", "ATE0\r\r\nOK\r\n"},        // echoed before it takes effect
        {"AT\r", "\r\nOK\r\n"},
        {"at e0 v1\r", "\r\nOK\r\n"},          // any case, spaces ignored
        {"noise AT\r", "\r\nOK\r\n"},          // what comes before AT is ignored
        {"ATY\r", "\r\nERROR\r\n"},
        {"ATX5\r", "\r\nERROR\r\n"},
        {"ATE2\r", "\r\nERROR\r\n"},
        {"ATM3L1\r", "\r\nOK\r\n"},
        {"ATI\r", "\r\nPelion simulated modem\r\n\r\nOK\r\n"},
        {"ATI4\r", "\r\nERROR\r\n"},
        {"ATX\x08" "E0\r", "\r\nOK\r\n"},      // backspace takes the X back
        {"ATV0\r", "0\r"},
        {"ATQ\r", "0\r"},                      // no digits means 0
        {"ATO\r", "4\r"},                      // no call to go back to
        {"ATV1Q1\r", ""},
        {"ATY\r", ""},
        {"ATQ0\r", "\r\nOK\r\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(Type(c.typed), c.answer) << c.typed;
}

TEST_F(ModemInterpreterTest, RegistersAreSetAndRead) {
    Type("ATE0\r");
    // These rows share one modem as well, and values set in one row are read back in the next.
    // Registers print as three decimal digits. A value above 255, register 28 and a register with
    // neither '=' nor '?' are errors. With V0 the value loses its leading CR LF and the result is
    // a bare digit.
    struct Case {
        const char *typed;
        const char *answer;
    } cases[] = {
        {"ATS0?\r", "\r\n000\r\n\r\nOK\r\n"},
        {"ATS11?S7?\r", "\r\n095\r\n\r\n050\r\n\r\nOK\r\n"},
        {"ATS0=2S11=70\r", "\r\nOK\r\n"},
        {"ATS0?S11?\r", "\r\n002\r\n\r\n070\r\n\r\nOK\r\n"},
        {"ATS27=255S27?\r", "\r\n255\r\n\r\nOK\r\n"},
        {"ATS0=256\r", "\r\nERROR\r\n"},
        {"ATS28=1\r", "\r\nERROR\r\n"},
        {"ATS0\r", "\r\nERROR\r\n"},
        {"ATV0S12?\r", "050\r\n0\r"},
        {"ATZ\r", "\r\nOK\r\n"},               // back to the factory values, verbose
        {"ATE0S0?S11?\r", "ATE0S0?S11?\r\r\n000\r\n\r\n095\r\n\r\nOK\r\n"},  // echo is back
    };
    for (const Case &c : cases) EXPECT_EQ(Type(c.typed), c.answer) << c.typed;
    EXPECT_EQ(modem.RegisterValue(HayesModem::kToneDuration), 95);
}

TEST_F(ModemInterpreterTest, LineEndAndLineFeedOfTheRegistersFrameEveryResult) {
    Type("ATE0\r");
    // The line is still ended by CR, the old value of S3, but its answer already uses the new
    // registers: S3 then S4 on both sides, here LF CR.
    EXPECT_EQ(Type("ATS3=10S4=13\r"), "\n\rOK\n\r");
    EXPECT_EQ(Type("AT\n"), "\n\rOK\n\r");
    EXPECT_EQ(Type("AT\r"), "");  // CR no longer ends a line
}

// ---- Dialling ----------------------------------------------------------------

TEST_F(ModemInterpreterTest, DialsAfterTheDigitsHaveGoneAndConnectsWhenAnswered) {
    struct Case {
        const char *typed;
        // A tone and the gap after it each last S11 ms, so a digit takes 2 * 95 = 190 ms by
        // default and 100 ms with S11=50. A pulse digit takes 100 ms for each pulse plus a pause
        // of 700, and 0 counts as ten pulses. A comma adds two seconds, W adds nothing, and
        // brackets, blanks and dashes are not dialled.
        std::uint32_t dialled;  // when the call goes out
        const char *number;
    } cases[] = {
        {"ATDT123\r", 3 * 190, "123"},
        {"ATS11=50DT(555) 12-34\r", 7 * 100, "5551234"},
        {"ATDP120\r", (100 + 700) + (200 + 700) + (1000 + 700), "120"},
        {"ATDT9,W12\r", 3 * 190 + 2000, "912"},
        {"ATD T*7#\r", 3 * 190, "*7#"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        Restart();
        Type(c.typed, 10000);
        // One millisecond early nothing may have gone out; on the exact moment the call is placed,
        // and the terminal is told nothing yet.
        Tick(10000 + c.dialled - 1);
        EXPECT_TRUE(line.events.empty());
        EXPECT_EQ(Tick(10000 + c.dialled), "");
        EXPECT_EQ(line.events, (std::vector<std::string>{std::string("call ") + c.number}));
        EXPECT_FALSE(modem.Carrier());
        modem.Answered(10000 + c.dialled + 10);
        EXPECT_EQ(Take(), "\r\nCONNECT 9600\r\n");
        EXPECT_TRUE(modem.Carrier());
        // Ends the call so that the next row starts from the command state.
        modem.Ended();
        EXPECT_EQ(Take(), "\r\nNO CARRIER\r\n");
        EXPECT_FALSE(modem.Carrier());
    }
}

TEST_F(ModemInterpreterTest, NobodyAnsweringEndsTheCallAfterTheCarrierWait) {
    Type("ATE0S7=5\r");
    Type("ATDT1\r", 100);
    Tick(1000);
    // The wait counts from the command at 100, not from the end of dialling: with S7=5 it ends at
    // 5100, and at 5099 it is still silent.
    EXPECT_EQ(Tick(5099), "");
    EXPECT_EQ(Tick(5100), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(line.events, (std::vector<std::string>{"call 1", "hang up"}));
    // Giving up comes first when the wait is shorter than the dialling.
    line.events.clear();
    // S8=3 makes the comma last three seconds, to 23000, but S7=1 ends the wait at 21000. No call
    // was placed, so the line is not asked to hang up either. The single late tick must still take
    // the two deadlines in that order.
    Type("ATS7=1S8=3DT,1\r", 20000);
    EXPECT_EQ(Tick(40000), "\r\nNO CARRIER\r\n");
    EXPECT_TRUE(line.events.empty());
}

TEST_F(ModemInterpreterTest, EngagedNumberIsReportedAsTheResultSetAllows) {
    // BUSY needs X3 or X4; below that an engaged number is reported as NO CARRIER. With V0 the
    // same results are the digits 7 and 3.
    struct Case {
        const char *set;
        const char *answer;
    } cases[] = {{"ATX4\r", "\r\nBUSY\r\n"}, {"ATX3\r", "\r\nBUSY\r\n"}, {"ATX2\r", "\r\nNO CARRIER\r\n"},
                 {"ATV0X4\r", "7\r"},         {"ATV0X0\r", "3\r"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        Restart();
        Type(c.set);
        Type("ATDT5\r");
        Tick(1000);
        modem.Refused();
        EXPECT_EQ(Take(), c.answer);
        // Checks only that there is an answer, as its form depends on the V setting of the row.
        EXPECT_FALSE(Type("AT\r").empty());  // back in command state
    }
}

TEST_F(ModemInterpreterTest, ConnectReportsThePortsSpeedAsTheResultSetAllows) {
    // X0 gives a plain CONNECT and the higher sets add the speed. In digits 9600 has its own code,
    // 12, while 31250 has none and falls back to 1, the plain CONNECT.
    struct Case {
        const char *set;
        std::uint32_t speed;
        const char *answer;
    } cases[] = {{"ATX4\r", 2400, "\r\nCONNECT 2400\r\n"}, {"ATX1\r", 19200, "\r\nCONNECT 19200\r\n"},
                 {"ATX0\r", 9600, "\r\nCONNECT\r\n"},       {"ATV0X4\r", 9600, "12\r"},
                 {"ATV0X4\r", 31250, "1\r"},                {"ATV0X0\r", 2400, "1\r"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        Restart();
        Type(c.set);
        modem.SetSpeed(c.speed);
        Type("ATDT5\r");
        Tick(1000);
        modem.Answered(1000);
        EXPECT_EQ(Take(), c.answer);
        modem.Ended();
    }
}

TEST_F(ModemInterpreterTest, KeyWhileDiallingAbandonsTheCall) {
    Type("ATE0\r");
    Type("ATDT42\r", 0);
    // Two digits take 380 ms, so at 400 the call is already out; that is why abandoning it also
    // needs a hang-up.
    Tick(400);
    // The key is used up by abandoning the call. It is neither echoed nor kept as the start of a
    // command, and the AT that follows is answered as usual.
    EXPECT_EQ(Type("x", 500), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(line.events, (std::vector<std::string>{"call 42", "hang up"}));
    EXPECT_EQ(Type("AT\r", 600), "\r\nOK\r\n");
}

TEST_F(ModemInterpreterTest, DialStringEndingInSemicolonStaysInCommandState) {
    Type("ATE0\r");
    // The OK comes at once, without waiting for the digits, and no call reaches the line however
    // much time passes.
    EXPECT_EQ(Type("ATDT123;\r"), "\r\nOK\r\n");
    EXPECT_EQ(Tick(100000), "");
    EXPECT_TRUE(line.events.empty());
}

// ---- Ringing and answering ---------------------------------------------------

TEST_F(ModemInterpreterTest, RingsEverySixSecondsAndAnswersAtTheRingS0Names) {
    // With S0=3 the modem answers at the third ring. The rings start at 1000, 7000 and 13000, and
    // the ring indicator stays on for the first two seconds of each.
    Type("ATE0S0=3\r");
    ASSERT_TRUE(modem.Ring(1000));
    EXPECT_EQ(Take(), "\r\nRING\r\n");
    EXPECT_TRUE(modem.RingIndicator());
    // The next thing due is the end of the ring signal at 3000, not the next ring at 7000.
    EXPECT_EQ(modem.NextDeadline(), 3000u);
    EXPECT_EQ(Tick(3000), "");
    EXPECT_FALSE(modem.RingIndicator());
    EXPECT_EQ(Tick(6999), "");
    EXPECT_EQ(Tick(7000), "\r\nRING\r\n");
    EXPECT_EQ(modem.RegisterValue(HayesModem::kRingCount), 2);
    EXPECT_TRUE(line.events.empty());
    // The third ring and the answer happen in the same tick. Answering also resets the ring count
    // to 0, so the next call is counted afresh.
    EXPECT_EQ(Tick(13000), "\r\nRING\r\n\r\nCONNECT 9600\r\n");
    EXPECT_EQ(line.events, (std::vector<std::string>{"answer"}));
    EXPECT_TRUE(modem.Carrier());
    EXPECT_FALSE(modem.RingIndicator());
    EXPECT_EQ(modem.RegisterValue(HayesModem::kRingCount), 0);
}

TEST_F(ModemInterpreterTest, AnswersOnCommandOrNotAtAll) {
    Type("ATE0\r");
    EXPECT_EQ(Type("ATA\r"), "\r\nNO CARRIER\r\n");  // nothing rings
    ASSERT_TRUE(modem.Ring(0));
    // A ring starts every six seconds, at 0 and at 60000 too.
    std::string rings;
    for (int i = 0; i < 11; ++i) rings += "\r\nRING\r\n";
    // One late tick must catch up on the whole time: rings at 0, 6000 and so on up to 60000 make
    // eleven.
    EXPECT_EQ(Tick(60000), rings);
    EXPECT_TRUE(line.events.empty());  // S0=0 never answers by itself
    EXPECT_EQ(Type("ATA\r", 60001), "\r\nCONNECT 9600\r\n");
    EXPECT_EQ(line.events, (std::vector<std::string>{"answer"}));
}

TEST_F(ModemInterpreterTest, DoesNotAnswerByItselfWhileDtrIsDown) {
    Type("ATE0S0=1\r");
    // With DTR down the call still rings at the terminal, but S0=1 no longer makes the modem
    // answer.
    modem.SetDtr(false);
    ASSERT_TRUE(modem.Ring(0));
    EXPECT_EQ(Take(), "\r\nRING\r\n");
    EXPECT_TRUE(line.events.empty());
}

TEST_F(ModemInterpreterTest, CallerGivingUpStopsTheRinging) {
    Type("ATE0\r");
    ASSERT_TRUE(modem.Ring(0));
    Take();
    // Ending a call that was only ringing prints nothing; NO CARRIER is for a call that was
    // connected or being placed. No deadline remains, so the modem needs no more ticks.
    modem.Ended();
    EXPECT_EQ(Take(), "");
    EXPECT_FALSE(modem.RingIndicator());
    EXPECT_EQ(modem.NextDeadline(), std::nullopt);
    EXPECT_EQ(Tick(100000), "");
    EXPECT_TRUE(modem.Ring(100000));  // free for the next call
}

TEST_F(ModemInterpreterTest, IsEngagedWhileInACallOffHookOrRinging) {
    Type("ATE0\r");
    ASSERT_TRUE(modem.Ring(0));
    // Ring returns false when the modem is engaged. It is refused here while ringing, then in a
    // call, then off hook after ATH1, and accepted once ATH0 has put the modem back.
    EXPECT_FALSE(modem.Ring(10));
    Type("ATA\r", 20);
    EXPECT_FALSE(modem.Ring(30));
    modem.Ended();
    Type("ATH1\r");
    EXPECT_FALSE(modem.Ring(40));
    Type("ATH0\r");
    EXPECT_TRUE(modem.Ring(50));
}

// ---- Connected ---------------------------------------------------------------

TEST_F(ModemInterpreterTest, DataPassesBothWaysOnceConnected) {
    Connect();
    // Online, the text goes to the line unchanged, CR included, and with echo off nothing comes
    // back to the terminal.
    EXPECT_EQ(Type("ATH\r", 1100), "");  // data, not a command
    modem.FromLine("from afar");
    EXPECT_EQ(Take(), "from afar");
    EXPECT_EQ(line.sent, "ATH\r");
    // Half duplex: the modem shows the terminal what it sends.
    line.sent.clear();
    modem.Ended();
    Take();
    // F0 shows the terminal the data it sends while online. It is separate from E, which echoes
    // commands and stays off here.
    Type("ATF0\r");
    Type("ATDT1\r", 5000);
    Tick(6000);
    modem.Answered(6000);
    Take();
    EXPECT_EQ(Type("abc", 6100), "abc");
    EXPECT_EQ(line.sent, "abc");
}

struct EscapeCase {
    const char *name;
    std::vector<std::pair<std::string, std::uint32_t>> typed;  // bytes at moments
    bool escapes;
};

TEST_F(ModemInterpreterTest, EscapeNeedsTheGuardTimeBeforeBetweenAndAfter) {
    // Connected at 1000 with S12 = 50: guard times of a second.
    const EscapeCase cases[] = {
        {"guarded", {{"+", 2000}, {"+", 2100}, {"+", 2200}}, true},
        {"at once", {{"+++", 2000}}, true},
        {"too soon after data", {{"x", 1500}, {"+++", 2400}}, false},
        {"too slow between", {{"+", 2000}, {"+", 3001}, {"+", 3002}}, false},
        {"the slow one starts again", {{"+", 2000}, {"+", 3001}, {"+", 3002}, {"+", 3003}}, true},
        {"data after it", {{"+++", 2000}, {"x", 2900}}, false},
        {"four of them", {{"++++", 2000}}, false},
        {"after data and a pause", {{"data", 1200}, {"+++", 2200}}, true},
    };
    for (const EscapeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case, because a failed escape leaves the modem online and a
        // successful one in the command state.
        Session s;
        s.Connect();
        std::string sent;
        for (const auto &[bytes, at] : c.typed) {
            EXPECT_EQ(s.Type(bytes, at), "");
            sent += bytes;
        }
        std::uint32_t last = c.typed.back().second;
        // The OK waits for the silence after the last byte: nothing at 999 ms, the answer at 1000.
        EXPECT_EQ(s.Tick(last + 999), "");
        EXPECT_EQ(s.Tick(last + 1000), c.escapes ? "\r\nOK\r\n" : "");
        EXPECT_TRUE(s.modem.Carrier());
        // An escape changes who is listening and not the call: the carrier stays in both outcomes.
        EXPECT_EQ(s.modem.Online(), !c.escapes);
        // The sequence went to the other side as data.
        EXPECT_EQ(s.line.sent, sent);
    }
}

TEST_F(ModemInterpreterTest, GuardTimeAndEscapeCharacterComeFromTheRegisters) {
    // S12=5 makes the guard time 100 ms and S2=64 makes '@' the escape character. The plus signs
    // are then plain data, and the OK comes at 1500, 100 ms after the last '@'.
    Type("ATS12=5S2=64\r");
    Connect();
    EXPECT_EQ(Type("+++", 1100), "");
    EXPECT_EQ(Tick(1300), "");
    EXPECT_EQ(Type("@@@", 1400), "");
    EXPECT_EQ(Tick(1500), "\r\nOK\r\n");
}

TEST_F(ModemInterpreterTest, EscapeCharacterAbove127MeansNoEscape) {
    Type("ATS2=200\r");
    Connect();
    // The byte 0xC8 is 200, the value of S2, and its timing would suit an escape; only its being
    // above 127 prevents one.
    EXPECT_EQ(Type("\xC8\xC8\xC8", 3000), "");
    EXPECT_EQ(Tick(10000), "");
    EXPECT_TRUE(modem.Online());
}

TEST_F(ModemInterpreterTest, AfterTheEscapeCommandsWorkAndTheCallStays) {
    Connect();
    Type("+++", 2000);
    ASSERT_EQ(Tick(3000), "\r\nOK\r\n");
    modem.FromLine("lost");  // the command state drops what arrives
    EXPECT_EQ(Type("ATS0?\r", 3100), "\r\n000\r\n\r\nOK\r\n");
    // Dialling and answering are refused while a call is held, and the call survives both
    // attempts, since ATO goes back to it.
    EXPECT_EQ(Type("ATDT5\r", 3200), "\r\nERROR\r\n");
    EXPECT_EQ(Type("ATA\r", 3250), "\r\nERROR\r\n");
    EXPECT_EQ(Type("ATO\r", 3300), "\r\nCONNECT 9600\r\n");
    EXPECT_TRUE(modem.Online());
    // Back online, the guard time counts from there.
    Type("+++", 4300);
    ASSERT_EQ(Tick(5300), "\r\nOK\r\n");
    EXPECT_EQ(Type("ATH0\r", 5400), "\r\nOK\r\n");
    EXPECT_FALSE(modem.Carrier());
    EXPECT_EQ(line.events, (std::vector<std::string>{"hang up"}));
    // Both escape sequences went to the other side as data; the commands and "lost" did not.
    EXPECT_EQ(line.sent, "+++++" "+");
}

TEST_F(ModemInterpreterTest, CarrierLossAndDtrDropEndTheCall) {
    Connect();
    modem.Ended();
    EXPECT_EQ(Take(), "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(modem.Carrier());
    // The other side ended the call, so there is nothing left to hang up. When DTR drops below,
    // the modem ends it and has to ask the line for that.
    EXPECT_TRUE(line.events.empty());

    Type("ATDT1\r", 10000);
    Tick(11000);
    modem.Answered(11000);
    Take();
    line.events.clear();
    modem.SetDtr(false);
    EXPECT_EQ(Take(), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(line.events, (std::vector<std::string>{"hang up"}));
    EXPECT_FALSE(modem.Carrier());
}

TEST_F(ModemInterpreterTest, ResetHangsUp) {
    Connect();
    Type("+++", 2000);
    Tick(3000);
    // The reset drops the held call and answers only OK, with no NO CARRIER, since the terminal
    // itself asked for it.
    EXPECT_EQ(Type("ATZ\r", 3100), "\r\nOK\r\n");
    EXPECT_FALSE(modem.Carrier());
    EXPECT_EQ(line.events, (std::vector<std::string>{"hang up"}));
}

}  // namespace
