// The screen operations, cursor moves and character output of the
// terminal, as the display functions drive them: the exact rectangles the
// host is asked to scroll or blank, where the cursor ends, and what the
// window then shows.
#include <string>
#include <vector>

#include "support/term_fixture.h"

namespace pelion::testing {
namespace {

// The window is 25 lines by 80 columns of 16 by 8 pixel cells.
constexpr int H = 16;
constexpr int W = 8;
constexpr int kBottom = 25 * H;
constexpr int kRight = 80 * W;

Scroll Blank(int row, int fromColumn, int toColumnEnd = 80) {
    return {row * H, fromColumn * W, (row + 1) * H, toColumnEnd * W, 0, 0};
}

class TermScreenTest : public TermTest {
protected:
    // A fresh window, the setup bytes, then the bytes whose scrolls count.
    void Fresh(const char *function, const std::string &setup, const std::string &bytes) {
        Int("PLWINCTRL", {Arg::integer(kPort), Arg::integer(-1)});
        Say(function, setup);
        host->clearServiceLog();
        Say(function, bytes);
    }
};

TEST_F(TermScreenTest, OperationsScrollOrBlankExactRectangles) {
    const struct {
        const char *function;
        const char *setup;
        std::string bytes;
        std::vector<Scroll> scrolls;
    } cases[] = {
        // Insert and delete lines: from the cursor line to the bottom, n
        // clipped to the lines left (10 on line 20 shifts by 5).
        {"PLSAYANSI", "\x1b[21;1H", "\x1b[10L", {{20 * H, 0, kBottom, kRight, 5 * H, 0}}},
        {"PLSAYANSI", "\x1b[3;7H", "\x1b[2M", {{2 * H, 0, kBottom, kRight, -2 * H, 0}}},
        {"PLSAYVT100", "\x1b[3;7H", "\x1b[L", {{2 * H, 0, kBottom, kRight, H, 0}}},
        // Insert and delete characters: from the cursor to the line's end.
        {"PLSAYVT100", "\x1b[1;79H", "\x1b[5@", {{0, 78 * W, H, kRight, 0, 2 * W}}},
        {"PLSAYANSI", "\x1b[2;10H", "\x1b[3P", {{H, 9 * W, 2 * H, kRight, 0, -3 * W}}},
        {"PLSAYVT100", "\x1b[2;10H", "\x1b[P", {{H, 9 * W, 2 * H, kRight, 0, -W}}},
        // Erase in line.
        {"PLSAYANSI", "\x1b[4;6H", "\x1b[1K", {Blank(3, 5)}},
        {"PLSAYVT100", "\x1b[4;6H", "\x1b[K", {Blank(3, 5)}},
        {"PLSAYVT100", "\x1b[4;6H", "\x1b[?0K", {Blank(3, 5)}},
        {"PLSAYVT100", "\x1b[4;6H", "\x1b[1K", {Blank(3, 0, 6)}},
        {"PLSAYVT100", "\x1b[4;6H", "\x1b[2K", {Blank(3, 0)}},
        {"PLSAYVT100", "\x1b[4;6H", "\x1b[3K", {}},
        {"PLSAYVT52", "\x1bY#%", "\x1bK", {Blank(3, 5)}},
        // Erase in display.
        {"PLSAYVT100", "\x1b[21;6H", "\x1b[J",
         {Blank(20, 5), Blank(21, 0), Blank(22, 0), Blank(23, 0), Blank(24, 0)}},
        {"PLSAYVT100", "\x1b[4;5H", "\x1b[1J", {Blank(0, 0), Blank(1, 0), Blank(2, 0), Blank(3, 0, 5)}},
        {"PLSAYVT100", "\x1b[1;5H", "\x1b[1J", {Blank(0, 0, 5)}},
        {"PLSAYVT100", "\x1b[4;5H", "\x1b[2J", {}},
        {"PLSAYVT100", "\x1b[4;5H", "\x1b[5J", {}},
        {"PLSAYVT52", "\x1bY4%", "\x1bJ",
         {Blank(20, 5), Blank(21, 0), Blank(22, 0), Blank(23, 0), Blank(24, 0)}},
        // Index, reverse index and the VT52 reverse line feed scroll the
        // whole window at its edges.
        {"PLSAYVT100", "\x1b[25;3H", "\x1b" "D", {{0, 0, kBottom, kRight, -H, 0}}},
        {"PLSAYVT100", "\x1b[24;3H", "\x1b" "D", {}},
        {"PLSAYVT100", "\x1b[1;3H", "\x1bM", {}},  // shown text has no reverse index
        {"PLSAYVT52", "\x1bY %", "\x1bI", {{0, 0, kBottom, kRight, H, 0}}},
        {"PLSAYVT52", "\x1bY%%", "\x1bI", {}},
        // Character output: the wrap at the last line scrolls with the
        // window's rectangle, the line feed with one a pixel narrower.
        {"PLSAYANSI", "\x1b[25;1H", std::string(80, 'x'), {{0, 0, kBottom, kRight, -H, 0}}},
        {"PLSAYANSI", "\x1b[25;1H", "\n", {{0, 0, kBottom, kRight - 1, -H, 0}}},
        {"PLSAYANSI", "\x1b[24;1H", "\n", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + c.bytes);
        Fresh(c.function, c.setup, c.bytes);
        EXPECT_EQ(Scrolls(), c.scrolls);
    }
}

TEST_F(TermScreenTest, EraseAboveTheCursorCountsLinesFromTheWindowTopOrNot) {
    Setting(5, 2);  // the window starts on screen line 2
    const struct {
        const char *bytes;
        std::vector<Scroll> scrolls;
    } cases[] = {
        {"\x1b[1J", {Blank(0, 0), Blank(1, 0), Blank(2, 0), Blank(5, 0, 4)}},
        {"\x1b[?1J", {Blank(0, 0), Blank(1, 0), Blank(2, 0), Blank(3, 0), Blank(4, 0), Blank(5, 0, 4)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes + 1);
        Fresh("PLSAYVT100", "\x1b[6;4H", c.bytes);
        EXPECT_EQ(Scrolls(), c.scrolls);
    }
}

TEST_F(TermScreenTest, CursorMovesAndClamps) {
    const struct {
        const char *function;
        std::string bytes;
        CellPosition cursor;
    } cases[] = {
        // Addressing: 1-based, 0 counts as 1, no clamping.
        {"PLSAYANSI", "\x1b[5;10H", {4, 9}},
        {"PLSAYVT100", "\x1b[5;10f", {4, 9}},
        {"PLSAYANSI", "\x1b[5;10H\x1b[H", {0, 0}},
        {"PLSAYANSI", "\x1b[5;10H\x1b[0;0H", {0, 0}},
        {"PLSAYVT100", "\x1b[;5H", {0, 4}},
        {"PLSAYANSI", "\x1b[7H", {6, 0}},
        {"PLSAYVT100", "\x1b[30;90H", {29, 89}},
        // Relative moves stop at the edges; 0 does not move.
        {"PLSAYANSI", "\x1b[2;1H\x1b[3A", {0, 0}},
        {"PLSAYVT100", "\x1b[3;3H\x1b[0A", {2, 2}},
        {"PLSAYANSI", "\x1b[3;3H\x1b[A", {1, 2}},
        {"PLSAYVT100", "\x1b[99B", {24, 0}},
        {"PLSAYANSI", "\x1b[3;3H\x1b[2B", {4, 2}},
        {"PLSAYANSI", "\x1b[99C", {0, 79}},
        {"PLSAYVT100", "\x1b[1;5H\x1b[9D", {0, 0}},
        {"PLSAYVT100", "\x1b[1;5H\x1b[2D", {0, 2}},
        // The saved cursor.
        {"PLSAYANSI", "\x1b[3;4H\x1b[s\x1b[H\x1b[u", {2, 3}},
        {"PLSAYVT100", "\x1b[3;4H\x1b" "7\x1b[H\x1b" "8", {2, 3}},
        // VT100 escape sequences: next line keeps the column and never
        // scrolls, index and reverse index move a line.
        {"PLSAYVT100", "\x1b[3;5H\x1b" "E", {3, 4}},
        {"PLSAYVT100", "\x1b[25;5H\x1b" "E", {24, 4}},
        {"PLSAYVT100", "\x1b[3;5H\x1b" "D", {3, 4}},
        {"PLSAYVT100", "\x1b[25;5H\x1b" "D", {24, 4}},
        // VT52: addressing from the space, clamped at the bottom right.
        {"PLSAYVT52", "\x1bY%*", {5, 10}},
        {"PLSAYVT52", "\x1bY~~", {24, 79}},
        {"PLSAYVT52", "\x1bY%*\x1bH", {0, 0}},
        {"PLSAYVT52", "\x1b" "A", {0, 0}},
        {"PLSAYVT52", "\x1bY%*\x1b" "A", {4, 10}},
        {"PLSAYVT52", "\x1bY%*\x1b" "B", {6, 10}},
        {"PLSAYVT52", "\x1bY8*\x1b" "B", {24, 10}},
        {"PLSAYVT52", "\x1bY%*\x1b" "C", {5, 11}},
        {"PLSAYVT52", "\x1bY%o\x1b" "C", {5, 79}},
        {"PLSAYVT52", "\x1b" "D", {0, 0}},
        {"PLSAYVT52", "\x1bY%*\x1b" "D", {5, 9}},
        {"PLSAYVT52", "\x1bY%*\x1bI", {4, 10}},
        {"PLSAYVT52", "\x1bY \x1bI", {0, 0}},
        // An ESC inside ESC Y starts a new sequence.
        {"PLSAYVT52", "\x1bY%*\x1bY\x1bH", {0, 0}},
        {"PLSAYVT52", "\x1bY%*\x1bY%\x1bH", {0, 0}},
        // Characters: tabs to multiples of 8 clamped at the last column,
        // carriage return, the wrap after the last column.
        {"PLSAYANSI", "\t", {0, 8}},
        {"PLSAYANSI", "\x1b[1;9H\t", {0, 16}},
        {"PLSAYANSI", "\x1b[1;79H\t", {0, 79}},
        {"PLSAYVT100", "\x1b[1;80H\t", {0, 79}},
        {"PLSAYVT52", "abc\r", {0, 0}},
        {"PLSAYANSI", std::string(80, 'x'), {1, 0}},
        {"PLSAYANSI", "\x1b[25;1H" + std::string(80, 'x'), {24, 0}},
        {"PLSAYANSI", "abc\f", {0, 0}},
        {"PLSAYANSI", "\b", {0, 0}},
        {"PLSAYVT100", "ab\b", {0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + c.bytes);
        Fresh(c.function, "", c.bytes);
        EXPECT_EQ(Cursor(), c.cursor);
        EXPECT_EQ(Caret(), c.cursor);
    }
}

TEST_F(TermScreenTest, WhatTheWindowShowsAfterwards) {
    const std::string lines = "one\r\ntwo\r\nthree\r\nfour";
    const struct {
        const char *function;
        std::string bytes;
        std::vector<std::string> top;  // the first rows of the window
    } cases[] = {
        {"PLSAYANSI", lines + "\x1b[2;1H\x1b[L", {"one", "", "two", "three", "four"}},
        {"PLSAYANSI", lines + "\x1b[2;1H\x1b[2M", {"one", "four", ""}},
        {"PLSAYVT100", "abcdef\x1b[1;3H\x1b[2@", {"ab  cdef"}},
        {"PLSAYVT100", "abcdef\x1b[1;3H\x1b[2P", {"abef"}},
        {"PLSAYANSI", "abcdef\x1b[1;3H\x1b[K", {"ab"}},
        {"PLSAYVT100", "abcdef\x1b[1;3H\x1b[1K", {"   def"}},
        {"PLSAYVT100", lines + "\x1b[2;2H\x1b[J", {"one", "t", "", ""}},
        {"PLSAYVT100", lines + "\x1b[2J", {"", "", "", ""}},
        {"PLSAYANSI", "abc\b", {"ab"}},      // the backspace blanks
        {"PLSAYVT100", "abc\bX", {"abX"}},  // the VT100's does not
        {"PLSAYVT52", "abc\bX", {"abX"}},
        {"PLSAYANSI", "ab\tc", {"ab      c"}},
        {"PLSAYANSI", "abc\rX", {"Xbc"}},
        {"PLSAYANSI", "a\nb", {"a", " b"}},  // a line feed keeps the column
        {"PLSAYANSI", "a\x07\x01\x0b\x1f" "b\x7f", {"ab\x7f"}},
        {"PLSAYVT52", "ab\x1bY!!c\x1bY  \x1bK", {"", " c"}},
        {"PLSAYVT100", "\x1b[1;78Habcd", {std::string(77, ' ') + "abc", "d"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + c.bytes);
        Fresh(c.function, "", c.bytes);
        std::vector<std::string> rows = Rows();
        EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + c.top.size()), c.top);
    }
}

TEST_F(TermScreenTest, FillingTheLastLineScrollsEverythingUp) {
    Say("PLSAYANSI", "top\x1b[25;1H" + std::string(79, '-') + "+");
    std::vector<std::string> rows = Rows();
    EXPECT_EQ(rows[0], "");
    EXPECT_EQ(rows[23], std::string(79, '-') + "+");
    EXPECT_EQ(rows[24], "");
    Say("PLSAYANSI", "more");
    EXPECT_EQ(Row(24), "more");
    EXPECT_EQ(Cursor(), (CellPosition{24, 4}));
}

TEST_F(TermScreenTest, ASmallerWindowWrapsAtItsOwnWidth) {
    Setting(4, 59);  // columns 20 to 59: 40 wide
    Setting(6, 20);
    Setting(3, 9);   // lines 5 to 9: 5 high
    Setting(5, 5);
    Say("PLSAYANSI", std::string(40, 'a') + "b\n\n\n\nc");
    EXPECT_EQ(Window().columns(), 40);
    EXPECT_EQ(Window().rows(), 5);
    EXPECT_EQ(Row(0), "b");  // the line of a's has scrolled away
    EXPECT_EQ(Row(4), " c");
    // Moves and tabs stop at winRight and winBottom all the same.
    Say("PLSAYANSI", "\x1b[99C");
    EXPECT_EQ(Cursor(), (CellPosition{4, 59}));
}

}  // namespace
}  // namespace pelion::testing
