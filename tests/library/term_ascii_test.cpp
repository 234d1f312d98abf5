// The ASCII transfers: PLTXASCII sends a file unchanged, PLRXASCII writes
// what arrives into one, both stopped by the exit key, the receive also by
// its end character and its silence time-out.
#include <string>
#include <vector>

#include "support/temp_tree.h"
#include "support/term_fixture.h"

namespace pelion::testing {
namespace {

constexpr int kUnableToOpenFile = -488;
constexpr int kLocalAbort = -485;
constexpr int kTerminatorReached = -478;
constexpr int kTimedOut = -492;
constexpr int kInvalidPort = -497;

// size bytes in which every byte value occurs.
std::string Pattern(std::size_t size) {
    std::string bytes;
    // Since 7 is odd, i * 7 runs through all 256 values in every 256 bytes, so the claim above
    // holds from size 256 up. Adding i / 256 shifts each block by one: byte 0 is 0, byte 256 is
    // (1792 + 1) & 0xFF = 1. A lost or repeated block of 256 bytes therefore shows in a
    // comparison.
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

class TermAsciiTest : public TermTest {
protected:
    std::int32_t SendFile(const std::string &name, bool show, std::vector<Step> script = {}) {
        return RunCall("PLTXASCII", {Arg::integer(kPort), Arg::text(tree.path(name)), Arg::logical(show)},
                       std::move(script));
    }
    // A timeout of -1 sets no limit, so the script must bring the exit key or an end character, or
    // the call would not return. With 0 the receive ends once the queue is empty, and a positive
    // value counts seconds.
    std::int32_t ReceiveFile(const std::string &name, bool show, std::int32_t timeout, std::vector<Step> script = {}) {
        return RunCall("PLRXASCII",
                       {Arg::integer(kPort), Arg::text(tree.path(name)), Arg::logical(show), Arg::integer(timeout)},
                       std::move(script));
    }
    TempTree tree;
};

TEST_F(TermAsciiTest, SendingPutsTheFileOnTheLineUnchanged) {
    for (std::size_t size : {0u, 1u, 1023u, 1024u, 2500u}) {
        SCOPED_TRACE(size);
        tree.makeFile("out", Pattern(size));
        EXPECT_EQ(SendFile("out", false), 0);
        // FarReceived hands over what arrived since it was last called; otherwise the second size
        // would be compared with the bytes of the first one too.
        EXPECT_EQ(FarReceived(), Pattern(size));
    }
}

TEST_F(TermAsciiTest, SendingShowsTheTextOnlyWhenAsked) {
    tree.makeFile("out", "one\r\ntwo");
    host->clearServiceLog();
    EXPECT_EQ(SendFile("out", false), 0);
    EXPECT_EQ(Row(0), "");
    // The window is made, but not shown or brought forward.
    for (const hostkit::ServiceCall &call : host->services(LCK_SVC_WIN_ACTION))
        EXPECT_TRUE(lck_s16(call.a) == 0 || lck_s16(call.a) == 1) << lck_s16(call.a);
    EXPECT_EQ(SendFile("out", true), 0);
    // The text starts at row 0 because the hidden send before it left nothing in the window.
    EXPECT_EQ(Row(0), "one");
    EXPECT_EQ(Row(1), "two");
    // The far end was not read between the two sends, so both copies come out joined, the hidden
    // one first.
    EXPECT_EQ(FarReceived(), "one\r\ntwoone\r\ntwo");
}

TEST_F(TermAsciiTest, AFileThatCannotBeOpenedSendsNothing) {
    EXPECT_EQ(SendFile("missing", true), kUnableToOpenFile);
    EXPECT_EQ(FarReceived(), "");
    EXPECT_TRUE(HasWindow());
}

TEST_F(TermAsciiTest, TheExitKeyStopsASendAfterTheByteInHand) {
    tree.makeFile("out", Pattern(3000));
    // Key 45 is the exit key here. It is waiting before the send starts, yet one byte still goes
    // out, so the keyboard is looked at after a byte and not before the first.
    EXPECT_EQ(SendFile("out", false, {Key(45)}), kLocalAbort);
    EXPECT_EQ(FarReceived(), Pattern(1));
}

TEST_F(TermAsciiTest, TheExitKeyStopsASendWaitingForRoomInTheQueue) {
    // The far end reads nothing, so the port's transmit queue fills.
    tree.makeFile("out", Pattern(60000));
    // The pause gives the queue time to fill before the key comes. The file has to be larger than
    // the queue can take, or the send would finish and return 0.
    EXPECT_EQ(SendFile("out", false, {Pause(100), Key(45)}), kLocalAbort);
    std::string sent = FarReceived();
    EXPECT_GT(sent.size(), 0u);
    EXPECT_LT(sent.size(), 60000u);
    // What did go out must be an unbroken beginning of the file, with nothing skipped or sent
    // twice when the queue was full.
    EXPECT_EQ(sent, Pattern(60000).substr(0, sent.size()));
}

TEST_F(TermAsciiTest, ReceivingWritesEverythingThatArrivesUntilTheExitKey) {
    const std::string data = Pattern(2500);
    // The data holds every byte value, 26 included, so this also shows that no end character is in
    // force unless one is set.
    EXPECT_EQ(ReceiveFile("in", true, -1, {Receive(data),
                                       Receive("more"), Key(45)}),
              kLocalAbort);
    EXPECT_EQ(tree.contents("in"), data + "more");
}

TEST_F(TermAsciiTest, AnEndCharacterEndsTheFile) {
    Setting(10, 26);
    // The literal is split because \x1a followed by d and e would be read as one longer hex
    // escape. The length 6 counts a, b, c, the end character, d and e; the end character itself is
    // written to the file.
    EXPECT_EQ(ReceiveFile("in", false, -1, {Receive(std::string("abc\x1a" "de", 6))}),
              kTerminatorReached);
    EXPECT_EQ(tree.contents("in"), "abc\x1a");
    EXPECT_EQ(Row(0), "");
    // The rest waits in the queue; with the window made again the end
    // character is taken anew: -1 is none.
    Int("PLWINCTRL", {Arg::integer(kPort), Arg::integer(-1)});
    Setting(10, -1);
    EXPECT_EQ(ReceiveFile("rest", true, 0), kTimedOut);
    EXPECT_EQ(tree.contents("rest"), "de");
    EXPECT_EQ(Row(0), "de");
}

TEST_F(TermAsciiTest, TimeOutZeroEndsAtTheFirstEmptyQueue) {
    // The old contents must be gone even though no byte arrives: the receive empties an existing
    // file.
    tree.makeFile("in", "old contents");
    std::uint32_t start = Now();
    EXPECT_EQ(ReceiveFile("in", false, 0), kTimedOut);
    EXPECT_LT(Now() - start, 5u);
    EXPECT_EQ(tree.contents("in"), "");
}

TEST_F(TermAsciiTest, TheTimeOutCountsSecondsOfSilence) {
    std::uint32_t lastByte = 0;
    EXPECT_EQ(ReceiveFile("in", false, 3,
                      {Receive("a"), Pause(1500), Receive("b"),
                       Do([&] { lastByte = Now(); })}),
              kTimedOut);
    // The silence is measured from "b", in milliseconds. Had the 3 seconds run on from "a", the
    // call would end about 1500 after "b", below the lower bound. The range of 2000 to 3000 leaves
    // room for a count in whole seconds, which can fall up to one second short.
    std::uint32_t silence = Now() - lastByte;
    EXPECT_GE(silence, 2000u - 5);
    EXPECT_LE(silence, 3000u + 5);
    EXPECT_EQ(tree.contents("in"), "ab");
}

TEST_F(TermAsciiTest, TheExitKeyEndsTheWaitOfATimeOut) {
    EXPECT_EQ(ReceiveFile("in", false, 30, {Receive("a"), Pause(2000), Key(45)}), kLocalAbort);
    EXPECT_EQ(tree.contents("in"), "a");
}

TEST_F(TermAsciiTest, WithoutAnExitKeyTheKeyboardIsNotPolled) {
    // Setting 0 holds the exit key, and 0 means none, so the time-out of one second has to end the
    // receive.
    Setting(0, 0);
    host->clearServiceLog();
    EXPECT_EQ(ReceiveFile("in", false, 1), kTimedOut);
    EXPECT_TRUE(host->services(LCK_SVC_READ_KEY).empty());
    EXPECT_EQ(tree.contents("in"), "");
}

TEST_F(TermAsciiTest, AFileThatCannotBeCreatedReceivesNothing) {
    // The bytes are queued before the failing call. That call must not take them, so the second
    // receive still finds them.
    FarSend("kept");
    EXPECT_EQ(ReceiveFile("no/such/dir/in", false, 0), kUnableToOpenFile);
    EXPECT_EQ(ReceiveFile("in", false, 0), kTimedOut);
    EXPECT_EQ(tree.contents("in"), "kept");
}

TEST_F(TermAsciiTest, APortThatIsNotOpenEndsBothTransfersAtOnce) {
    // Without an exit key nothing else could end them.
    Setting(0, 0);
    tree.makeFile("out", Pattern(10));
    Int("PLCLOSECOM", {Arg::integer(kPort), Arg::integer(0)});
    EXPECT_EQ(SendFile("out", false), kInvalidPort);
    EXPECT_EQ(ReceiveFile("in", false, -1), kInvalidPort);
    // The port is checked before the file is created, so a refused receive leaves no empty file
    // behind.
    EXPECT_FALSE(tree.exists("in"));
}

}  // namespace
}  // namespace pelion::testing
