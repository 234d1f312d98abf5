// The command set against simulated modems: the answers PLMGETRESP reads
// back, and a call from one port to another, with data both ways and the
// hang-up seen as carrier loss on the far side.  Both ports belong to one
// host and run on the virtual clock.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pelion/platform/clock.h"
#include "support/child_process.h"
#include "support/library_fixture.h"

namespace pelion::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::int32_t kTimedOut = -492;
constexpr std::int32_t kNoCarrier = -489;
constexpr std::int32_t kTerminatorReached = -478;

std::string TemporaryDirectory() {
    char pattern[] = "/tmp/pelion-dial-test-XXXXXX";
    return mkdtemp(pattern) != nullptr ? pattern : "";
}

class ModemDialTest : public LibraryTest {
protected:
    static constexpr int kCaller = 0;    // COM1, number 5550100
    static constexpr int kAnswerer = 1;  // COM2, number 5550199

    void SetUp() override {
        ASSERT_FALSE(directory_.empty());
        platform::SetTestClock(true, 100000, {12, 0, 0, 0});
        LibraryTest::SetUp();
        if (HasFatalFailure()) return;
        for (int port : {kCaller, kAnswerer})
            ASSERT_EQ(Int("PLOPENCOM", {Arg::integer(port), Arg::integer(2048), Arg::integer(2048),
                                        Arg::integer(0)}),
                      0);
    }
    void TearDown() override {
        LibraryTest::TearDown();
        platform::SetTestClock(false);
        std::filesystem::remove_all(directory_);
    }

    std::int32_t Command(const char *function, int port, std::vector<std::string> texts = {}) {
        std::vector<Arg> args{Arg::integer(port)};
        for (std::string &text : texts) args.push_back(Arg::text(std::move(text)));
        return Int(function, args);
    }
    // The next response line of the port's modem, which must come in time.
    std::string Response(int port, std::int32_t timeoutSeconds = 5) {
        EXPECT_EQ(Int("PLMGETRESP", {Arg::integer(port), Arg::ref("line"), Arg::integer(timeoutSeconds)}),
                  kTerminatorReached);
        return host->variable("line").asText();
    }
    bool CarrierOn(int port) { return Logical("PLGETCD", {Arg::integer(port)}); }
    // A line of data into "text", up to CR, within 5 seconds, ending on
    // carrier loss.
    std::int32_t ReadLine(int port) {
        return Int("PLRXSTRING", {Arg::integer(port), Arg::ref("text"), Arg::integer(80), Arg::integer(13),
                                  Arg::integer(5), Arg::logical(true), Arg::logical(false), Arg::integer(0),
                                  Arg::integer(0)});
    }

    // Echo off on both modems, the answerer answering at the first ring.
    void Prepare() {
        for (int port : {kCaller, kAnswerer}) {
            Command("PLMECHO", port, {"0"});
            ASSERT_EQ(Response(port), "ATE0");  // echoed before it took effect
            ASSERT_EQ(Response(port), "OK");
        }
        Command("PLMAUTOANS", kAnswerer, {"1"});
        ASSERT_EQ(Response(kAnswerer), "OK");
    }
    void Connect() {
        Prepare();
        ASSERT_EQ(Command("PLMDIAL", kCaller, {"555-0199"}), 13);
        ASSERT_EQ(Response(kAnswerer), "RING");
        ASSERT_EQ(Response(kAnswerer), "CONNECT 9600");
        ASSERT_EQ(Response(kCaller), "CONNECT 9600");
    }

    std::string directory_ = TemporaryDirectory();
    ScopedEnv cableDir_{"PELION_CABLE_DIR", directory_};
    ScopedEnv com1_{"PELION_COM1", "modem:5550100"};
    ScopedEnv com2_{"PELION_COM2", "modem:5550199"};
};

