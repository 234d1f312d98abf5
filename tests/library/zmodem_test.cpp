// ZMODEM between two hosts of the library: this test's host on one end of a
// cable and the pelion program on the other, both ways; damage on the
// line, carrier loss, a line cut part way and the receive resumed, and the
// status window as a transfer leaves it.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "support/zmodem_support.h"

namespace pelion::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kFarPatience = 120s;
constexpr std::int32_t kNoCarrier = -489;

class ZmodemCableTest : public ZmodemTest {
protected:
    void SetUp() override {
        ZmodemTest::SetUp();
        if (HasFatalFailure()) return;
        tree.makeDirectory("src");
        tree.makeDirectory("dst");
    }

    // A cable of its own for each use; options apply to both ends.
    std::string NewCable(const std::string &options = "") {
        static int cables = 0;
        cable_ = "cable:zm-" + std::to_string(getpid()) + "-" + std::to_string(++cables);
        OpenPort(cable_ + options);
        return cable_;
    }

    // The pelion program on the cable's other end, running a transfer
    // call after the given settings.
    std::unique_ptr<ChildProcess> Far(const std::vector<std::string> &settings, const std::string &call) {
        std::vector<std::string> program = {"= PLOPENCOM(0, 16384, 16384, 0)", "= PLSETTRANS(3, 0)"};
        program.insert(program.end(), settings.begin(), settings.end());
        program.push_back("? " + call);
        program.push_back("= PLCLOSECOM(0, 0)");
        return StartPelion(cable_, program, tree.path("far.log"));
    }
    std::unique_ptr<ChildProcess> FarSends(const std::string &specification,
                                           const std::vector<std::string> &settings = {}) {
        return Far(settings, "PLTZMODEM(0, '" + tree.path(specification) + "')");
    }
    std::unique_ptr<ChildProcess> FarReceives(const std::string &directory,
                                              const std::vector<std::string> &settings = {}) {
        return Far(settings, "PLRZMODEM(0, '" + tree.path(directory) + "')");
    }

    // What the far end's transfer returned.
    static std::int32_t FarResult(ChildProcess &far) {
        EXPECT_EQ(far.wait(kFarPatience), std::optional<int>(0)) << far.output();
        return LastNumberPrinted(far.output());
    }

    // Every text the library wrote into a window.
    std::vector<std::string> WrittenTexts() const {
        std::vector<std::string> texts;
        for (const hostkit::ServiceCall &call : host->services(LCK_SVC_WIN_PUT_STR))
            if (!call.texts.empty()) texts.push_back(call.texts[0]);
        return texts;
    }

    void ExpectArrived(const std::string &from, const std::string &to) {
        EXPECT_TRUE(SameBytes(tree.contents(to), tree.contents(from))) << to;
        EXPECT_EQ(WallClockTime(to), WallClockTime(from)) << to;
    }

private:
    std::string cable_;
};

TEST_F(ZmodemCableTest, MovesABatchEachWay) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""}, {"one", "1"}, {"k1023", Pattern(1023, 1)}, {"k1024", Pattern(1024, 2)},
        {"k1025", Pattern(1025, 3)}, {"k400", Pattern(400000, 4)}};
    for (const auto &[name, data] : files) MakeFile("src/" + name, data);
    NewCable();
    auto far = FarSends("src/*");
    EXPECT_EQ(Receive(tree.path("dst")), 0);
    EXPECT_EQ(FarResult(*far), 0);
    for (const auto &file : files) ExpectArrived("src/" + file.first, "dst/" + file.first);

    tree.makeDirectory("back");
    far = FarReceives("back");
    EXPECT_EQ(Send(tree.path("dst/*")), 0);
    EXPECT_EQ(FarResult(*far), 0);
    for (const auto &file : files) ExpectArrived("src/" + file.first, "back/" + file.first);
}

