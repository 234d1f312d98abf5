/*
 * Checks what the window calls answer for windows made and destroyed by the tests: whether a
 * handle is live, which font cell its text metrics report, and when its device contexts end. A
 * context is taken with GetDC, read with GetTextMetrics and given back with ReleaseDC, and it
 * fails once either it or its window is gone. The last tests cover message boxes and beeps, first
 * with the default output and then with handlers that take them over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelion/platform/window.h"

namespace {

using pelion::platform::CreateNativeWindow;
using pelion::platform::DestroyNativeWindow;
using pelion::platform::SetWindowFontCell;

// Height comes first, as in the arguments of CreateNativeWindow and SetWindowFontCell.
struct Cell {
    int height;
    int width;
};

// The cell GetTextMetrics reports for the window, or {-1, -1} when it fails.
Cell MetricsCell(Hwnd hwnd) {
    Hdc hdc = GetDC(hwnd);
    TextMetrics metrics{};
    bool ok = GetTextMetrics(hdc, &metrics);
    // Released before the result is looked at, so that the failing path leaves no context behind.
    ReleaseDC(hwnd, hdc);
    if (!ok) return {-1, -1};
    // The font is a fixed cell: average and widest character are equally wide, and ascent and
    // descent fill the height.
    EXPECT_EQ(metrics.tmAveCharWidth, metrics.tmMaxCharWidth);
    EXPECT_EQ(metrics.tmAscent + metrics.tmDescent, metrics.tmHeight);
    return {metrics.tmHeight, metrics.tmAveCharWidth};
}

TEST(Windows, RecordsLiveUntilDestroyedAndHandlesAreNotReused) {
    EXPECT_FALSE(IsWindow(0));
    Hwnd a = CreateNativeWindow();
    Hwnd b = CreateNativeWindow();
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_TRUE(IsWindow(a));
    DestroyNativeWindow(a);
    EXPECT_FALSE(IsWindow(a));
    EXPECT_TRUE(IsWindow(b));
    // Made after a is gone, when its handle could be given out again. A new value keeps an old
    // copy of a from reaching the new window.
    Hwnd c = CreateNativeWindow();
    EXPECT_NE(c, a);
    DestroyNativeWindow(b);
    DestroyNativeWindow(c);
    DestroyNativeWindow(c);  // twice: nothing happens
}

// A cell is taken or rejected as a pair. At creation {0, 9} falls back to 16 by 8, the valid 9
// included, and a later {-3, 10} leaves the 24 by 12 in place.
TEST(Windows, TextMetricsFollowTheFontCell) {
    struct Case {
        const char *what;
        Cell created;
        Cell set;  // {0, 0}: not set
        Cell expected;
    };
    const Case cases[] = {
        {"default cell", {16, 8}, {0, 0}, {16, 8}},
        {"cell at creation", {24, 12}, {0, 0}, {24, 12}},
        {"cell set later", {16, 8}, {20, 10}, {20, 10}},
        {"invalid cell at creation", {0, 9}, {0, 0}, {16, 8}},
        {"invalid cell set later", {24, 12}, {-3, 10}, {24, 12}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Hwnd hwnd = CreateNativeWindow(c.created.height, c.created.width);
        if (c.set.height != 0 || c.set.width != 0) SetWindowFontCell(hwnd, c.set.height, c.set.width);
        Cell got = MetricsCell(hwnd);
        EXPECT_EQ(got.height, c.expected.height);
        EXPECT_EQ(got.width, c.expected.width);
        DestroyNativeWindow(hwnd);
    }
}

TEST(Windows, ScreenContextHasTheDefaultCell) {
    Cell screen = MetricsCell(0);
    EXPECT_EQ(screen.height, pelion::platform::kDefaultCellHeight);
    EXPECT_EQ(screen.width, pelion::platform::kDefaultCellWidth);
}

TEST(Windows, ContextsEndWithReleaseOrWithTheirWindow) {
    EXPECT_EQ(GetDC(0x7FFFFFF0), 0u);  // no such window
    Hwnd hwnd = CreateNativeWindow(16, 8);
    Hwnd other = CreateNativeWindow();
    TextMetrics metrics{};

    Hdc released = GetDC(hwnd);
    // The refused release leaves the context alive, which is why the next one, with the right
    // window, still succeeds.
    EXPECT_EQ(ReleaseDC(other, released), 0);  // not that window's context
    EXPECT_EQ(ReleaseDC(hwnd, released), 1);
    EXPECT_EQ(ReleaseDC(hwnd, released), 0);
    EXPECT_FALSE(GetTextMetrics(released, &metrics));

    // This context is never released by hand: destroying the window ends it, and a release
    // afterwards reports 0.
    Hdc orphaned = GetDC(hwnd);
    DestroyNativeWindow(hwnd);
    EXPECT_FALSE(GetTextMetrics(orphaned, &metrics));
    EXPECT_EQ(ReleaseDC(hwnd, orphaned), 0);
    DestroyNativeWindow(other);
}

class Alerts : public ::testing::Test {
protected:
    // Empty handlers bring back the default behaviour. Those set by a test refer to its locals,
    // which are gone by now, so they must not stay.
    void TearDown() override {
        pelion::platform::SetMessageBoxHandler({});
        pelion::platform::SetBeepHandler({});
    }
};

TEST_F(Alerts, MessageBoxWritesToStandardErrorByDefault) {
    ::testing::internal::CaptureStderr();
    int answer = MessageBox(0, "Cannot find instance", "PELION", MB_OK | MB_SYSTEMMODAL);
    std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDOK);
    // Caption and text are all that is written, and the style leaves no trace in the line.
    EXPECT_EQ(written, "PELION: Cannot find instance\n");
}

TEST_F(Alerts, MessageBoxAndBeepCanBeTakenOver) {
    Hwnd owner = CreateNativeWindow();
    std::string text, caption;
    unsigned style = 0;
    Hwnd seenOwner = 0;
    pelion::platform::SetMessageBoxHandler(
        [&](Hwnd o, const std::string &t, const std::string &c, unsigned s) {
            seenOwner = o;
            text = t;
            caption = c;
            style = s;
            return 7;
        });
    ::testing::internal::CaptureStderr();
    // The 7 is the handler's own result, handed back unchanged to the caller.
    EXPECT_EQ(MessageBox(owner, "text", "caption", MB_ICONHAND), 7);
    std::vector<unsigned> beeps;
    pelion::platform::SetBeepHandler([&](unsigned type) { beeps.push_back(type); });
    EXPECT_TRUE(MessageBeep(0x30));
    // The capture spans both calls, so it shows that neither the box nor the beep wrote anything
    // once taken over.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(seenOwner, owner);
    EXPECT_EQ(text, "text");
    EXPECT_EQ(caption, "caption");
    EXPECT_EQ(style, MB_ICONHAND);
    // With braces this is one element of value 0x30, not 0x30 elements.
    EXPECT_EQ(beeps, std::vector<unsigned>{0x30});
    DestroyNativeWindow(owner);
}

}  // namespace
