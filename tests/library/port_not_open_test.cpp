// Every port function on a port that is not open: after the alert, none
// answers as if it had sent, read or waited, and none waits.
#include <string>
#include <vector>

#include "support/loop_port.h"

namespace pelion::testing {
namespace {

constexpr std::int32_t kInvalidPort = -497;
constexpr std::int32_t kQueueIsEmpty = -498;
// The DCB field functions hand on the driver's own refusal of identifier -1.
constexpr std::int32_t kDriverBadId = -1;

struct Case {
    std::string function;
    std::vector<Arg> extra;  // the arguments after the port
    Value expected;
    std::size_t alerts = 1;
    bool paced = false;  // a modem command: its pacing runs as on an open port
};

std::vector<Case> Cases() {
    std::vector<Case> cases = {
        // Sending: nothing is taken.
        {"PLTXCHAR", {Arg::integer('A')}, Value::integer(kInvalidPort)},
        {"PLTXNOW", {Arg::integer('A')}, Value::integer(kInvalidPort)},
        {"PLTXBUFFER", {Arg::text("AB")}, Value::integer(0)},
        {"PLTXSTRING", {Arg::text("AB")}, Value::integer(0)},
        // Receiving: nothing is read, and nothing is waited for.
        {"PLRXCHAR", {}, Value::integer(kQueueIsEmpty)},
        {"PLWAITCHR", {Arg::integer(36)}, Value::integer(kInvalidPort)},
        {"PLWTRXCNT", {Arg::integer(36), Arg::integer(1)}, Value::integer(kInvalidPort)},
        {"PLRXSTRING",
         {Arg::ref("text"), Arg::integer(80), Arg::integer(13), Arg::integer(2), Arg::logical(false),
          Arg::logical(false), Arg::integer(0), Arg::integer(0)},
         Value::integer(kInvalidPort)},
        {"PLRXBUFFER", {Arg::ref("text"), Arg::integer(80), Arg::integer(-1), Arg::ref("count")},
         Value::integer(kInvalidPort)},
        // Queues.  The driver fills no figures for a port it does not know:
        // the space and full tests then report no room.  The receive count
        // hands the port number to the driver without the open test.
        {"PLGRXCOUNT", {}, Value::integer(0), 0},
        {"PLGRXSPACE", {}, Value::integer(0)},
        {"PLGTXCOUNT", {}, Value::integer(0)},
        {"PLGTXSPACE", {}, Value::integer(0)},
        {"PLRXEMPTY", {}, Value::logical(true)},
        {"PLRXFULL", {}, Value::logical(true)},
        {"PLTXEMPTY", {}, Value::logical(true)},
        {"PLTXFULL", {}, Value::logical(true)},
        {"PLGRXOVFLO", {}, Value::logical(false)},
        {"PLFLUSHRX", {}, Value::integer(kInvalidPort)},
        {"PLFLUSHTX", {}, Value::integer(kInvalidPort)},
        // Line control and status.
        {"PLCTRLDTR", {Arg::logical(true)}, Value::integer(kInvalidPort)},
        {"PLCTRLRTS", {Arg::logical(false)}, Value::integer(kInvalidPort)},
        {"PLTXBREAK", {Arg::integer(1)}, Value::logical(true)},
        {"PLGETCD", {}, Value::logical(false)},
        {"PLGETCTS", {}, Value::logical(false)},
        {"PLGETDSR", {}, Value::logical(false)},
        {"PLGETRI", {}, Value::logical(false)},
        {"PLGETFE", {}, Value::logical(false)},
        {"PLGETOE", {}, Value::logical(false)},
        {"PLGETPE", {}, Value::logical(false)},
        {"PLGETBI", {}, Value::logical(false)},
        {"PLGETCOMER", {}, Value::integer(kDriverBadId)},
        // Line settings.
        {"PLSETBAUD", {Arg::integer(2400)}, Value::integer(kInvalidPort)},
        {"PLSPARITY", {Arg::integer(0)}, Value::integer(kInvalidPort)},
        {"PLSWORDLEN", {Arg::integer(8)}, Value::integer(kInvalidPort)},
        {"PLSSTOPBIT", {Arg::integer(1)}, Value::integer(kInvalidPort)},
        {"PLSETUART", {Arg::integer(2400), Arg::integer(0), Arg::integer(8), Arg::integer(1)},
         Value::integer(kInvalidPort)},
        {"PLGETBAUD", {}, Value::integer(kInvalidPort)},
        {"PLGPARITY", {}, Value::integer(kInvalidPort)},
        {"PLGWORDLEN", {}, Value::integer(kInvalidPort)},
        {"PLGSTOPBIT", {}, Value::integer(kInvalidPort)},
        {"PLSDTRDSRF", {Arg::logical(true)}, Value::integer(kInvalidPort)},
        {"PLSRTSCTSF", {Arg::logical(true)}, Value::integer(kInvalidPort)},
        {"PLSXONOFFF", {Arg::logical(true)}, Value::integer(kInvalidPort)},
        {"PLSXONCHR", {Arg::integer(17)}, Value::integer(kInvalidPort)},
        {"PLSXOFFCHR", {Arg::integer(19)}, Value::integer(kInvalidPort)},
        {"PLGFLOSTAT", {}, Value::integer(kInvalidPort)},
        {"PLSDCBID", {}, Value::integer(kDriverBadId)},
        // Modem commands: no character counts as written.  The escape takes
        // the identifier for each of its three characters.
        {"PLMESCAPE", {}, Value::integer(0), 3, true},
        {"PLMRESET", {}, Value::integer(0), 1, true},
        {"PLMSETREG", {Arg::text("7"), Arg::text("45")}, Value::integer(0), 1, true},
        {"PLMGETRESP", {Arg::ref("text"), Arg::integer(1)}, Value::integer(kInvalidPort)},
    };
    for (const char *command : {"PLMAUTOANS", "PLMDIAL", "PLMECHO", "PLMEXTRES", "PLMFULHALF", "PLMHOOK",
                                "PLMQUIET", "PLMSPDDIAL", "PLMSPEAKER", "PLMTXCMD", "PLMVERBOSE"})
        cases.push_back({command, {Arg::text("1")}, Value::integer(0), 1, true});
    // Every DCB field function, read and written.
    for (const char *field : {"BAUD", "BYTS", "PARI", "STPB", "RLST", "CTST", "DSRT", "FBIN", "FRTD", "FPAR",
                              "OCTF", "ODSR", "FDTR", "FINX", "FPEC", "FNUL", "FCHE", "FDTF", "FRTF", "XONC",
                              "XOFC", "XONL", "XOFL", "PECH", "EOFC", "EVTC", "TXDL", "FOUX"}) {
        std::string function = std::string("PLSDCB") + field;
        cases.push_back({function, {}, Value::integer(kDriverBadId)});
        cases.push_back({function, {Arg::integer(1)}, Value::integer(kDriverBadId)});
    }
    return cases;
}

using PortNotOpenTest = LoopPortTest;

TEST_F(PortNotOpenTest, NoFunctionAnswersAsIfItHadSentReadOrWaited) {
    host->setVariable("text", Value::text("kept"));
    host->setVariable("count", Value::integer(77));
    for (int port : {kClosedPort, kNoSuchPort}) {
        for (const Case &c : Cases()) {
            SCOPED_TRACE(c.function + " on port " + std::to_string(port));
            std::vector<Arg> args = {Arg::integer(port)};
            args.insert(args.end(), c.extra.begin(), c.extra.end());
            std::size_t alerts = AlertCount();
            std::uint32_t start = Now();
            CallResult r = host->call(c.function, args);
            ASSERT_FALSE(r.failed());
            EXPECT_EQ(static_cast<const Value &>(r), c.expected);
            EXPECT_EQ(AlertCount(), alerts + c.alerts);
            if (!c.paced) {
                EXPECT_EQ(Now(), start) << "waited";
            }
        }
    }
    EXPECT_EQ(host->variable("text"), Value::text("kept"));
    EXPECT_EQ(host->variable("count"), Value::integer(77));
}

}  // namespace
}  // namespace pelion::testing
