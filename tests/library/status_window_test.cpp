// The progress window of the XMODEM and YMODEM transfers, as the host sees
// it: where it opens, its labels and values, the percentage and its bar,
// the hold at the end, and one window for a whole batch.
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/cable_transfer.h"

namespace pelion::testing {
namespace {

using hostkit::HostWindow;

constexpr int kCellHeight = 16;  // the host kit's default font cell
constexpr int kCellWidth = 8;
// Bytes of code page 437: 176 is the light shade and 219 the full block. The casts are needed
// because both lie above 127.
constexpr char kShade = static_cast<char>(176);
constexpr char kBlock = static_cast<char>(219);

// The index is the window row. The labels of rows 0 to 10 are 19 characters long, so from column 1
// they end at column 19, leaving column 20 blank before the value.
const char *const kLabels[] = {
    "          PROTOCOL:",
    "         FILE NAME:",
    "         FILE SIZE:",
    "       BLOCK CHECK:",
    "TRANSFER DIRECTION:",
    " BYTES TRANSFERRED:",
    "BLOCKS TRANSFERRED:",
    "    BLOCKS IN FILE:",
    "      LAST MESSAGE:",
    "        % COMPLETE:",
    "  GRAPH % COMPLETE:",
    "",
    "   Press Ctrl-X to CANCEL Transfer",
};

// A row of the window as it should read: the label from column 1, the
// value from column 21.
std::string Row(int row, const std::string &value = "") {
    // The result stays 40 characters long only while the value has at most 19, columns 21 to 39. A
    // longer one makes the string grow, and the comparison with the window row then fails.
    std::string text(40, ' ');
    std::string label = kLabels[row];
    text.replace(1, label.size(), label);
    if (!value.empty()) text.replace(21, value.size(), value);
    return text;
}

// Takes 0 to 10 full cells: Bar(3) is three blocks followed by seven shades.
std::string Bar(int full) { return std::string(full, kBlock) + std::string(10 - full, kShade); }

class StatusWindowTest : public CableTransferTest {
protected:
    // Runs a transfer with the peer stepped at every service; watch, when
    // given, sees every service call after the peer's step.
    std::int32_t Run(std::function<void()> step, const std::string &function, const std::string &text,
                     std::function<void(const hostkit::ServiceCall &)> watch = {}) {
        far->drain();
        StepAtEveryService(*host, std::move(step), std::move(watch));
        std::int32_t result = Transfer(function, text);
        // The step and watch functions usually capture the caller's locals by reference, so the
        // hook must not outlive the transfer.
        host->setServiceHook({});
        return result;
    }