TEST_F(ModemDialTest, ResponsesAreTheModemsAnswersToEachCommand) {
    Command("PLMECHO", kCaller, {"0"});
    Response(kCaller);
    Response(kCaller);
    struct Case {
        const char *function;
        std::vector<std::string> args;
        std::vector<std::string> responses;
    } cases[] = {
        {"PLMSETREG", {"7", "30"}, {"OK"}},
        {"PLMTXCMD", {"ATS7?"}, {"030", "OK"}},
        {"PLMSPDDIAL", {"70"}, {"OK"}},
        {"PLMAUTOANS", {"3"}, {"OK"}},
        {"PLMTXCMD", {"ATS11?S0?"}, {"070", "003", "OK"}},
        {"PLMEXTRES", {"9"}, {"ERROR"}},
        {"PLMSPEAKER", {"0"}, {"OK"}},
        {"PLMFULHALF", {"1"}, {"OK"}},
        {"PLMHOOK", {"0"}, {"OK"}},
        {"PLMVERBOSE", {"0"}, {"0"}},
        {"PLMTXCMD", {"ATX9"}, {"4"}},
        {"PLMVERBOSE", {"1"}, {"OK"}},
        {"PLMRESET", {}, {"OK"}},
        {"PLMTXCMD", {"ATS7?"}, {"ATS7?", "050", "OK"}},  // the reset turned echo back on
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        Command(c.function, kCaller, c.args);
        for (const std::string &expected : c.responses) EXPECT_EQ(Response(kCaller), expected);
    }
    // Quiet: no answer comes, and the read ends with its time-out.
    Command("PLMQUIET", kCaller, {"1"});
    EXPECT_EQ(Response(kCaller), "ATQ1");
    EXPECT_EQ(Int("PLMGETRESP", {Arg::integer(kCaller), Arg::ref("line"), Arg::integer(2)}), kTimedOut);
    EXPECT_EQ(host->variable("line"), Value::text(""));
}

TEST_F(ModemDialTest, CallConnectsCarriesDataAndHangingUpDropsTheFarCarrier) {
    Connect();
    EXPECT_TRUE(CarrierOn(kCaller));
    EXPECT_TRUE(CarrierOn(kAnswerer));

    EXPECT_EQ(Int("PLTXSTRING", {Arg::integer(kCaller), Arg::text("to the answerer\r")}), 16);
    EXPECT_EQ(ReadLine(kAnswerer), kTerminatorReached);
    EXPECT_EQ(host->variable("text"), Value::text("to the answerer\r"));
    EXPECT_EQ(Int("PLTXSTRING", {Arg::integer(kAnswerer), Arg::text("and back\r")}), 9);
    EXPECT_EQ(Response(kCaller), "and back");

    // The escape, with its guard times, reaches the caller's own modem.
    EXPECT_EQ(Int("PLMESCAPE", {Arg::integer(kCaller)}), 3);
    EXPECT_EQ(Response(kCaller), "OK");
    EXPECT_TRUE(CarrierOn(kAnswerer));  // the call stays
    Command("PLMHOOK", kCaller, {"0"});
    EXPECT_EQ(Response(kCaller), "OK");
    EXPECT_FALSE(CarrierOn(kCaller));
    // The escape sequence went out as data before it took effect.
    EXPECT_EQ(Response(kAnswerer), "+++");
    EXPECT_EQ(Response(kAnswerer), "NO CARRIER");
    EXPECT_FALSE(CarrierOn(kAnswerer));
    // A line read that watches the carrier ends at once.
    EXPECT_EQ(ReadLine(kAnswerer), kNoCarrier);
}

TEST_F(ModemDialTest, EscapeWithoutItsGuardTimesIsData) {
    Connect();
    ASSERT_FALSE(host->call("PLSETSMOPT", {Arg::integer(0), Arg::integer(0)}).failed());
    EXPECT_EQ(Int("PLTXSTRING", {Arg::integer(kCaller), Arg::text("x")}), 1);
    EXPECT_EQ(Int("PLMESCAPE", {Arg::integer(kCaller)}), 3);
    Command("PLMHOOK", kCaller, {"0"});
    EXPECT_EQ(Response(kAnswerer), "x+++ATH0");
    EXPECT_TRUE(CarrierOn(kAnswerer));
}

TEST_F(ModemDialTest, PulseDiallingAndAnsweringByCommand) {
    for (int port : {kCaller, kAnswerer}) {
        Command("PLMECHO", port, {"0"});
        Response(port);
        Response(port);
    }
    host->call("PLMDIALMOD", {Arg::integer(0)});
    EXPECT_EQ(Command("PLMDIAL", kCaller, {"5550199"}), 12);  // ATDP5550199
    EXPECT_EQ(Response(kAnswerer, 20), "RING");
    Command("PLMTXCMD", kAnswerer, {"ATA"});
    EXPECT_EQ(Response(kAnswerer), "CONNECT 9600");
    EXPECT_EQ(Response(kCaller), "CONNECT 9600");
}

