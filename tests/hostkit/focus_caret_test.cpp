// How the Host tells native windows of focus moves, and reads their carets.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "pelion/hostkit/host.h"
#include "pelion/platform/messages.h"
#include "pelion/platform/window.h"
#include "service_request.h"

namespace pelion::hostkit {
namespace {

using testing::high;
using testing::low;
using testing::serviceRequest;

// One focus message as Listener received it. Equality covers both the window and the message, so a
// test can compare a whole sequence at once, order included.
struct Heard {
    Hwnd hwnd;
    std::uint32_t message;
    friend bool operator==(const Heard &, const Heard &) = default;
};
// A window procedure is a plain function with nowhere to keep a fixture, so it records into this
// shared list. Tests must clear it before they start listening.
std::vector<Heard> heard;

// Drops every message but the two focus ones, so an expected list need not name what else a window
// is sent.
std::intptr_t Listener(Hwnd hwnd, std::uint32_t message, std::uint16_t, std::int32_t)
{
    if (message == WM_SETFOCUS || message == WM_KILLFOCUS)
        heard.push_back({hwnd, message});
    return 0;
}

HostOptions testOptions(bool nativeWindows = true)
{
    HostOptions options;
    options.libraryPath = PELION_LIBRARY_FILE;
    options.nativeWindows = nativeWindows;
    return options;
}

class HostFocus : public ::testing::Test {
protected:
    void SetUp() override
    {
        heard.clear();
        // The focus outlives a single Host, so it is put back to none before each test.
        pelion::platform::MoveFocus(0);
    }

    // A window of 4 by 10 cells whose native window reports focus moves.
    std::uint32_t open()
    {
        // 64 by 80 pixels at 16 per row and 8 per column make the 4 by 10 cells.
        HostRequest r = serviceRequest(LCK_SVC_WIN_OPEN, 0, 0, 64, 80, {1026, -1, 0, 0, 0, 0, 0});
        host.serve(r);
        const std::uint32_t id = lck_join32(r.wordD, r.wordA);
        // Installed only after the window is open, so a message sent while opening would not be
        // heard.
        SetWindowLong(native(id), GWL_WNDPROC, reinterpret_cast<std::intptr_t>(&Listener));
        return id;
    }
    void act(std::uint32_t id, int subCode)
    {
        HostRequest r = serviceRequest(LCK_SVC_WIN_ACTION, subCode, high(id), low(id));
        host.serve(r);
    }
    Hwnd native(std::uint32_t id) const { return host.window(id).nativeHandle; }

    Host host{testOptions()};
};

TEST_F(HostFocus, TheActiveWindowHasTheFocusUntilHiddenOrReleased)
{
    const std::uint32_t a = open();
    const std::uint32_t b = open();
    // Taken now because the expected list still needs the handles after a is released.
    const Hwnd na = native(a);
    const Hwnd nb = native(b);
    EXPECT_EQ(host.focusedWindow(), 0u);  // opening does not activate
    // The action codes used here are 1 release, 2 hide, 3 show and 4 activate.
    act(a, 3);
    EXPECT_TRUE(heard.empty());  // showing does not either
    act(a, 4);
    EXPECT_EQ(host.focusedWindow(), a);
    host.focus(b);
    EXPECT_EQ(host.focusedWindow(), b);
    act(b, 2);
    EXPECT_EQ(host.focusedWindow(), 0u);
    host.focus(a);
    act(a, 1);
    EXPECT_EQ(host.focusedWindow(), 0u);
    // The released window is told while it still exists.
    const std::vector<Heard> expected = {
        {na, WM_SETFOCUS}, {na, WM_KILLFOCUS}, {nb, WM_SETFOCUS},
        {nb, WM_KILLFOCUS}, {na, WM_SETFOCUS}, {na, WM_KILLFOCUS},
    };
    EXPECT_EQ(heard, expected);
}

TEST_F(HostFocus, FocusToTheHostsOwnInputTellsTheWindowThatHadIt)
{
    const std::uint32_t a = open();
    host.focus(a);
    host.focus(0);
    EXPECT_EQ(heard, (std::vector<Heard>{{native(a), WM_SETFOCUS}, {native(a), WM_KILLFOCUS}}));
    EXPECT_EQ(GetFocus(), 0u);
}

TEST_F(HostFocus, TheCaretIsReadAsACell)
{
    const std::uint32_t a = open();
    EXPECT_EQ(host.window(a).caret(), std::nullopt);
    ASSERT_TRUE(CreateCaret(native(a), 2, 16));
    // Pixels go in as x then y, but the cell reads row first: x 24 / 8 is column 3, y 32 / 16 is
    // row 2.
    SetCaretPos(native(a), 3 * 8, 2 * 16);
    EXPECT_EQ(host.window(a).caret(), (CaretCell{2, 3, 2, 16, false}));
    ShowCaret(native(a));
    // x 79 / 8 rounds down to column 9 and y 63 / 16 to row 3.
    SetCaretPos(native(a), 9 * 8 + 7, 3 * 16 + 15);  // any pixel of a cell names it
    EXPECT_EQ(host.window(a).caret(), (CaretCell{3, 9, 2, 16, true}));
    act(a, 1);
    EXPECT_EQ(host.window(a).caret(), std::nullopt);
}

TEST(HostFocusWithoutNativeWindows, ActivatingTakesTheFocusFromNativeWindows)
{
    heard.clear();
    // This window is made without the Host, so the test itself must destroy it at the end.
    const Hwnd other = pelion::platform::CreateNativeWindow();
    SetWindowLong(other, GWL_WNDPROC, reinterpret_cast<std::intptr_t>(&Listener));
    SetFocus(other);
    Host host(testOptions(false));
    HostRequest r = serviceRequest(LCK_SVC_WIN_OPEN, 0, 0, 64, 80, {1026, -1, 0, 0, 0, 0, 0});
    host.serve(r);
    const std::uint32_t id = lck_join32(r.wordD, r.wordA);
    HostRequest front = serviceRequest(LCK_SVC_WIN_ACTION, 4, high(id), low(id));
    host.serve(front);
    EXPECT_EQ(GetFocus(), 0u);
    EXPECT_EQ(host.window(id).caret(), std::nullopt);
    EXPECT_EQ(heard, (std::vector<Heard>{{other, WM_SETFOCUS}, {other, WM_KILLFOCUS}}));
    pelion::platform::DestroyNativeWindow(other);
}

} // namespace
} // namespace pelion::hostkit