    // The windows opened by the transfer: the probe the font is measured
    // in, then the status windows.
    std::vector<const HostWindow *> Opened() const {
        // The pointers lead to windows the host owns. Call this after the transfer, since opening
        // more windows may move them.
        std::vector<const HostWindow *> windows;
        for (const HostWindow &window : host->windows().all()) windows.push_back(&window);
        return windows;
    }
};

TEST_F(StatusWindowTest, ShowsTheTransferOfAFileAndItsOutcome) {
    // Option 10 is the number of seconds the window is held after the outcome; 0 releases it
    // without a wait.
    Option(10, 0);
    // 1000 bytes need eight blocks of 128, so the window counts 1024 bytes transferred against a
    // file size of 1000.
    tree.makeFile("dir/RA.TXT", Pattern(1000));
    RecordingReceiver receiver(*far, 'C');
    ASSERT_EQ(Run([&] { receiver.step(); }, "PLTXMODEM", tree.path("dir/RA.TXT")), 0);

    std::vector<const HostWindow *> windows = Opened();
    ASSERT_EQ(windows.size(), 2u);
    const HostWindow &probe = *windows[0];
    EXPECT_EQ(probe.screenRect(), (hostkit::PixelRect{0, 0, 100, 100}));
    EXPECT_TRUE(probe.released);

    // In pixels the expected rectangle is 80, 40, 288, 360: top, left, bottom, right.
    const HostWindow &status = *windows[1];
    // Row 5 and column 5 (the initial settings), 13 rows by 40 columns.
    EXPECT_EQ(status.screenRect(),
              (hostkit::PixelRect{5 * kCellHeight, 5 * kCellWidth, 18 * kCellHeight, 45 * kCellWidth}));
    EXPECT_EQ(status.flags, 1024);
    EXPECT_EQ(status.colourScheme, 7);
    EXPECT_EQ(status.border, "\xCD\xCD\xBA\xBA\xC9\xBB\xC8\xBC\xCD\xCD\xBA\xBA\xC9\xBB\xC8\xBC");
    EXPECT_EQ(status.colourList, "");
    ASSERT_FALSE(status.actions.empty());
    EXPECT_EQ(status.actions.front(), 3);
    EXPECT_TRUE(status.released);

    // The rows are compared after the release, so they are the last text the host recorded for the
    // window.
    const std::vector<std::string> expected = {
        Row(0, "Transfer Complete"),
        Row(1, "RA.TXT"),
        Row(2, "1000"),
        Row(3, "CRC     "),
        Row(4, "Sending"),
        Row(5, "1024"),  // eight blocks acknowledged
        Row(6, "8"),
        Row(7, "8"),
        Row(8, "NONE"),
        Row(9, "100 %"),
        Row(10, Bar(10)),
        Row(11),
        Row(12),
    };
    for (int row = 0; row < 13; ++row) EXPECT_EQ(status.row(row), expected[row]) << "row " << row;
}

TEST_F(StatusWindowTest, ASingleFileReceiverShowsNoShareDone) {
    Option(10, 0);
    Option(9, 1);  // checksum
    ScriptedSender sender(*far);
    // 300 bytes travel as three blocks of 128. The \x15 is NAK, with which an XMODEM receiver asks
    // for checksum blocks.
    sender.file(Frames(Pattern(300), 128, Check::kChecksum), "\x15");
    ASSERT_EQ(Run([&] { sender.step(); }, "PLRXMOD1K", tree.path("in.bin")), 0);
    // The vector is a temporary, but the window it points to belongs to the host and stays.
    const HostWindow &status = *Opened().back();
    EXPECT_EQ(status.row(0), Row(0, "Transfer Complete"));
    EXPECT_EQ(status.row(1), Row(1, "in.bin"));
    // XMODEM does not send the file size, so the size stays 0 and no share can be worked out: the
    // percentage and the bar stay at nothing while the bytes still count to 384, padding included.
    EXPECT_EQ(status.row(2), Row(2, "0"));
    EXPECT_EQ(status.row(3), Row(3, "CHECKSUM"));
    EXPECT_EQ(status.row(4), Row(4, "Receiving"));
    EXPECT_EQ(status.row(5), Row(5, "384"));
    EXPECT_EQ(status.row(9), Row(9, "0  %"));
    EXPECT_EQ(status.row(10), Row(10, Bar(0)));
}

TEST_F(StatusWindowTest, TheShareDoneGrowsInTenths) {
    Option(10, 0);
    tree.makeFile("ten.bin", Pattern(1280));  // ten blocks of 128
    RecordingReceiver receiver(*far, 'C');
    // Holds each distinct pair of percentage and bar seen at a service call. Pairs caught between
    // the two writes land here too, so the test looks for the wanted pairs and does not compare
    // the whole set.
    std::set<std::string> seen;
    auto watch = [&](const hostkit::ServiceCall &) {
        // Window 0 is the font probe; the status window exists only once there are two.
        const HostWindow *status = host->windows().all().size() >= 2 ? &host->windows().all()[1] : nullptr;
        if (status != nullptr)
            seen.insert(status->row(9).substr(21, 5) + "|" + status->row(10).substr(21, 10));
    };
    ASSERT_EQ(Run([&] { receiver.step(); }, "PLTXMODEM", tree.path("ten.bin"), watch), 0);
    for (int tenths = 1; tenths < 10; ++tenths) {
        std::string percent = std::to_string(tenths * 10) + " %";
        // The window field is read as five characters, so 10 % needs a trailing blank to match,
        // while 100 % fills it.
        percent.resize(5, ' ');
        EXPECT_EQ(seen.count(percent + "|" + Bar(tenths)), 1u) << tenths * 10 << " %";
    }
    EXPECT_EQ(seen.count("100 %|" + Bar(10)), 1u);
}

TEST_F(StatusWindowTest, AnEmptyFileIsCompleteAtTheFirstUpdate) {
    Option(10, 0);
    tree.makeFile("empty.bin", "");
    RecordingReceiver receiver(*far, 'C');
    std::string firstPercent;
    auto watch = [&](const hostkit::ServiceCall &call) {
        // Keeps the first percentage that is neither blank nor the starting zero. An empty file
        // has no bytes to divide by, and it must go straight to 100 %.
        if (call.code == LCK_SVC_WIN_PUT_STR && firstPercent.empty() && host->windows().all().size() >= 2) {
            std::string percent = host->windows().all()[1].row(9).substr(21, 5);
            if (percent != "     " && percent != "0  % ") firstPercent = percent;
        }
    };
    ASSERT_EQ(Run([&] { receiver.step(); }, "PLTXMOD1K", tree.path("empty.bin"), watch), 0);
    EXPECT_EQ(firstPercent, "100 %");
    EXPECT_EQ(Opened().back()->row(10), Row(10, Bar(10)));
}

TEST_F(StatusWindowTest, AnErrorIsNamedInTheLastMessage) {
    Option(10, 0);
    tree.makeFile("out.bin", "data");
    // The empty step leaves the far end silent, so the transfer gives up with -486.
    ASSERT_EQ(Run([] {}, "PLTXMODEM", tree.path("out.bin")), -486);
    const HostWindow &status = *Opened().back();
    EXPECT_EQ(status.row(0), Row(0, "Transfer Error"));
    // This name has 19 characters and just fills the value columns.
    EXPECT_EQ(status.row(8), Row(8, "PLCNOREMOTERESPONSE"));
    EXPECT_TRUE(status.released);
}

TEST_F(StatusWindowTest, TheWindowOpensWhereTheSettingsSay) {
    Option(10, 0);
    // Options 7 and 8 are the top row and the left column. With 13 rows and 40 columns the window
    // ends at row 15 and column 70.
    Option(7, 2);
    Option(8, 30);
    tree.makeFile("out.bin", "data");
    Run([] {}, "PLTXMODEM", tree.path("out.bin"));
    EXPECT_EQ(Opened().back()->screenRect(),
              (hostkit::PixelRect{2 * kCellHeight, 30 * kCellWidth, 15 * kCellHeight, 70 * kCellWidth}));
}

TEST_F(StatusWindowTest, TheWindowStaysForTheHoldSecondsUnlessAKeyIsPressed) {
    struct Case {
        int hold;
        bool key;
        std::uint32_t least, most;  // milliseconds from the outcome to the release
    } cases[] = {{4, false, 3000, 4100}, {0, false, 0, 50}, {4, true, 0, 50}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.hold) + (c.key ? " with a key" : ""));
        Option(10, c.hold);
        tree.makeFile("out.bin", "data");
        RecordingReceiver receiver(*far, 'C');
        std::uint32_t outcome = 0, released = 0;
        // Windows of the earlier cases stay in the host's list, so only a longer list means that
        // this run has opened its own.
        std::size_t windows = host->windows().all().size();
        auto watch = [&](const hostkit::ServiceCall &call) {
            // The hook sees each service before the host carries it out:
            // the outcome shows from the service after the one writing it.
            if (outcome == 0 && host->windows().all().size() > windows &&
                host->windows().all().back().row(0).find("Transfer Complete") != std::string::npos) {
                // The key is pushed only once the outcome shows, so it ends the hold and cannot
                // disturb the transfer itself.
                outcome = Now();
                if (c.key) host->pushKey('a');
            }
            // The font probe is released as well, but before any outcome, so the last condition
            // leaves it out.
            if (call.code == LCK_SVC_WIN_ACTION && call.a == LCK_WIN_RELEASE && outcome != 0)
                released = Now();
        };
        ASSERT_EQ(Run([&] { receiver.step(); }, "PLTXMODEM", tree.path("out.bin"), watch), 0);
        ASSERT_NE(outcome, 0u);
        // The difference is unsigned: if no release was seen, released is still 0 and the result
        // is far above the upper limit.
        EXPECT_GE(released - outcome, c.least);
        EXPECT_LE(released - outcome, c.most);
        // A key the transfer did not consume would otherwise cut short the hold of a later case.
        host->clearKeys();
    }
}

