/*
 * Tests the message queue: posting, peeking with filters, dispatching to a window procedure, and
 * wake-ups from another thread. Most tests post to the fixture's two windows and then drain the
 * queue into a vector that keeps the order of arrival. The queue outlives a single test, so the
 * fixture empties it before and after each one. The last test stands apart and checks the idle
 * wait on the virtual clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "idle.h"
#include "pelion/platform/clock.h"
#include "pelion/platform/messages.h"
#include "pelion/platform/window.h"
#include "window_records.h"

namespace {

using pelion::platform::CreateNativeWindow;
using pelion::platform::DestroyNativeWindow;

// Takes every pending message, in order.
std::vector<Message> Drain(Hwnd hwnd = 0, std::uint32_t first = 0, std::uint32_t last = 0) {
    std::vector<Message> taken;
    Message message{};
    while (PeekMessage(&message, hwnd, first, last, PM_REMOVE)) taken.push_back(message);
    return taken;
}

// Reduces messages to their numbers, so that the filter cases can state their expectation as a
// plain list.
std::vector<std::uint32_t> Numbers(const std::vector<Message> &messages) {
    std::vector<std::uint32_t> numbers;
    for (const Message &message : messages) numbers.push_back(message.message);
    return numbers;
}

class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        // Removes what earlier code left in the queue, as the tests count and compare everything
        // they take out.
        Drain();
        first = CreateNativeWindow();
        second = CreateNativeWindow();
    }
    void TearDown() override {
        Drain();
        DestroyNativeWindow(first);
        DestroyNativeWindow(second);
    }
    Hwnd first = 0;
    Hwnd second = 0;
};

TEST_F(Messages, PostedMessagesComeOutInOrderWithTheirFields) {
    // The values show the widths: wParam holds 16 bits, while lParam is signed and wider, so -5
    // keeps its sign and 70000, which does not fit in 16 bits, arrives whole.
    ASSERT_TRUE(PostMessage(first, WM_USER + 1, 0x1234, -5));
    // Window 0 is allowed: the message belongs to no window and still takes its place in the
    // order.
    ASSERT_TRUE(PostMessage(0, WM_USER + 2, 7, 70000));
    ASSERT_TRUE(PostMessage(second, WM_CHAR, 'a', 0));
    std::vector<Message> taken = Drain();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].hwnd, first);
    EXPECT_EQ(taken[0].message, WM_USER + 1);
    EXPECT_EQ(taken[0].wParam, 0x1234);
    EXPECT_EQ(taken[0].lParam, -5);
    EXPECT_EQ(taken[1].hwnd, 0u);
    EXPECT_EQ(taken[1].lParam, 70000);
    EXPECT_EQ(taken[2].hwnd, second);
    EXPECT_TRUE(Drain().empty());
}

TEST_F(Messages, FiltersByWindowAndRange) {
    struct Case {
        const char *what;
        int window;  // 0 any window, 1 first, 2 second
        std::uint32_t first, last;
        std::vector<std::uint32_t> expected;
    };
    // A range of 0 to 0 means no limit; otherwise both ends are included, as the row from WM_USER
    // + 9 down to a single number shows. Asking for one window leaves out the message posted to
    // window 0.
    const std::vector<Case> cases = {
        {"everything", 0, 0, 0, {WM_USER + 1, WM_CHAR, WM_USER + 2, WM_USER + 9}},
        {"one window", 2, 0, 0, {WM_CHAR, WM_USER + 9}},
        {"a range", 0, WM_USER, WM_USER + 5, {WM_USER + 1, WM_USER + 2}},
        {"window and range", 2, WM_USER, WM_USER + 9, {WM_USER + 9}},
        {"a single number", 0, WM_CHAR, WM_CHAR, {WM_CHAR}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PostMessage(first, WM_USER + 1, 0, 0);
        PostMessage(second, WM_CHAR, 0, 0);
        PostMessage(0, WM_USER + 2, 0, 0);
        PostMessage(second, WM_USER + 9, 0, 0);
        const Hwnd windows[] = {0, first, second};
        Hwnd hwnd = windows[c.window];
        EXPECT_EQ(Numbers(Drain(hwnd, c.first, c.last)), c.expected);
        // Takes out what the filter left behind, or it would turn up in the next case.
        Drain();
    }
}

TEST_F(Messages, NoRemoveLeavesTheMessageQueued) {
    PostMessage(first, WM_USER, 1, 0);
    Message message{};
    // Two peeks without removal succeed on the one message, and the drain afterwards still finds
    // it exactly once.
    EXPECT_TRUE(PeekMessage(&message, 0, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(PeekMessage(&message, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(Drain().size(), 1u);
}

// A destroyed window and a number that names no window are both refused at posting, and nothing
// enters the queue.
TEST_F(Messages, PostingToNoWindowFails) {
    Hwnd gone = CreateNativeWindow();
    DestroyNativeWindow(gone);
    EXPECT_FALSE(PostMessage(gone, WM_USER, 0, 0));
    EXPECT_FALSE(PostMessage(0x7FFFFFFF, WM_USER, 0, 0));
    EXPECT_TRUE(Drain().empty());
}

struct Call {
    std::uintptr_t hwnd;
    std::uint32_t message;
    std::uint16_t wParam;
    std::int32_t lParam;
};
// Global because a window procedure is a plain function with no place for a test's own data; a
// test that uses it clears it first.
std::vector<Call> calls;

std::intptr_t Recorder(std::uintptr_t hwnd, std::uint32_t message, std::uint16_t wParam, std::int32_t lParam) {
    calls.push_back({hwnd, message, wParam, lParam});
    // A value unlike 0, so that the test can see the procedure's result come back through
    // DispatchMessage.
    return 42;
}

TEST_F(Messages, DispatchCallsTheWindowProcedure) {
    calls.clear();
    pelion::platform::SetWindowProcedure(first, Recorder);
    PostMessage(first, WM_SETFOCUS, 3, 99);
    PostMessage(second, WM_KILLFOCUS, 4, 98);
    std::vector<Message> taken = Drain();
    ASSERT_EQ(taken.size(), 2u);
    // Neither message is a key, so translating them must have no effect; the single recorded call
    // below also shows that it does not run the procedure.
    for (const Message &message : taken) TranslateMessage(&message);
    EXPECT_EQ(DispatchMessage(&taken[0]), 42);
    EXPECT_EQ(DispatchMessage(&taken[1]), 0);  // no procedure
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].hwnd, first);
    EXPECT_EQ(calls[0].message, WM_SETFOCUS);
    EXPECT_EQ(calls[0].wParam, 3);
    EXPECT_EQ(calls[0].lParam, 99);
}

TEST_F(Messages, MessagePostedByAnotherThreadIsSeenByAPeekingLoop) {
    // The pause lets the loop below start on an empty queue, so the message has to arrive while it
    // is already peeking.
    std::thread poster([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostMessage(first, WM_USER + 3, 0, 0);
    });
    Message message{};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline)
        seen = PeekMessage(&message, 0, 0, 0, PM_REMOVE);
    // Joined before the assertion, because a failed ASSERT returns at once and destroying a thread
    // that is still joinable ends the program.
    poster.join();
    ASSERT_TRUE(seen);
    EXPECT_EQ(message.message, WM_USER + 3);
}

// In test mode an idle wait with in-process I/O still busy waits for it (up
// to a long safety limit, after which it lets 1 ms pass).  Activity noted
// by another thread must end that wait with no time passing.
TEST(IdleWait, ActivityFromAnotherThreadEndsTheWait) {
    pelion::platform::SetTestClock(true, 0);
    pelion::platform::IdleWait();  // consumes earlier activity
    std::uint32_t start = GetTickCount();
    // Marks in-process I/O as busy, which is what makes the wait block. The count is shared by the
    // process, so the -1 after the wait has to balance it.
    pelion::platform::CountBusyIo(+1);
    std::thread noter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pelion::platform::NoteActivity();
    });
    pelion::platform::IdleWait();
    noter.join();
    pelion::platform::CountBusyIo(-1);
    // The 20 ms of the other thread are real time. The virtual clock must not have moved; even the
    // 1 ms of the safety limit would show here.
    EXPECT_EQ(GetTickCount(), start);
    pelion::platform::SetTestClock(false);
}

}  // namespace