TEST_F(ZmodemCableTest, LeavesTheStatusWindowShowingTheTransfer) {
    MakeFile("src/report.txt", Pattern(54321, 5));
    NewCable();
    auto far = FarSends("src/report.txt");
    EXPECT_EQ(Receive(tree.path("dst")), 0);
    EXPECT_EQ(FarResult(*far), 0);
    const hostkit::HostWindow &window = host->lastWindow();
    EXPECT_TRUE(window.released);
    EXPECT_EQ(window.rows(), 11);
    EXPECT_EQ(window.columns(), 40);
    struct Row {
        int row;
        std::string text;
    } rows[] = {
        {0, "           PROTOCOL: ZMODEM"},
        {1, "          FILE NAME: report.txt"},
        {2, "          FILE SIZE: 54321"},
        {3, "        BLOCK CHECK: CRC-32"},
        {4, " TRANSFER DIRECTION: Receiving"},
        {5, "  BYTES TRANSFERRED: 54321"},
        {6, "       LAST MESSAGE: Successful"},
        {7, "         % COMPLETE: 100%"},
        {8, "   GRAPH % COMPLETE: " + std::string(10, '\xDB')},
        {10, "    Press Ctrl-X to CANCEL Transfer"},
    };
    for (const Row &r : rows) {
        std::string text = window.row(r.row);
        EXPECT_EQ(text.substr(0, text.find_last_not_of(' ') + 1), r.text) << r.row;
    }
}

// The window drawn at the clock's pace ends, cell by cell, as drawing
// every event leaves it, both ways, for a batch whose files mostly come
// within a tick of the last drawing.
TEST_F(ZmodemCableTest, TheWindowEndsAsDrawingEveryEventLeavesIt) {
    MakeFile("src/a.bin", Pattern(700000, 1));
    MakeFile("src/b.bin", Pattern(300, 2));
    MakeFile("src/c.bin", Pattern(90000, 3));
    for (bool sending : {false, true}) {
        SCOPED_TRACE(sending ? "send" : "receive");
        std::vector<std::string> rows[2];
        for (int paced = 0; paced < 2; ++paced) {
            std::optional<UnpacedTransfers> unpaced;
            if (paced == 0) unpaced.emplace();
            std::filesystem::remove_all(tree.path("dst"));
            tree.makeDirectory("dst");
            NewCable();
            auto far = sending ? FarReceives("dst") : FarSends("src/*");
            EXPECT_EQ(sending ? Send(tree.path("src/*")) : Receive(tree.path("dst")), 0);
            EXPECT_EQ(FarResult(*far), 0);
            ClosePort();
            const hostkit::HostWindow &window = host->lastWindow();
            for (int row = 0; row < window.rows(); ++row) rows[paced].push_back(window.row(row));
        }
        EXPECT_EQ(rows[1], rows[0]);
    }
}

// A damaged byte in every ten thousand, both ways: the receiver asks again
// from the last good position each time, and the files arrive intact.  A
// sender gives up at its first time-out waiting for the answer to a ZCRCW
// subpacket, so the receivers wait less long than the senders: when that
// answer is lost, the receiver asks again before the sender gives up.
TEST_F(ZmodemCableTest, DeliversThroughDamage) {
    MakeFile("src/big", Pattern(5000000, 6));
    NewCable("?errors=0.0001&seed=11");
    Option(32, 18);
    auto far = FarSends("src/big");
    EXPECT_EQ(Receive(tree.path("dst")), 0);
    EXPECT_EQ(FarResult(*far), 0);
    ExpectArrived("src/big", "dst/big");
    // The damage was seen, and got over.
    std::vector<std::string> texts = WrittenTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "CRC Error"), texts.end());

    MakeFile("src/other", Pattern(1000000, 7));
    tree.makeDirectory("back");
    Option(32, 200);
    far = FarReceives("back", {"= PLSETTRANS(32, 18)"});
    EXPECT_EQ(Send(tree.path("src/other")), 0);
    EXPECT_EQ(FarResult(*far), 0);
    ExpectArrived("src/other", "back/other");
}