TEST_F(StatusWindowTest, OffMeansNoWindowAndTheSameTransfer) {
    Option(3, 0);
    tree.makeFile("out.bin", Pattern(500));
    RecordingReceiver receiver(*far, 'C');
    ASSERT_EQ(Run([&] { receiver.step(); }, "PLTXMODEM", tree.path("out.bin")), 0);
    EXPECT_TRUE(host->windows().all().empty());
    EXPECT_TRUE(SameBytes(receiver.data(), Padded(Pattern(500), 128, '\0')));
}

TEST_F(StatusWindowTest, ABatchKeepsOneWindowAndClearsItsValuesForEachFile) {
    Option(10, 0);
    tree.makeFile("dir/A.BIN", Pattern(100, 1));
    tree.makeFile("dir/B.BIN", Pattern(3000, 2));
    tree.makeFile("dir/C.BIN", "");
    RecordingReceiver receiver(*far, 'C', [](const RecordingReceiver::Block &block, std::size_t) {
        // A YMODEM receiver acknowledges and then asks again with C after an end of file and after
        // a block 0 that names a file. A block 0 starting with a zero byte ends the batch and gets
        // the plain ACK. The header is tested first, so an EOT's data is not looked at. The
        // literal is split because \x06C would be read as one hexadecimal escape.
        if (block.header == kEot || (block.number == 0 && block.data[0] != '\0'))
            return std::string(
                "\x06"
                "C");
        return std::string(1, kAck);
    });
    ASSERT_EQ(Run([&] { receiver.step(); }, "PLTYMODEMB", tree.path("dir/*.BIN")), 0);

    std::vector<const HostWindow *> windows = Opened();
    ASSERT_EQ(windows.size(), 2u);  // the probe and one status window
    const HostWindow &status = *windows[1];
    EXPECT_TRUE(status.released);
    EXPECT_EQ(status.row(0), Row(0, "Transfer Complete"));
    EXPECT_EQ(status.row(1), Row(1, "C.BIN"));
    EXPECT_EQ(status.row(2), Row(2, "0"));

    std::vector<hostkit::ServiceCall> scrolls = host->services(LCK_SVC_WIN_SCROLL);
    ASSERT_EQ(scrolls.size(), 2u);  // before the second and the third file
    // A scroll by 0 in both directions clears the rectangle. It starts at column 21, in pixels 0,
    // 168, 192, 312, so the labels to its left are not touched.
    for (const auto &scroll : scrolls) {
        EXPECT_EQ(scroll.window, status.id());
        EXPECT_EQ(scroll.c, 0);  // dy
        EXPECT_EQ(scroll.d, 0);  // dx
        ASSERT_EQ(scroll.ext.size(), 5u);
        EXPECT_EQ(scroll.ext[1], 0);
        EXPECT_EQ(scroll.ext[2], 21 * kCellWidth);
        EXPECT_EQ(scroll.ext[3], 12 * kCellHeight);
        EXPECT_EQ(scroll.ext[4], 39 * kCellWidth);
    }
    // The labels were written once.
    std::size_t labels = 0;
    // Each match adds 1; a second one would mean that the labels were drawn again for a later
    // file.
    for (const auto &call : host->services(LCK_SVC_WIN_PUT_STR))
        labels += !call.texts.empty() && call.texts[0] == kLabels[0];
    EXPECT_EQ(labels, 1u);
}