TEST_F(ModemDialTest, EngagedAndUnansweredNumbersAreReported) {
    Connect();
    // A third modem, on the caller's own host, finds the answerer engaged.
    ScopedEnv com3{"PELION_COM3", "modem:5550111"};
    ASSERT_EQ(Int("PLOPENCOM", {Arg::integer(2), Arg::integer(512), Arg::integer(512), Arg::integer(0)}), 0);
    Command("PLMECHO", 2, {"0"});
    Response(2);
    Response(2);
    Command("PLMDIAL", 2, {"5550199"});
    EXPECT_EQ(Response(2), "BUSY");
    // Nobody has this number: after S7 seconds the modem gives up.
    Command("PLMSETREG", 2, {"7", "3"});
    EXPECT_EQ(Response(2), "OK");
    Command("PLMDIAL", 2, {"5559999"});
    EXPECT_EQ(Response(2, 10), "NO CARRIER");
}

// The far modem in a second process: the pelion program answers there,
// echoes a line and reports the hang-up.  Real time, so the command set
// and the modems' guard times are made short.
class ModemSecondProcessTest : public LibraryTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(directory_.empty());
        LibraryTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(Int("PLOPENCOM", {Arg::integer(0), Arg::integer(1024), Arg::integer(1024), Arg::integer(0)}),
                  0);
        for (auto [option, value] : {std::pair{1, 0}, std::pair{2, 1}})
            ASSERT_FALSE(host->call("PLSETSMOPT", {Arg::integer(option), Arg::integer(value)}).failed());
    }
    void TearDown() override {
        LibraryTest::TearDown();
        std::filesystem::remove_all(directory_);
    }

    std::string Response(std::int32_t timeoutSeconds) {
        EXPECT_EQ(Int("PLMGETRESP", {Arg::integer(0), Arg::ref("line"), Arg::integer(timeoutSeconds)}),
                  kTerminatorReached);
        return host->variable("line").asText();
    }

    std::string directory_ = TemporaryDirectory();
    ScopedEnv cableDir_{"PELION_CABLE_DIR", directory_};
    ScopedEnv com1_{"PELION_COM1", "modem:100"};
};

TEST_F(ModemSecondProcessTest, CallsAModemOfAnotherProcess) {
    const std::vector<std::string> script = {
        "= PLOPENCOM(0, 1024, 1024, 0)",
        "= PLSETSMOPT(1, 0)",
        "= PLSETSMOPT(2, 1)",
        "= PLMTXCMD(0, 'ATE0S0=1')",
        "r = PLMGETRESP(0, @l, 5)",  // the echo
        "r = PLMGETRESP(0, @l, 5)",
        "? l",
        "DO WHILE SUBSTR(l, 1, 7) <> 'CONNECT'",
        "  IF PLMGETRESP(0, @l, 20) = -492",
        "    QUIT 3",
        "  ENDIF",
        "ENDDO",
        "? l",
        "r = PLRXSTRING(0, @t, 80, 13, 20, .T., .F., 0, 0)",
        "= PLTXSTRING(0, 'echo ' + t)",
        "r = PLMGETRESP(0, @l, 20)",
        "? l",
        "? PLGETCD(0)",
        "= PLCLOSECOM(0, 0)",
    };
    std::vector<std::string> argv = {PELION_PROGRAM_FILE, "--lib", PELION_LIBRARY_FILE, "--port",
                                     "COM1=modem:200"};
    for (const std::string &line : script) {
        argv.push_back("-e");
        argv.push_back(line);
    }
    ChildProcess far(argv, ChildOptions{directory_, directory_ + "/far.log"});
    ASSERT_TRUE(far.started());
    // Dial once the far modem has said OK to its settings.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (far.output().find("OK") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << far.output();
        std::this_thread::sleep_for(5ms);
    }

    Int("PLMTXCMD", {Arg::integer(0), Arg::text("ATE0")});
    EXPECT_EQ(Response(5), "ATE0");
    EXPECT_EQ(Response(5), "OK");
    Int("PLMDIAL", {Arg::integer(0), Arg::text("200")});
    EXPECT_EQ(Response(10), "CONNECT 9600");
    EXPECT_TRUE(Logical("PLGETCD", {Arg::integer(0)}));
    EXPECT_EQ(Int("PLTXSTRING", {Arg::integer(0), Arg::text("hello\r")}), 6);
    EXPECT_EQ(Response(10), "echo hello");
    // Dropping DTR hangs up: the far side loses its carrier.
    EXPECT_EQ(Int("PLCTRLDTR", {Arg::integer(0), Arg::logical(false)}), 0);
    EXPECT_EQ(Response(5), "NO CARRIER");
    EXPECT_EQ(far.wait(20s), 0) << far.output();
    EXPECT_EQ(far.output(), "OK\nCONNECT 9600\nNO CARRIER\n.F.\n");
}

}  // namespace
}  // namespace pelion::testing
