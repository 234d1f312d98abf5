// The screen the console draws: the output behind, the windows the library
// drew in over it, and the escape sequences that bring a terminal there.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "console/output_area.h"
#include "console/renderer.h"
#include "console/screen.h"
#include "text/cp437.h"

namespace pelion::console {
namespace {

using hostkit::HostWindow;
using hostkit::PixelRect;
using hostkit::WindowSet;

// Sixteen bytes, the same eight twice. They stay code page bytes in the window, which is why
// windowLines() is compared with bytes further down and row() with UTF-8.
const std::string kDoubleBorder = "\xCD\xCD\xBA\xBA\xC9\xBB\xC8\xBC\xCD\xCD\xBA\xBA\xC9\xBB\xC8\xBC";

// The characters of a row of the image, as UTF-8.
std::string row(const ScreenImage &image, int r)
{
    // Gathers one byte per cell and converts the row as a whole, so the expected strings have one
    // glyph for each column, trailing blanks included.
    std::string bytes;
    for (int c = 0; c < image.columns(); ++c)
        bytes += static_cast<char>(image.at(r, c).character);
    return text::glyphsToUtf8(bytes);
}

// A window of rows x columns cells at a cell position, font 16 x 8.
HostWindow &openAt(WindowSet &set, int top, int left, int rows, int columns)
{
    // The rectangle is top, left, bottom, right in pixels, with the far edges just past the last
    // cell: openAt(set, 1, 2, 2, 8) gives {16, 16, 48, 80}. The tests go on using the returned
    // reference after opening further windows, so the set must not move a window it holds.
    return set.open(PixelRect{top * 16, left * 8, (top + rows) * 16, (left + columns) * 8}, 16, 8);
}

// The window's cells are rows 1 to 2 and columns 2 to 9; the border lies outside them, on rows 0
// and 3 and columns 1 and 10. The title with its two blanks takes 3 of the 8 cells on top, leaving
// 5: two go to the left and three to the right.
TEST(ConsoleScreen, WindowsAreDrawnAtTheirCellsWithBorderAndTitleOverTheOutput)
{
    OutputArea output;
    output.append("first line\nsecond line\nthird");
    WindowSet windows;
    HostWindow &w = openAt(windows, 1, 2, 2, 8);
    w.border = kDoubleBorder;
    w.title = "T";
    w.setOutputAttribute(0x1E);
    w.putText("Hi \x01");
    HostWindow &probe = openAt(windows, 0, 0, 1, 1); // never drawn in: not shown
    probe.putText("P");

    // The set of ids decides which windows are drawn. It leaves out the probe, so cell (0, 0)
    // shows the output's "f" although the probe holds a "P" there.
    const ScreenImage image = composeScreen({5, 14, 16, 8}, output, windows, {w.id()}, {});
    EXPECT_EQ(row(image, 0), "f╔══ T ═══╗   ");
    EXPECT_EQ(row(image, 1), "s║Hi ☺    ║   ");
    EXPECT_EQ(row(image, 2), "t║        ║   ");
    EXPECT_EQ(row(image, 3), " ╚════════╝   ");
    EXPECT_EQ(row(image, 4), "              ");
    // Column 5 holds the fourth character put into the window, which begins at column 2. Column 9
    // was not written, so it keeps 0x07 and not the output attribute 0x1E.
    EXPECT_EQ(image.at(1, 5).style, (Style{0x1E, false}));
    EXPECT_EQ(image.at(1, 9).style, (Style{0x07, false})); // blank cells: the window's colour
    EXPECT_EQ(image.at(0, 0).style, Style{});              // the output: the terminal's colours
    EXPECT_FALSE(image.cursor.visible);
}

TEST(ConsoleScreen, StackingVisibilityAndTheOutputsLastLines)
{
    OutputArea output;
    for (int i = 1; i <= 5; ++i)
        output.append("line " + std::to_string(i) + "\n");
    WindowSet windows;
    HostWindow &back = openAt(windows, 0, 3, 1, 3);
    back.putText("bbb");
    HostWindow &front = openAt(windows, 0, 4, 1, 3);
    front.putText("fff");
    HostWindow &hidden = openAt(windows, 2, 0, 1, 3);
    hidden.putText("hhh");
    windows.act(hidden, int(hostkit::WindowAction::Hide));
    // The hidden window is listed here and still stays away. The set says nothing about order
    // either: the same set gives another picture once the stacking has changed.
    const std::set<std::uint32_t> shown = {back.id(), front.id(), hidden.id()};

    ScreenImage image = composeScreen({3, 8, 16, 8}, output, windows, shown, {});
    EXPECT_EQ(row(image, 0), "linbfff "); // the front window over the back one
    EXPECT_EQ(row(image, 1), "line 5  ");
    EXPECT_EQ(row(image, 2), "        "); // the open, empty last line; the hidden window not drawn

    windows.act(back, int(hostkit::WindowAction::BringToFront));
    image = composeScreen({3, 8, 16, 8}, output, windows, shown, {});
    EXPECT_EQ(row(image, 0), "linbbbf ");
}

// Scrolled back, the screen shows earlier rows of the output, as far back
// as its first row.
TEST(ConsoleScreen, TheOutputScrolledBack)
{
    OutputArea output;
    for (int i = 1; i <= 5; ++i)
        output.append("line " + std::to_string(i) + "\n");
    const WindowSet windows;
    const struct {
        int back;
        const char *first;
        // With six rows of output and three on the screen, the output can go back 3 rows at most,
        // so 9 shows the same as 3.
        const char *last;
    } cases[] = {{0, "line 4", ""}, {1, "line 3", "line 5"}, {3, "line 1", "line 3"}, {9, "line 1", "line 3"}};
    for (const auto &c : cases) {
        ScreenLayout layout{3, 6, 16, 8};
        layout.scrolledBack = c.back;
        const ScreenImage image = composeScreen(layout, output, windows, {}, {});
        EXPECT_EQ(row(image, 0), c.first) << c.back;
        // A row of the image is as wide as the screen, so the expected text is filled up to 6
        // columns.
        EXPECT_EQ(row(image, 2), std::string(c.last) + std::string(6 - std::string(c.last).size(), ' ')) << c.back;
    }
}

// The border needs a row above and a column to the left of cell (0, 0), so the picture moves by
// one each way. The caret at pixel (8, 0) is in the window's column 1 and row 0, and the cursor
// has to move along, to row 1, column 2.
TEST(ConsoleScreen, ABorderAtTheScreensCornerMovesTheWindowsIntoView)
{
    OutputArea output;
    WindowSet windows;
    HostWindow &w = openAt(windows, 0, 0, 1, 4);
    w.border = kDoubleBorder;
    w.putText("abcd");
    w.nativeHandle = 3;
    const CaretLookup caret = [](Hwnd) { return platform::Caret{8, 0, 2, 16, true}; };
    ScreenImage image = composeScreen({4, 8, 16, 8}, output, windows, {w.id()}, caret);
    EXPECT_EQ(row(image, 0), "╔════╗  ");
    EXPECT_EQ(row(image, 1), "║abcd║  ");
    EXPECT_EQ(row(image, 2), "╚════╝  ");
    EXPECT_EQ(image.cursor, (Cursor{true, 1, 2}));
    // Without the room below, it moves only to the right.
    image = composeScreen({2, 8, 16, 8}, output, windows, {w.id()}, caret);
    EXPECT_EQ(row(image, 0), "║abcd║  ");
    EXPECT_EQ(image.cursor, (Cursor{true, 0, 2}));
}

// A line of 8 characters takes three rows of 3 columns, and an empty line still takes one. Of
// these five rows the screen shows the last three.
TEST(ConsoleScreen, LongOutputLinesGoOnInTheNextRow)
{
    OutputArea output;
    output.append("abcdefgh\n\nxy");
    EXPECT_EQ(outputRows(output, 3), (std::vector<std::string>{"abc", "def", "gh", "", "xy"}));
    const ScreenImage image = composeScreen({3, 3, 16, 8}, output, WindowSet(), {}, {});
    EXPECT_EQ(row(image, 0), "gh ");
    EXPECT_EQ(row(image, 2), "xy ");
}

TEST(ConsoleScreen, TheCursorIsTheCaretOfTheWindowInFront)
{
    OutputArea output;
    WindowSet windows;
    HostWindow &terminal = openAt(windows, 1, 1, 3, 10);
    terminal.nativeHandle = 7;
    std::optional<platform::Caret> caret = platform::Caret{2 * 8, 1 * 16 + 3, 2, 16, true};
    // Looks at the caret by reference, so the changes made to it below count in the next
    // composeScreen().
    const CaretLookup lookup = [&](Hwnd hwnd) {
        return hwnd == 7 ? caret : std::optional<platform::Caret>();
    };
    // The caret is at pixel (16, 19) of the window, which is column 2 and row 19 / 16 = 1. With
    // the window at row 1, column 1 the cursor comes to row 2, column 3.
    ScreenImage image = composeScreen({6, 20, 16, 8}, output, windows, {terminal.id()}, lookup);
    EXPECT_EQ(image.cursor, (Cursor{true, 2, 3})); // the cell the caret's corner is in

    caret->shown = false;
    EXPECT_FALSE(composeScreen({6, 20, 16, 8}, output, windows, {terminal.id()}, lookup).cursor.visible);
    caret.reset();
    EXPECT_FALSE(composeScreen({6, 20, 16, 8}, output, windows, {terminal.id()}, lookup).cursor.visible);

    // A window in front without a caret hides the one behind.
    caret = platform::Caret{0, 0, 2, 16, true};
    HostWindow &status = openAt(windows, 0, 0, 2, 5);
    image = composeScreen({6, 20, 16, 8}, output, windows, {terminal.id(), status.id()}, lookup);
    EXPECT_FALSE(image.cursor.visible);
}

TEST(ConsoleScreen, AWindowAsText)
{
    WindowSet windows;
    HostWindow &w = openAt(windows, 3, 3, 1, 6);
    w.putText("ok");
    EXPECT_EQ(windowLines(w), std::vector<std::string>{"ok    "});
    w.border = kDoubleBorder;
    w.title = "Up";
    // The title line is as wide as the others: corner, one border cell, " Up ", one border cell,
    // corner, which is 6 + 2 = 8.
    EXPECT_EQ(windowLines(w), (std::vector<std::string>{"\xC9\xCD Up \xCD\xBB", "\xBAok    \xBA",
                                                        "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xBC"}));
}

// The low four bits of the attribute are the foreground, the high four the background, and the top
// bit of each makes it bright. Red and blue change places on the way to the terminal's numbers: in
// 0x1E the background 1 becomes 44, and 14 becomes 93. The leading 0 drops whatever style was set
// before.
TEST(ConsoleRenderer, StylesBecomeTerminalColours)
{
    EXPECT_EQ(styleSequence(Style{}), "\x1b[0m");
    EXPECT_EQ(styleSequence({0x07, false}), "\x1b[0;37;40m");
    EXPECT_EQ(styleSequence({0x1E, false}), "\x1b[0;93;44m"); // yellow on blue
    EXPECT_EQ(styleSequence({0x70, false}), "\x1b[0;30;47m");
    EXPECT_EQ(styleSequence({0xCF, false}), "\x1b[0;97;101m"); // bright white on a bright red
    EXPECT_EQ(styleSequence({0x0F, false}), "\x1b[0;97;40m");
    EXPECT_EQ(styleSequence({0x43, false}), "\x1b[0;36;41m"); // cyan on red
}

TEST(ConsoleRenderer, OnlyWhatChangedIsWritten)
{
    Renderer renderer;
    ScreenImage image(2, 3);
    image.put(0, 0, {'a', Style{}});
    const std::string first = renderer.frame(image);
    // rfind() with position 0 can match at the start alone, so this asks whether the frame begins
    // with the clearing sequence.
    EXPECT_EQ(first.rfind("\x1b[0m\x1b[2J", 0), 0u) << first; // the first frame draws it all
    EXPECT_NE(first.find("a"), std::string::npos);
    EXPECT_EQ(renderer.frame(image), "");

    image.put(1, 2, {0xCD, Style{0x1E, false}});
    // The image counts rows and columns from 0, the terminal from 1, so cell (1, 2) is addressed
    // as 2;3. The closing reset leaves no colour behind for the next frame.
    EXPECT_EQ(renderer.frame(image), "\x1b[2;3H\x1b[0;93;44m═\x1b[0m");

    image.cursor = {true, 0, 1};
    EXPECT_EQ(renderer.frame(image), "\x1b[1;2H\x1b[?25h");
    EXPECT_EQ(renderer.frame(image), "");
    image.cursor.visible = false;
    EXPECT_EQ(renderer.frame(image), "\x1b[?25l");

    // Forgets what the terminal shows. The image has not changed since the last frame, yet the
    // next one clears the screen and draws it again.
    renderer.invalidate();
    EXPECT_EQ(renderer.frame(image).rfind("\x1b[0m\x1b[2J", 0), 0u);
}

// The line end is put out when the next line begins, not when a line is printed; otherwise "b"
// could not go on after "a". end() closes the open line, and a second end() finds none and adds
// nothing.
TEST(ConsoleOutput, QuestionMarkBeginsALineAndTwoGoOnWithIt)
{
    LineDiscipline lines;
    std::string out;
    out += lines.print("a", true);
    out += lines.print("b", false);
    out += lines.print("c", true);
    out += lines.print("", true);
    out += lines.print("d", true);
    out += lines.end();
    out += lines.end();
    EXPECT_EQ(out, "ab\nc\n\nd\n");
}

TEST(ConsoleOutput, TheAreaKeepsLinesAsATerminalWouldShowThem)
{
    // The area keeps three lines here, so the fourth pushes out "one". The tab fills up to column
    // 8. In the last line X replaces "a", the backspace steps back onto it and Y replaces X, which
    // leaves "Ybc".
    OutputArea area(3);
    area.append("one\ntwo\tx\nabc\rX\bY");
    EXPECT_EQ(area.lines(), (std::deque<std::string>{"one", "two     x", "Ybc"}));
    area.append("\nlast");
    EXPECT_EQ(area.lines(), (std::deque<std::string>{"two     x", "Ybc", "last"}));
    EXPECT_EQ(area.column(), 4u);
}

} // namespace
} // namespace pelion::console
