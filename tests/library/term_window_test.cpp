// The terminal window: how it is created, its caret and focus, its window
// procedure, PLWINCTRL, and its release at unload.
#include <string>
#include <vector>

#include "pelion/platform/messages.h"
#include "pelion/platform/window.h"
#include "support/term_fixture.h"

namespace pelion::testing {
namespace {

using hostkit::HookResult;
using hostkit::ServiceCall;

// Both strings are compared whole with what the host was given at opening, for the measuring
// window as well as for the terminal window.
const std::string kColourTable = "\x70\x04\x7F\x1B\x62\x6E\x5D\xDC\x2E\x30\x31";
const std::string kBorder = "\xCD\xCD\xBA\xBA\xC9\xBB\xC8\xBC\xCD\xCD\xBA\xBA\xC9\xBB\xC8\xBC";

using TermWindowTest = TermTest;

// The codes stay in the order of the calls, so the tests check the sequence too. Each is read as a
// signed 16-bit number.
std::vector<int> SubCodes(const std::vector<ServiceCall> &actions) {
    std::vector<int> codes;
    for (const ServiceCall &call : actions) codes.push_back(lck_s16(call.a));
    return codes;
}

// The settings, title and font cell are all put in place before the first Say, because that call
// creates the window and reads them.
TEST_F(TermWindowTest, TheFontIsMeasuredInAWindowOfItsOwnAndTheWindowOpensAtTheSettings) {
    Setting(3, 10);
    Setting(4, 40);
    Setting(5, 2);
    Setting(6, 5);
    Title("Port one");
    host->setFontCell(12, 6);
    host->clearServiceLog();
    Say("PLSAYANSI", "");

    std::vector<ServiceCall> opens = host->services(LCK_SVC_WIN_OPEN);
    ASSERT_EQ(opens.size(), 2u);
    // The host still has the record of a released window, so the measuring window can be examined
    // after it has gone.
    const hostkit::HostWindow &probe = host->window(opens[0].window);
    EXPECT_EQ(probe.screenRect(), (hostkit::PixelRect{0, 0, 100, 100}));
    EXPECT_TRUE(probe.released);
    const hostkit::HostWindow &w = Window();
    EXPECT_EQ(w.id(), opens[1].window);
    for (const hostkit::HostWindow *opened : {&probe, &w}) {
        EXPECT_EQ(opened->flags, LCK_WIN_FLAGS_TERMINAL);
        EXPECT_EQ(opened->colourScheme, -1);
        EXPECT_EQ(opened->colourList, kColourTable);
        EXPECT_EQ(opened->border, kBorder);
    }
    // Lines 2 to 10 and columns 5 to 40 of 12 by 6 pixel cells.
    EXPECT_EQ(w.screenRect(), (hostkit::PixelRect{24, 30, 132, 246}));
    EXPECT_EQ(w.title, "Port one");
    std::vector<ServiceCall> colours = host->services(LCK_SVC_WIN_SET_COLOR);
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(std::vector<std::int64_t>({colours[0].a, colours[0].b, colours[1].a, colours[1].b}),
              std::vector<std::int64_t>({0, 0x00, -1, 0x0F}));
    EXPECT_EQ(w.windowAttribute(), 0x00);
    // Sub-code 1 releases the measuring window. It comes first, before the 0, 3 and 4 that belong
    // to the terminal window.
    EXPECT_EQ(SubCodes(host->services(LCK_SVC_WIN_ACTION)), (std::vector<int>{1, 0, 3, 4}));
    EXPECT_EQ(host->focusedWindow(), w.id());
    EXPECT_EQ(w.caret(), (hostkit::CaretCell{0, 0, 2, 12, true}));
}

// Output without the focus still moves the cursor but creates no caret. When the focus returns,
// the caret is made at the cursor's present place, (1, 2), and not at (0, 3) where it was lost.
TEST_F(TermWindowTest, TheCaretStandsAtTheCursorWhileTheWindowHasTheFocus) {
    Say("PLSAYANSI", "abc");
    EXPECT_EQ(Caret(), (CellPosition{0, 3}));
    host->focus(0);
    EXPECT_EQ(Window().caret(), std::nullopt);
    Say("PLSAYANSI", "\r\nde");
    EXPECT_EQ(Window().caret(), std::nullopt);
    EXPECT_EQ(Cursor(), (CellPosition{1, 2}));
    host->focus(Window().id());
    EXPECT_EQ(Caret(), (CellPosition{1, 2}));
    // Every drawing call left the caret showing: hidden and shown in pairs.
    Say("PLSAYANSI", "\x1b[2J\x1b[L\x1b[5;5Hx\x1b[K");
    EXPECT_EQ(Caret(), (CellPosition{4, 5}));
}

TEST_F(TermWindowTest, TheWindowProcedurePassesEveryMessageToThePreviousOne) {
    struct Heard {
        std::uint32_t message;
        std::uint16_t wParam;
        std::int32_t lParam;
    };
    // A lambda can become a plain WNDPROC only if it captures nothing, so the record has to be
    // static. It is cleared because it outlives a single run of the test.
    static std::vector<Heard> heard;
    heard.clear();
    WNDPROC recorder = [](Hwnd, std::uint32_t message, std::uint16_t wParam, std::int32_t lParam) -> std::intptr_t {
        heard.push_back({message, wParam, lParam});
        // The answer depends on lParam, so the 1005 expected from DispatchMessage for lParam 5
        // shows that the previous procedure's result is returned unchanged.
        return 1000 + lParam;
    };
    // The terminal window's own procedure is set before the library reads it.
    int natives = 0;
    // The measuring window asks for its native handle first, so the second request belongs to the
    // terminal window. Continue lets the host answer as usual, and the library then finds the
    // recorder as the procedure to call next.
    host->setServiceHook([&](Host &h, const ServiceCall &call, HostRequest &) {
        if (call.code == LCK_SVC_WIN_NATIVE && ++natives == 2)
            SetWindowLong(h.lastWindow().nativeHandle, GWL_WNDPROC, reinterpret_cast<std::intptr_t>(recorder));
        return HookResult::Continue;
    });
    Say("PLSAYANSI", "");
    host->setServiceHook({});
    const Hwnd hwnd = Window().nativeHandle;
    // The library has put its own procedure in front of the recorder, so the recorder hears a
    // message only when that procedure passes it on.
    EXPECT_EQ(GetWindowLong(hwnd, GWL_WNDPROC),
              reinterpret_cast<std::intptr_t>(host->library().symbol("PLXH00001")));
    ASSERT_TRUE(PostMessage(hwnd, WM_USER + 9, 7, 5));
    Message message{};
    while (PeekMessage(&message, hwnd, 0, 0, PM_REMOVE)) EXPECT_EQ(DispatchMessage(&message), 1005);
    // The first message dates from the window's creation, when it received the focus. The second
    // is the one posted above.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].message, WM_SETFOCUS);  // the focus messages are passed on too
    EXPECT_EQ(heard[1].message, WM_USER + 9);
    EXPECT_EQ(heard[1].wParam, 7);
    EXPECT_EQ(heard[1].lParam, 5);
}

TEST_F(TermWindowTest, TheWindowProcedureAnswersForWindowsThatAreNotTerminals) {
    auto procedure = reinterpret_cast<WNDPROC>(host->library().symbol("PLXH00001"));
    ASSERT_NE(procedure, nullptr);
    Say("PLSAYANSI", "");  // a terminal window exists, port 0's
    Hwnd other = platform::CreateNativeWindow();
    // A handle that matches no terminal must not be taken for port 0. The procedure answers 0 and
    // no caret appears in the other window.
    for (Hwnd hwnd : {other, Hwnd{0}}) {
        EXPECT_EQ(procedure(hwnd, WM_SETFOCUS, 0, 0), 0);
        EXPECT_EQ(platform::WindowCaret(hwnd), std::nullopt);
    }
    platform::DestroyNativeWindow(other);
    // The handle is read before the unload, while the terminal window can still be looked up.
    const Hwnd terminal = Window().nativeHandle;
    host->unload();
    // After unload there is no port table to look in.
    EXPECT_EQ(procedure(terminal, WM_SETFOCUS, 0, 0), 0);
}

TEST_F(TermWindowTest, WithoutNativeWindowsTheDefaultCellServesAndNothingBreaks) {
    // Native windows are a host option fixed when the host is built, so the fixture's host is
    // unloaded and replaced by one created without them.
    host->unload();
    HostOptions options = TestHostOptions();
    options.nativeWindows = false;
    host = std::make_unique<Host>(options);
    ASSERT_FALSE(host->load().failed());
    Say("PLSAYVT100", "ab\x1b[3;4Hc\x1b[2K");
    // With nothing to measure, the cell is 16 by 8 pixels: 25 * 16 = 400 high and 80 * 8 = 640
    // wide.
    EXPECT_EQ(Window().screenRect(), (hostkit::PixelRect{0, 0, 400, 640}));
    EXPECT_EQ(Row(0), "ab");
    // The 'c' is written at (2, 3) and moves the cursor to (2, 4). Erasing the line afterwards
    // does not move it.
    EXPECT_EQ(Cursor(), (CellPosition{2, 4}));
    EXPECT_EQ(Window().caret(), std::nullopt);
    EXPECT_EQ(Int("PLWINCTRL", {Arg::integer(kPort), Arg::integer(-1)}), 0);
    EXPECT_FALSE(HasWindow());
}

// PLWINCTRL answers 0 whether or not it knows the code, so the sub-codes in the service log are
// what tells the cases apart.
TEST_F(TermWindowTest, WinCtrlPassesSubCodesForItsCodesOnly) {
    const struct {
        int code;
        std::vector<int> subCodes;
    } cases[] = {
        {-2, {3, 4}}, {-3, {5}}, {-4, {2}}, {0, {}}, {1, {}}, {-5, {}},
    };
    Say("PLSAYANSI", "");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        host->clearServiceLog();
        EXPECT_EQ(Int("PLWINCTRL", {Arg::integer(kPort), Arg::integer(c.code)}), 0);
        EXPECT_EQ(SubCodes(host->services(LCK_SVC_WIN_ACTION)), c.subCodes);
    }
    const std::uint32_t first = Window().id();
    host->clearServiceLog();
    EXPECT_EQ(Int("PLWINCTRL", {Arg::integer(kPort), Arg::integer(-1)}), 0);
    EXPECT_EQ(SubCodes(host->services(LCK_SVC_WIN_ACTION)), std::vector<int>{1});
    EXPECT_TRUE(host->window(first).released);
    // The window is gone for the library too: nothing to act on, and the
    // next display makes a new one.
    host->clearServiceLog();
    // The first port has just lost its window, and the other two numbers have none either. All
    // three answer 0 without an action reaching the host.
    for (int port : {kPort, 2, 300}) EXPECT_EQ(Int("PLWINCTRL", {Arg::integer(port), Arg::integer(-2)}), 0);
    EXPECT_TRUE(host->services(LCK_SVC_WIN_ACTION).empty());
    Say("PLSAYANSI", "x");
    EXPECT_NE(Window().id(), first);
    EXPECT_EQ(Row(0), "x");
}

TEST_F(TermWindowTest, AnExistingWindowIsBroughtForwardAndTheCursorPutBack) {
    Say("PLSAYANSI", "abc");
    host->clearServiceLog();
    Run("PLTTYTERM", {Key(45)});
    // An existing window gets 4 before 3, the reverse of the order at creation, and no window is
    // opened.
    EXPECT_EQ(SubCodes(host->services(LCK_SVC_WIN_ACTION)), (std::vector<int>{4, 3}));
    EXPECT_TRUE(host->services(LCK_SVC_WIN_OPEN).empty());
    // A display function sets the output position to the cursor first.
    host->clearServiceLog();
    Say("PLSAYANSI", "");
    std::vector<ServiceCall> positions = host->services(LCK_SVC_WIN_SET_POS);
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0].ext, (std::vector<std::int64_t>{24, 0}));
    EXPECT_EQ(std::vector<std::int64_t>({positions[0].c, positions[0].d}), (std::vector<std::int64_t>{2, 0}));
}

// The second port's native window is destroyed behind the library's back. Unloading must notice
// that and send the release, sub-code 1, for the remaining window alone.
TEST_F(TermWindowTest, UnloadReleasesTheWindowsThatStillExist) {
    Say("PLSAYANSI", "", kPort);
    const std::uint32_t kept = Window().id();
    Say("PLSAYANSI", "", 2);
    const std::uint32_t gone = Window().id();
    platform::DestroyNativeWindow(host->window(gone).nativeHandle);
    host->clearServiceLog();
    host->unload();
    std::vector<ServiceCall> actions = host->services(LCK_SVC_WIN_ACTION);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].window, kept);
    EXPECT_EQ(lck_s16(actions[0].a), 1);
}

}  // namespace
}  // namespace pelion::testing