// A message is drawn at once, with the progress skipped before it: two
// good blocks and a damaged one come at once, within a tick.
TEST_F(StatusWindowTest, AMessageShowsAtOnceWithTheProgressBeforeIt) {
    Option(10, 0);
    std::vector<std::string> frames = Frames(Pattern(4 * 128), 128, Check::kCrc16);
    std::string damaged = frames[2];
    damaged[10] ^= 0x40;
    ScriptedSender sender(*far);
    sender.then("C", frames[0] + frames[1] + damaged)
        .then(std::string(1, kNak), frames[2] + frames[3] + kEot)
        .then(std::string(1, kEot), "");
    std::uint32_t firstDrawn = 0;
    bool seen = false;
    auto watch = [&](const hostkit::ServiceCall &call) {
        if (seen || host->windows().all().size() < 2) return;
        const HostWindow &status = host->windows().all()[1];
        if (firstDrawn == 0 && status.row(5) == Row(5, "128")) firstDrawn = Now();
        // The message being written: the rows before it are drawn already.
        if (call.code != LCK_SVC_WIN_PUT_STR || call.texts.empty() || call.texts[0] != "PLCBADBLOCKCHECK") return;
        seen = true;
        EXPECT_LT(Now() - firstDrawn, 55u);
        EXPECT_EQ(status.row(5), Row(5, "256"));
        EXPECT_EQ(status.row(6), Row(6, "2"));
    };
    ASSERT_EQ(Run([&] { sender.step(); }, "PLRXMODEM", tree.path("in.bin"), watch), 0);
    EXPECT_TRUE(seen);
    EXPECT_NE(firstDrawn, 0u);
}

// Progress skipped because it came within a tick of the last drawing shows
// a tick later, though nothing else happens meanwhile: four blocks come at
// once, then the sender falls silent.
TEST_F(StatusWindowTest, SkippedProgressShowsATickLater) {
    Option(10, 0);
    std::string frames;
    for (const std::string &frame : Frames(Pattern(4 * 128), 128, Check::kCrc16)) frames += frame;
    ScriptedSender sender(*far);
    sender.then("C", frames).then(std::string(1, kNak), std::string(1, kEot)).then(std::string(1, kEot), "");
    std::uint32_t fourth = 0;  // when the fourth block's ACK was first seen
    int looked = 0;
    auto watch = [&](const hostkit::ServiceCall &) {
        if (fourth == 0 && std::count(sender.heard().begin(), sender.heard().end(), kAck) == 4) fourth = Now();
        if (fourth == 0 || Now() < fourth + 55 || host->windows().all().size() < 2) return;
        const HostWindow &status = host->windows().all()[1];
        if (status.row(8) != Row(8, "NONE")) return;  // the time-out is shown: the block wait is over
        ++looked;
        EXPECT_EQ(status.row(5), Row(5, "512")) << "at " << Now() - fourth << " ms";
        EXPECT_EQ(status.row(6), Row(6, "4"));
    };
    ASSERT_EQ(Run([&] { sender.step(); }, "PLRXMODEM", tree.path("in.bin"), watch), 0);
    EXPECT_GT(looked, 0);
}

}  // namespace
}  // namespace pelion::testing
