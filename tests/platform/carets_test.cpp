// Carets: one per window, hidden by count, read by hosts.
#include <gtest/gtest.h>

#include <optional>

#include "pelion/platform/window.h"

namespace {

using pelion::platform::Caret;
using pelion::platform::CreateNativeWindow;
using pelion::platform::DestroyNativeWindow;
using pelion::platform::WindowCaret;

// Two windows let a test see that a caret in one does not show up in the other.
class Carets : public ::testing::Test {
protected:
    void SetUp() override {
        a = CreateNativeWindow();
        b = CreateNativeWindow();
    }
    void TearDown() override {
        DestroyNativeWindow(a);
        DestroyNativeWindow(b);
    }
    Hwnd a = 0;
    Hwnd b = 0;
};

TEST_F(Carets, ANewCaretIsHiddenAtTheCornerWithItsShape) {
    EXPECT_EQ(WindowCaret(a), std::nullopt);
    ASSERT_TRUE(CreateCaret(a, 2, 16));
    EXPECT_EQ(WindowCaret(a), (Caret{0, 0, 2, 16, false}));
    EXPECT_TRUE(SetCaretPos(a, 24, 48));
    EXPECT_TRUE(ShowCaret(a));
    EXPECT_EQ(WindowCaret(a), (Caret{24, 48, 2, 16, true}));
    EXPECT_EQ(WindowCaret(b), std::nullopt);  // each window its own
}

TEST_F(Carets, HidingCountsAndShowingAShownCaretChangesNothing) {
    ASSERT_TRUE(CreateCaret(a, 2, 16));
    struct Step {
        bool (*call)(Hwnd);
        bool shownAfter;
    };
    // Taking the hide count as 1 after creation, the steps lead to 0, 0, 1, 2, 1, 0, 1, 0, and the
    // caret is shown only at 0. The second show stays at 0, so a single hide is enough to hide it.
    const Step steps[] = {
        {ShowCaret, true},  {ShowCaret, true},  // a second show is not saved up
        {HideCaret, false}, {HideCaret, false}, {ShowCaret, false},
        {ShowCaret, true},  {HideCaret, false}, {ShowCaret, true},
    };
    int n = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(n++);
        EXPECT_TRUE(step.call(a));
        // Stops the test before the next line would dereference an empty optional.
        ASSERT_TRUE(WindowCaret(a));
        EXPECT_EQ(WindowCaret(a)->shown, step.shownAfter);
    }
}

TEST_F(Carets, CreatingAgainReplacesAndDestroyingRemoves) {
    ASSERT_TRUE(CreateCaret(a, 2, 16));
    // Moving and showing the first caret makes the reset visible: the new one is back at 0, 0 and
    // hidden.
    SetCaretPos(a, 8, 8);
    ShowCaret(a);
    ASSERT_TRUE(CreateCaret(a, 8, 12));
    EXPECT_EQ(WindowCaret(a), (Caret{0, 0, 8, 12, false}));
    EXPECT_TRUE(DestroyCaret(a));
    EXPECT_EQ(WindowCaret(a), std::nullopt);
    // With the caret gone, each call reports failure and none brings it back.
    EXPECT_FALSE(DestroyCaret(a));
    EXPECT_FALSE(ShowCaret(a));
    EXPECT_FALSE(HideCaret(a));
    EXPECT_FALSE(SetCaretPos(a, 1, 1));
    EXPECT_EQ(WindowCaret(a), std::nullopt);
}

TEST_F(Carets, HandleZeroAndDestroyedWindowsHaveNoCaret) {
    Hwnd gone = CreateNativeWindow();
    // The window has a caret when it is destroyed, so the empty result below shows that the caret
    // went with it.
    ASSERT_TRUE(CreateCaret(gone, 2, 16));
    DestroyNativeWindow(gone);
    for (Hwnd hwnd : {Hwnd{0}, gone}) {
        SCOPED_TRACE(hwnd);
        EXPECT_FALSE(CreateCaret(hwnd, 2, 16));
        EXPECT_FALSE(SetCaretPos(hwnd, 1, 1));
        EXPECT_FALSE(ShowCaret(hwnd));
        EXPECT_FALSE(HideCaret(hwnd));
        EXPECT_FALSE(DestroyCaret(hwnd));
        EXPECT_EQ(WindowCaret(hwnd), std::nullopt);
    }
}

}  // namespace