// Carrier goes a second after the ends met: with carrier watch on both
// sides end with PLCNOCARRIER, and the port has its own settings back.
TEST_F(ZmodemCableTest, EndsBothSidesWhenCarrierIsLost) {
    MakeFile("src/slow", Pattern(100000, 8));
    NewCable("?pace=1&carrier-drop=59000/60000");
    ASSERT_EQ(Int("PLSWORDLEN", {Arg::integer(kPort), Arg::integer(7)}), 0);
    ASSERT_EQ(Int("PLSPARITY", {Arg::integer(kPort), Arg::integer(24)}), 0);
    ASSERT_EQ(Int("PLSSTOPBIT", {Arg::integer(kPort), Arg::integer(2)}), 0);
    LogicalOption(1, true);
    auto far = FarReceives("dst", {"= PLSETTRANS(1, .T.)"});
    // Carrier comes when the far end has opened its port.
    for (auto start = std::chrono::steady_clock::now(); !Logical("PLGETCD", {Arg::integer(kPort)});) {
        ASSERT_LT(std::chrono::steady_clock::now() - start, 10s) << "no carrier from the far end";
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(Send(tree.path("src/slow")), kNoCarrier);
    EXPECT_EQ(FarResult(*far), kNoCarrier);
    EXPECT_EQ(Int("PLGWORDLEN", {Arg::integer(kPort)}), 7);
    EXPECT_EQ(Int("PLGPARITY", {Arg::integer(kPort)}), 24);
    EXPECT_EQ(Int("PLGSTOPBIT", {Arg::integer(kPort)}), 2);
}

// The line goes silent two seconds in: the receive ends with an error and
// keeps what came, dated as offered.  With crash recovery on, the next
// receive continues the copy: the part before the break, marked here, is
// not sent again.
TEST_F(ZmodemCableTest, ResumesAReceiveAfterTheLineWasCut) {
    const std::string source = Pattern(60000, 9);
    MakeFile("src/data", source);
    NewCable("?pace=1&silence=58000/60000");
    ASSERT_EQ(Int("PLSETBAUD", {Arg::integer(kPort), Arg::integer(19200)}), 0);
    Option(0, 2);
    Option(32, 9);
    {
        auto far = FarSends("src/data", {"= PLSETBAUD(0, 19200)", "= PLSETTRANS(0, 2)", "= PLSETTRANS(32, 9)"});
        EXPECT_LT(Receive(tree.path("dst")), 0);
    }
    std::string part = tree.contents("dst/data");
    ASSERT_GT(part.size(), 0u);
    ASSERT_LT(part.size(), source.size());
    EXPECT_TRUE(SameBytes(part, source.substr(0, part.size())));
    EXPECT_EQ(WallClockTime("dst/data"), kOfferTime);

    MakeFile("dst/data", std::string(part.size(), 'M'));
    ClosePort();
    NewCable();
    Option(32, 200);
    Option(30, 1);
    auto far = FarSends("src/data");
    EXPECT_EQ(Receive(tree.path("dst")), 0);
    EXPECT_EQ(FarResult(*far), 0);
    EXPECT_TRUE(SameBytes(tree.contents("dst/data"), std::string(part.size(), 'M') + source.substr(part.size())));
}

// A cable that damages a byte in 10 000 both ways: 512 KiB each way
// arrive whole, whichever faults the seed draws.
class ZmodemNoisyCableTest : public ZmodemCableTest, public ::testing::WithParamInterface<int> {};

TEST_P(ZmodemNoisyCableTest, MovesHalfAMegabyteEachWay) {
    MakeFile("src/data", Pattern(512 * 1024, 30 + GetParam()));
    NewCable("?errors=0.0001&seed=" + std::to_string(GetParam()));
    auto far = FarSends("src/data");
    EXPECT_EQ(Receive(tree.path("dst")), 0);
    EXPECT_EQ(FarResult(*far), 0);
    ExpectArrived("src/data", "dst/data");

    tree.makeDirectory("back");
    far = FarReceives("back");
    EXPECT_EQ(Send(tree.path("dst/data")), 0);
    EXPECT_EQ(FarResult(*far), 0);
    ExpectArrived("src/data", "back/data");
}

INSTANTIATE_TEST_SUITE_P(Seeds, ZmodemNoisyCableTest, ::testing::Range(1, 9));

}  // namespace
}  // namespace pelion::testing
