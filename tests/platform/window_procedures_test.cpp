// Window procedures, subclassing and the focus messages they are sent.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "pelion/platform/messages.h"
#include "pelion/platform/tasks.h"
#include "pelion/platform/window.h"

namespace {

using pelion::platform::CreateNativeWindow;
using pelion::platform::DestroyNativeWindow;
using pelion::platform::MoveFocus;

// One message as a procedure noted it: procedure is 1 for Inner and 2 for Outer. Equality lets a
// test compare a whole sequence at once.
struct Heard {
    int procedure;
    Hwnd hwnd;
    std::uint32_t message;
    friend bool operator==(const Heard &, const Heard &) = default;
};

std::vector<Heard> heard;
// What the outer procedure does after it has noted a message.
std::function<void(Hwnd, std::uint32_t)> onMessage;
// One pointer serves all subclassed windows, which works because Subclass puts the same Inner
// under each of them.
WNDPROC innerOfOuter = nullptr;

// Adds one to lParam, and Outer multiplies by ten, so the result shows both which procedures ran
// and in what order.
std::intptr_t Inner(Hwnd hwnd, std::uint32_t message, std::uint16_t, std::int32_t lParam) {
    heard.push_back({1, hwnd, message});
    return lParam + 1;
}

// A subclassing procedure: notes the message, then passes it on.
std::intptr_t Outer(Hwnd hwnd, std::uint32_t message, std::uint16_t wParam, std::int32_t lParam) {
    // Noted before the hook runs, so messages that the hook causes come later in the list.
    heard.push_back({2, hwnd, message});
    if (onMessage) onMessage(hwnd, message);
    return CallWindowProc(innerOfOuter, hwnd, message, wParam, lParam) * 10;
}

class WindowProcedures : public ::testing::Test {
protected:
    void SetUp() override {
        heard.clear();
        onMessage = nullptr;
        // Starts with no focus, so that the first SetFocus of a test reports 0 as the previous
        // holder.
        MoveFocus(0);
        a = CreateNativeWindow();
        b = CreateNativeWindow();
    }
    void TearDown() override {
        onMessage = nullptr;
        DestroyNativeWindow(a);
        DestroyNativeWindow(b);
        // Done here so that the task is also put back when a test stops early.
        pelion::platform::SetCurrentTask(0);
    }
    // Makes Inner the window's procedure and Outer its subclass.
    void Subclass(Hwnd hwnd) {
        SetWindowLong(hwnd, GWL_WNDPROC, reinterpret_cast<std::intptr_t>(&Inner));
        // The chained procedure must be read before Outer is installed. Read afterwards it would
        // be Outer itself, which would then call itself without end.
        innerOfOuter = reinterpret_cast<WNDPROC>(GetWindowLong(hwnd, GWL_WNDPROC));
        WNDPROC instance = MakeProcInstance(&Outer, GetWindowWord(hwnd, GWW_HINSTANCE));
        SetWindowLong(hwnd, GWL_WNDPROC, reinterpret_cast<std::intptr_t>(instance));
    }
    Hwnd a = 0;
    Hwnd b = 0;
};

TEST_F(WindowProcedures, ANewWindowAnswersWithTheDefaultProcedure) {
    EXPECT_EQ(GetWindowLong(a, GWL_WNDPROC), reinterpret_cast<std::intptr_t>(&DefWindowProc));
    Message message{a, WM_USER, 1, 2};
    EXPECT_EQ(DispatchMessage(&message), 0);
}

TEST_F(WindowProcedures, SubclassingChainsTheProceduresAndKeepsTheInstance) {
    // Task 7 is current only while the window is created. The window keeps it as its instance
    // after the current task has gone back to the default.
    pelion::platform::SetCurrentTask(7);
    Hwnd owned = CreateNativeWindow();
    pelion::platform::SetCurrentTask(0);
    EXPECT_EQ(GetWindowWord(owned, GWW_HINSTANCE), 7);
    EXPECT_EQ(GetWindowWord(a, GWW_HINSTANCE), GetCurrentTask());

    std::intptr_t before = SetWindowLong(owned, GWL_WNDPROC, reinterpret_cast<std::intptr_t>(&Inner));
    EXPECT_EQ(before, reinterpret_cast<std::intptr_t>(&DefWindowProc));
    Subclass(owned);
    EXPECT_EQ(GetWindowLong(owned, GWL_WNDPROC), reinterpret_cast<std::intptr_t>(&Outer));

    // Inner makes 42 of the 41, and Outer makes 420 of that. Calling Inner alone would give 42.
    Message message{owned, WM_USER + 5, 0, 41};
    EXPECT_EQ(DispatchMessage(&message), 420);
    EXPECT_EQ(heard, (std::vector<Heard>{{2, owned, WM_USER + 5}, {1, owned, WM_USER + 5}}));
    // Other indexes hold nothing and change nothing.
    EXPECT_EQ(GetWindowLong(owned, -16), 0);
    EXPECT_EQ(SetWindowLong(owned, -16, 99), 0);
    EXPECT_EQ(GetWindowWord(owned, -8), 0);
    EXPECT_EQ(GetWindowLong(owned, GWL_WNDPROC), reinterpret_cast<std::intptr_t>(&Outer));
    // A null procedure is not called and gives 0.
    EXPECT_EQ(CallWindowProc(nullptr, owned, WM_USER, 0, 0), 0);
    DestroyNativeWindow(owned);
}

TEST_F(WindowProcedures, FocusMovesAreSentLoserFirst) {
    Subclass(a);
    Subclass(b);
    // SetFocus returns the window that had the focus before, 0 for none.
    EXPECT_EQ(SetFocus(a), 0u);
    EXPECT_EQ(GetFocus(), a);
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(SetFocus(b), b);  // already there: nothing sent
    MoveFocus(0);
    EXPECT_EQ(GetFocus(), 0u);
    // Each message is heard twice, by Outer and then by Inner, and a has heard its loss in full
    // before b hears its gain.
    const std::vector<Heard> expected = {
        {2, a, WM_SETFOCUS},  {1, a, WM_SETFOCUS},  {2, a, WM_KILLFOCUS}, {1, a, WM_KILLFOCUS},
        {2, b, WM_SETFOCUS},  {1, b, WM_SETFOCUS},  {2, b, WM_KILLFOCUS}, {1, b, WM_KILLFOCUS},
    };
    EXPECT_EQ(heard, expected);
}

TEST_F(WindowProcedures, AWindowThatTakesTheFocusBackIsNotToldOfTheMoveAway) {
    Subclass(a);
    Subclass(b);
    SetFocus(a);
    heard.clear();
    // While a hears that it loses the focus, it takes it back.
    onMessage = [this](Hwnd hwnd, std::uint32_t message) {
        if (hwnd == a && message == WM_KILLFOCUS) {
            onMessage = nullptr;
            SetFocus(a);
        }
    };
    SetFocus(b);
    EXPECT_EQ(GetFocus(), a);
    std::vector<Heard> outerOnly;
    // Only Outer's notes are kept. The nested SetFocus runs before Outer passes the first message
    // on, so Inner hears the two messages in the opposite order.
    for (const Heard &h : heard)
        if (h.procedure == 2) outerOnly.push_back(h);
    // The outer move to b is given up once a has the focus again: b hears nothing, not even a gain
    // followed by a loss.
    EXPECT_EQ(outerOnly, (std::vector<Heard>{{2, a, WM_KILLFOCUS}, {2, a, WM_SETFOCUS}}));
}

TEST_F(WindowProcedures, ADestroyedWindowLosesTheFocusSilently) {
    Hwnd gone = CreateNativeWindow();
    Subclass(gone);
    SetFocus(gone);
    // Drops the focus message that the window heard on gaining the focus, so that anything left
    // comes from its destruction.
    heard.clear();
    DestroyNativeWindow(gone);
    EXPECT_EQ(GetFocus(), 0u);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(SetFocus(gone), 0u);
    EXPECT_EQ(GetFocus(), 0u);
}

TEST_F(WindowProcedures, HandleZeroAndStaleHandlesDoNothing) {
    Hwnd gone = CreateNativeWindow();
    DestroyNativeWindow(gone);
    SetFocus(a);
    for (Hwnd hwnd : {Hwnd{0}, gone}) {
        SCOPED_TRACE(hwnd);
        EXPECT_EQ(GetWindowLong(hwnd, GWL_WNDPROC), 0);
        EXPECT_EQ(SetWindowLong(hwnd, GWL_WNDPROC, reinterpret_cast<std::intptr_t>(&Inner)), 0);
        EXPECT_EQ(GetWindowLong(hwnd, GWL_WNDPROC), 0);
        EXPECT_EQ(GetWindowWord(hwnd, GWW_HINSTANCE), 0);
        // As a has the focus, 0 here means that the call was refused, not that nobody had the
        // focus before.
        EXPECT_EQ(SetFocus(hwnd), 0u);
        EXPECT_EQ(GetFocus(), a);
        Message message{hwnd, WM_USER, 0, 0};
        EXPECT_EQ(DispatchMessage(&message), 0);
    }
    // The focused window a was never subclassed, so an entry here could only come from Inner
    // having been installed on a dead handle.
    EXPECT_TRUE(heard.empty());
}

}  // namespace
