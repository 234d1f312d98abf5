// The terminal loops: how they end (the exit key, carrier loss, an exit key
// in the middle of a sequence), what they show, and which of them dispatch
// window messages.
#include <string>
#include <vector>

#include "pelion/platform/messages.h"
#include "pelion/platform/window.h"
#include "support/term_fixture.h"

namespace pelion::testing {
namespace {

constexpr int kNoCarrier = -489;
const char *const kLoops[] = {"PLTTYTERM", "PLANSITERM", "PLVT100TER", "PLVT52TERM"};
const char *const kSequenceLoops[] = {"PLANSITERM", "PLVT100TER", "PLVT52TERM"};

class TermLoopsTest : public TermTest {
protected:
    // Takes the port's window away, so the next loop starts with empty rows and the cursor at row
    // 0, column 0. Tests that run several loops on the one port need this between cases.
    void NewWindow() { Int("PLWINCTRL", {Arg::integer(kPort), Arg::integer(-1)}); }
    void WatchCarrier() { host->call("PLSETTERM", {Arg::integer(11), Arg::logical(true)}); }
};

TEST_F(TermLoopsTest, EachLoopShowsWhatArrivesSendsKeysAndEndsOnTheExitKeyUnsent) {
    for (const char *loop : kLoops) {
        SCOPED_TRACE(loop);
        NewWindow();
        EXPECT_EQ(Run(loop, {Receive("hello"), Key('k'), Receive("\r\nworld"), Key(45)}), 45);
        EXPECT_EQ(FarReceived(), "k");
        EXPECT_EQ(Row(0), "hello");
        EXPECT_EQ(Row(1), "world");
        EXPECT_EQ(Cursor(), (CellPosition{1, 5}));
    }
}

TEST_F(TermLoopsTest, WithCarrierWatchALostCarrierEndsTheLoopAndTheExitKeyStays) {
    WatchCarrier();
    for (const char *loop : kLoops) {
        SCOPED_TRACE(loop);
        NewWindow();
        // The script has no exit key, so the lost carrier is what ends the loop.
        EXPECT_EQ(Run(loop, {Receive("ab"), Do([this] { FarCarrier(false); })}), kNoCarrier);
        EXPECT_EQ(Row(0), "ab");
        // The carrier must be back before the next run; with the watch still on, that run would
        // return kNoCarrier instead of 45.
        FarCarrier(true);
        EXPECT_EQ(Run(loop, {Key(45)}), 45);
    }
}

TEST_F(TermLoopsTest, ALostCarrierEndsASequenceLoopInTheMiddleOfASequence) {
    WatchCarrier();
    for (const char *loop : kSequenceLoops) {
        SCOPED_TRACE(loop);
        NewWindow();
        // Both beginnings leave the parser waiting: ESC Y still needs a row and a column
        // character, ESC [ 1 still needs its final letter.
        const char *start = std::string(loop) == "PLVT52TERM" ? "\x1bY" : "\x1b[1";
        EXPECT_EQ(Run(loop, {Receive(start), Do([this] { FarCarrier(false); })}), kNoCarrier);
        FarCarrier(true);
    }
}

TEST_F(TermLoopsTest, WithoutCarrierWatchALostCarrierChangesNothing) {
    EXPECT_EQ(Run("PLANSITERM", {Do([this] { FarCarrier(false); }), Pause(50), Receive("x"), Key(45)}), 45);
    EXPECT_EQ(Row(0), "x");
}

TEST_F(TermLoopsTest, AnExitKeyInTheMiddleOfASequenceEndsTheLoopWhenTheSequenceEnds) {
    const struct {
        const char *loop;
        const char *head;
        const char *tail;
        // Row and column from 0. ESC [ 12;5H counts from 1 and gives {11, 4}; ESC Y adds 32 to
        // each, so % (37) and * (42) give {5, 10}; ESC D moves down one line from the top.
        CellPosition cursor;
    } cases[] = {
        {"PLANSITERM", "\x1b[12", ";5H", {11, 4}},
        {"PLVT100TER", "\x1b[12", ";5H", {11, 4}},
        {"PLVT100TER", "\x1b", "D", {1, 0}},
        {"PLVT52TERM", "\x1bY", "%*", {5, 10}},
        {"PLVT52TERM", "\x1bY%", "*", {5, 10}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.loop) + " " + c.head);
        NewWindow();
        // The exit key arrives between head and tail. The cursor reaches its place only if the
        // loop holds the key back until the tail has been read.
        EXPECT_EQ(Run(c.loop, {Receive(c.head), Key(45), Receive(c.tail)}), 45);
        EXPECT_EQ(Cursor(), c.cursor);
    }
}

TEST_F(TermLoopsTest, ASequenceThatStopsEndsTheLoopASecondAfterItsLastCharacter) {
    for (const char *loop : kSequenceLoops) {
        SCOPED_TRACE(loop);
        NewWindow();
        const char *start = std::string(loop) == "PLVT52TERM" ? "\x1bY" : "\x1b[1";
        std::uint32_t pressed = 0;
        EXPECT_EQ(Run(loop, {Receive(start), Do([&] { pressed = Now(); }), Key(45)}), 45);
        std::uint32_t waited = Now() - pressed;
        EXPECT_GE(waited, 1000u);
        EXPECT_LT(waited, 1100u);

        // A character within the second starts it again.
        std::uint32_t last = 0;
        // The "2" completes neither sequence: it is one more digit after ESC [ 1, or the row after
        // ESC Y. It comes 900 ms into the wait, so a wait that did not start again would end about
        // 100 ms after it, not 1000.
        EXPECT_EQ(Run(loop, {Receive(start), Key(45), Pause(900), Receive("2"),
                             Do([&] { last = Now(); })}),
                  45);
        waited = Now() - last;
        EXPECT_GE(waited, 1000u - 2);
        EXPECT_LT(waited, 1100u);
    }
}

TEST_F(TermLoopsTest, TheAnsiLoopKeepsAnEscInsideASequenceAndDropsEscapesOfOtherKinds) {
    // The ESC inside the sequence is passed over, so it reads as ESC [ 3;5H and puts the cursor at
    // row 2, column 4. That gives the four blanks before "a"; ESC X is dropped and "b" follows
    // directly.
    Run("PLANSITERM", {Receive("\x1b[3\x1b;5H"), Receive("a\x1bXb"), Key(45)});
    EXPECT_EQ(Row(2), "    ab");
    // The VT100 starts again at the ESC, so the rest is text.
    NewWindow();
    Run("PLVT100TER", {Receive("\x1b[3\x1b;5H"), Key(45)});
    EXPECT_EQ(Row(0), "5H");
}

TEST_F(TermLoopsTest, OnlyTheTtyLoopDispatchesWindowMessages) {
    // Static because the window procedure below is a lambda turned into a plain function pointer,
    // which cannot capture a local variable.
    static int heard;
    Hwnd listener = platform::CreateNativeWindow();
    SetWindowLong(listener, GWL_WNDPROC,
                  reinterpret_cast<std::intptr_t>(+[](Hwnd, std::uint32_t message, std::uint16_t, std::int32_t) -> std::intptr_t {
                      if (message == WM_USER + 1) ++heard;
                      return 0;
                  }));
    for (const char *loop : kLoops) {
        SCOPED_TRACE(loop);
        heard = 0;
        // The message is posted while the loop is running, and the pause gives the loop time to
        // dispatch it before the exit key ends the run.
        Run(loop, {Do([&] { PostMessage(listener, WM_USER + 1, 0, 0); }), Pause(20), Key(45)});
        EXPECT_EQ(heard, std::string(loop) == "PLTTYTERM" ? 1 : 0);
        Message message{};
        // Removes a message the loop left in the queue without dispatching it, so it cannot be
        // counted in a later run.
        while (PeekMessage(&message, listener, 0, 0, PM_REMOVE)) {
        }
    }
    platform::DestroyNativeWindow(listener);
}

TEST_F(TermLoopsTest, ALoopOnAPortThatIsNotOpenRunsAndSendsNothing) {
    // This run, with the port still open, sends the "a"; the next line takes it from the far end
    // before the port is closed.
    EXPECT_EQ(Run("PLANSITERM", {Key('a'), Key(45)}), 45);
    FarReceived();
    Int("PLCLOSECOM", {Arg::integer(kPort), Arg::integer(0)});
    for (const char *loop : kLoops) {
        SCOPED_TRACE(loop);
        EXPECT_EQ(Run(loop, {Key('a'), Key(45)}), 45);
    }
    EXPECT_TRUE(host->alerts().empty());
    // A port number outside the table is refused at once, so no exit key is needed, while a closed
    // port within it still runs the loop.
    EXPECT_EQ(Int("PLTTYTERM", {Arg::integer(300)}), -497);
}

}  // namespace
}  // namespace pelion::testing
