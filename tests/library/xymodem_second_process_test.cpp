// XMODEM and YMODEM between two hosts of the library: this test's and the
// pelion program's in a second process, over a cable.  It covers the
// streaming variants no independent peer speaks, and the faults a cable
// injects: a transfer either delivers a file identical to the source or
// ends with an error, and the port's settings come back either way.
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "pelion/platform/comm.h"
#include "support/child_process.h"
#include "support/library_fixture.h"
#include "support/temp_tree.h"
#include "support/test_data.h"

namespace pelion::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kPort = 0;
constexpr std::uint16_t kQueueSize = 16384;

class XymodemSecondProcessTest : public LibraryTest {
protected:
    // Opens port 0 on a cable of its own with these options.
    void Connect(const std::string &options = "") {
        static int cables = 0;
        spec_ = "cable:xy2-" + std::to_string(getpid()) + "-" + std::to_string(++cables);
        if (!options.empty()) spec_ += "?" + options;
        com1_.reset();  // puts back what was there before the last one
        com1_ = std::make_unique<ScopedEnv>("PELION_COM1", spec_);
        ASSERT_EQ(Int("PLOPENCOM", {Arg::integer(kPort), Arg::integer(kQueueSize), Arg::integer(kQueueSize),
                                    Arg::integer(0)}),
                  0);
        Int("PLSETTRANS", {Arg::integer(10), Arg::integer(0)});
    }

    void Disconnect() { Int("PLCLOSECOM", {Arg::integer(kPort), Arg::integer(0)}); }

    // Starts the pelion program on the cable's other end; it prints the
    // result of call, a transfer function on its port 0.
    std::unique_ptr<ChildProcess> FarHost(const std::string &call) {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{PELION_PROGRAM_FILE, "--lib", PELION_LIBRARY_FILE, "--port",
                                     "COM1=" + spec_, "-e", "PLOPENCOM(0, 16384, 16384, 0)", "-e",
                                     "PLSETBAUD(0, 256000)", "-e", "PLSETTRANS(10, 0)", "-e", "? " + call},
            ChildOptions{tree.root().string(), tree.path("far.log")});
    }

    // The far host's result: the last line it printed.
    static std::int32_t FarResult(ChildProcess &far) {
        std::optional<int> status = far.wait(120s);
        EXPECT_EQ(status, 0) << far.output();
        std::istringstream lines(far.output());
        std::string line, last;
        while (std::getline(lines, line))
            if (!line.empty()) last = line;
        try {
            return std::stoi(last);
        } catch (const std::exception &) {
            ADD_FAILURE() << "the far host printed no result:\n" << far.output();
            return INT32_MIN;
        }
    }

    struct Results {
        std::int32_t here;
        std::int32_t there;
    };
    // Runs function here (port 0, text argument) while the far host runs farCall.
    Results Both(const std::string &function, const std::string &text, const std::string &farCall) {
        std::unique_ptr<ChildProcess> far = FarHost(farCall);
        std::int32_t here = Int(function, {Arg::integer(kPort), Arg::text(text)});
        return {here, FarResult(*far)};
    }

    TempTree tree;

private:
    std::string spec_;
    std::unique_ptr<ScopedEnv> com1_;
};

const std::vector<std::size_t> kSizes = {0, 1, 127, 128, 129, 1000, 1024, 2100, 256, 1000000};

TEST_F(XymodemSecondProcessTest, StreamsSingleFilesBothWays) {
    Connect();
    unsigned seed = 0;
    for (std::size_t size : kSizes) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        std::string bytes = Pattern(size, ++seed);
        tree.makeFile("send.bin", bytes);
        Results sent = Both("PLTXMOD1KG", tree.path("send.bin"), "PLRXMOD1KG(0, 'far.bin')");
        EXPECT_EQ(sent.here, 0);
        EXPECT_EQ(sent.there, 0);
        EXPECT_TRUE(SameBytes(tree.contents("far.bin"), Padded(bytes, 128, '\0')));
        if (size > 4096) continue;  // the large file once, one way
        Results received = Both("PLRXMOD1KG", tree.path("near.bin"), "PLTXMOD1KG(0, 'send.bin')");
        EXPECT_EQ(received.here, 0);
        EXPECT_EQ(received.there, 0);
        EXPECT_TRUE(SameBytes(tree.contents("near.bin"), Padded(bytes, 128, '\0')));
    }
}

TEST_F(XymodemSecondProcessTest, StreamsBatchesBothWays) {
    Connect();
    std::vector<std::size_t> sizes = {0, 1, 127, 128, 129, 1000, 1024, 2100, 256, 1000000};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        tree.makeFile("out/G" + std::to_string(i) + ".BIN", Pattern(sizes[i], static_cast<unsigned>(i + 40)));
        if (sizes[i] <= 4096)
            tree.makeFile("back/B" + std::to_string(i) + ".BIN",
                          Pattern(sizes[i], static_cast<unsigned>(i + 80)));
    }
    tree.makeDirectory("far");
    tree.makeDirectory("near");
    Results sent = Both("PLTYMODGB", tree.path("out/G*.BIN"), "PLRYMODGB(0, 'far')");
    EXPECT_EQ(sent.here, 0);
    EXPECT_EQ(sent.there, 0);
    Results received = Both("PLRYMODGB", tree.path("near"), "PLTYMODGB(0, 'back/*.BIN')");
    EXPECT_EQ(received.here, 0);
    EXPECT_EQ(received.there, 0);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::string index = std::to_string(i);
        EXPECT_TRUE(SameBytes(tree.contents("far/G" + index + ".BIN"),
                              Pattern(sizes[i], static_cast<unsigned>(i + 40))))
            << i;
        if (sizes[i] <= 4096) {
            EXPECT_TRUE(SameBytes(tree.contents("near/B" + index + ".BIN"),
                                  Pattern(sizes[i], static_cast<unsigned>(i + 80))))
                << i;
        }
    }
}

// ---- Faults -------------------------------------------------------------------

struct Fault {
    const char *name;
    const char *options;
};

// Rates high enough that a transfer meets a few faults (the cable paced at
// 256000 bit/s, so that a transfer spans several silences).  Each fault
// costs a retry's pause: a lost byte the data time-out of 8 s, a lost ACK
// the sender's 15 s.
const Fault kFaults[] = {
    {"ByteErrors", "pace=1&errors=5e-4"},
    {"Drops", "pace=1&drop=2e-4"},
    {"NoiseBursts", "pace=1&noise=3e-4"},
    {"Silence", "pace=1&silence=30/400"},
};

struct Variant {
    const char *name;
    const char *send;
    const char *receive;
    bool batch;
};

const Variant kVariants[] = {
    {"Xmodem1K", "PLTXMOD1K", "PLRXMOD1K", false},
    {"Xmodem1KG", "PLTXMOD1KG", "PLRXMOD1KG", false},
    {"YmodemBatch", "PLTYMODEMB", "PLRYMODEMB", true},
};

// How the test names a parameter.
void PrintTo(const Fault &fault, std::ostream *out) { *out << fault.name; }
void PrintTo(const Variant &variant, std::ostream *out) { *out << variant.name; }

class XymodemFaultyLineTest : public XymodemSecondProcessTest,
                              public ::testing::WithParamInterface<std::tuple<Fault, Variant>> {};

// Whatever the line does, the receiver either has a file identical to the
// source or reports an error, and the sender's port has its settings back.
TEST_P(XymodemFaultyLineTest, DeliversTheFileIntactOrEndsInAnError) {
    const auto &[fault, variant] = GetParam();
    std::string bytes = Pattern(6 * 1024, 7);  // whole blocks: nothing is filled
    tree.makeFile("src/DATA.BIN", bytes);
    tree.makeDirectory("dst");
    static unsigned seed = 0;
    Connect(std::string(fault.options) + "&seed=" + std::to_string(++seed));
    DCB before{};
    ASSERT_EQ(GetCommState(kPort, &before), 0);
    before.BaudRate = CBR_256000;
    before.ByteSize = 7;
    before.Parity = ODDPARITY;
    before.fOutX = 1;
    before.fInX = 1;
    ASSERT_EQ(SetCommState(&before), 0);
    ASSERT_EQ(GetCommState(kPort, &before), 0);

    std::string farCall =
        std::string(variant.receive) + (variant.batch ? "(0, 'dst')" : "(0, 'dst/DATA.BIN')");
    Results results = Both(variant.send, tree.path(variant.batch ? "src/*.BIN" : "src/DATA.BIN"), farCall);
    if (results.there == 0) {
        EXPECT_TRUE(SameBytes(tree.contents("dst/DATA.BIN"), bytes));
    }
    DCB after{};
    ASSERT_EQ(GetCommState(kPort, &after), 0);
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, XymodemFaultyLineTest,
                         ::testing::Combine(::testing::ValuesIn(kFaults), ::testing::ValuesIn(kVariants)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// The status window drawn at the clock's pace ends, cell by cell, as
// drawing every event leaves it, for a far end that runs at its own
// speed (most progress comes within a tick of the last drawing): each
// engine, both ways, and a batch refilling the window for each file.
TEST_F(XymodemSecondProcessTest, TheWindowEndsAsDrawingEveryEventLeavesIt) {
    Connect();
    tree.makeFile("send.bin", Pattern(300000, 7));
    for (int i = 0; i < 3; ++i)
        tree.makeFile("out/W" + std::to_string(i) + ".BIN", Pattern(1000 + 90000 * i, static_cast<unsigned>(i)));
    tree.makeDirectory("far");
    tree.makeDirectory("near");
    struct Case {
        const char *function;
        std::string text;
        const char *farCall;
    } cases[] = {
        {"PLTXMODEM", tree.path("send.bin"), "PLRXMODEM(0, 'far.bin')"},
        {"PLTXMOD1K", tree.path("send.bin"), "PLRXMOD1K(0, 'far.bin')"},
        {"PLTXMOD1KG", tree.path("send.bin"), "PLRXMOD1KG(0, 'far.bin')"},
        {"PLRXMOD1K", tree.path("near.bin"), "PLTXMOD1K(0, 'send.bin')"},
        {"PLRXMOD1KG", tree.path("near.bin"), "PLTXMOD1KG(0, 'send.bin')"},
        {"PLTYMODEMB", tree.path("out/W*.BIN"), "PLRYMODEMB(0, 'far')"},
        {"PLRYMODEMB", tree.path("near"), "PLTYMODEMB(0, 'out/W*.BIN')"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        std::vector<std::string> rows[2];
        for (int paced = 0; paced < 2; ++paced) {
            std::optional<UnpacedTransfers> unpaced;
            if (paced == 0) unpaced.emplace();
            std::filesystem::remove_all(tree.path("far"));
            std::filesystem::remove_all(tree.path("near"));
            tree.makeDirectory("far");
            tree.makeDirectory("near");
            Results results = Both(c.function, c.text, c.farCall);
            ASSERT_EQ(results.here, 0);
            ASSERT_EQ(results.there, 0);
            const hostkit::HostWindow &status = host->lastWindow();
            for (int row = 0; row < status.rows(); ++row) rows[paced].push_back(status.row(row));
        }
        EXPECT_EQ(rows[1], rows[0]);
    }
}

}  // namespace
}  // namespace pelion::testing
