// Host windows as grids of cells: pixels to cells, writing, scrolling,
// clearing, borders, stacking and the screen of all windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelion/hostkit/window.h"
#include "pelion/hostkit/window_set.h"

namespace pelion::hostkit {
namespace {

// The rectangle lists top, left, bottom, right in pixels; the expected range lists first row, end
// row, first column, end column, with the ends exclusive.
struct RangeCase {
    PixelRect rect;
    int cellHeight, cellWidth;
    CellRange expected;
};

TEST(CellsInside, ACellIsInsideWhenItsTopLeftPixelIs)
{
    // Each pixel bound is divided by the cell size and rounded up. With cells 16 high, top 1 gives
    // row 1 and bottom 33 gives end row 3, so rows 1 and 2 are inside. Rounding up holds below
    // zero too: left -9 over 8 gives column -1, which starts at pixel -8. An inverted rectangle
    // has its end raised to its start, so 48 to 16 gives 3, 3 and not 3, 1.
    const RangeCase cases[] = {
        {{0, 0, 400, 640}, 16, 8, {0, 25, 0, 80}},  // a whole 25 x 80 screen
        {{16, 8, 32, 16}, 16, 8, {1, 2, 1, 2}},     // bottom and right exclusive
        {{1, 1, 33, 17}, 16, 8, {1, 3, 1, 3}},      // top-left pixels 16, 32 and 8, 16
        {{0, 0, 17, 9}, 16, 8, {0, 2, 0, 2}},       // one pixel past a cell takes it in
        {{32, 0, 32, 8}, 16, 8, {2, 2, 0, 1}},      // empty
        {{48, 0, 16, 8}, 16, 8, {3, 3, 0, 1}},      // inverted counts as empty
        {{-16, -9, 16, 8}, 16, 8, {-1, 1, -1, 1}},  // before the window's origin
        {{0, 0, 25, 13}, 10, 6, {0, 3, 0, 3}},      // another font cell
    };
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rect.top << "," << c.rect.left << ","
                                          << c.rect.bottom << "," << c.rect.right);
        EXPECT_EQ(cellsInside(c.rect, c.cellHeight, c.cellWidth), c.expected);
    }
}

TEST(HostWindow, GridSizeComesFromTheScreenRectangleAndFontCell)
{
    // A status window of 13 rows by 40 columns placed at row 2, column 10.
    HostWindow status(1, {32, 80, 32 + 13 * 16, 80 + 40 * 8}, 16, 8);
    // The size of the rectangle counts, not its place: 208 pixels over 16 make 13 rows, and 320
    // over 8 make 40 columns.
    EXPECT_EQ(status.rows(), 13);
    EXPECT_EQ(status.columns(), 40);
    // A probe window of 100 by 100 pixels holds every cell that starts inside.
    HostWindow probe(2, {0, 0, 100, 100}, 16, 8);
    // A cell that is cut off still counts: 100 over 16 is 6.25 and gives 7 rows, 100 over 8 is
    // 12.5 and gives 13 columns.
    EXPECT_EQ(probe.rows(), 7);
    EXPECT_EQ(probe.columns(), 13);
    HostWindow large(3, {0, 0, 100, 100}, 20, 10);
    EXPECT_EQ(large.rows(), 5);
    EXPECT_EQ(large.columns(), 10);
}

TEST(HostWindow, WritingAdvancesThePositionByOneCellAndClipsAtTheEdge)
{
    HostWindow w(1, {0, 0, 3 * 16, 6 * 8}, 16, 8);
    // Positions are given as x, then y, the reverse of the top, left order in rectangles.
    w.setPosition(8, 16); // column 1, row 1
    w.putText("AB");
    w.putChar('C');
    EXPECT_EQ(w.positionX(), 8 + 3 * 8);
    EXPECT_EQ(w.row(1), " ABC  ");
    // A position inside a cell names that cell.
    w.setPosition(12, 40);
    w.putChar('x');
    EXPECT_EQ(w.row(2), " x    ");
    // Past the right edge nothing is drawn and nothing wraps.
    w.setPosition(4 * 8, 0);
    w.putText("WXYZ");
    EXPECT_EQ(w.row(0), "    WX");
    EXPECT_EQ(w.row(1), " ABC  ");
    // The position moves on for clipped characters as well: four letters from column 4 end at
    // column 8, though the window has 6 columns and only W and X were drawn.
    EXPECT_EQ(w.positionColumn(), 8);
    // Bytes are kept as they are, including code page 437 graphics.
    w.setPosition(0, 32);
    w.putChar(0xDB);
    EXPECT_EQ(w.cell(2, 0).character, 0xDB);
}

TEST(HostWindow, CharactersTakeTheOutputAttributeAndBlanksTheWindowAttribute)
{
    HostWindow w(1, {0, 0, 16, 4 * 8}, 16, 8);
    w.setOutputAttribute(0x1E);
    w.setWindowAttribute(0x70);
    w.putChar('a');
    EXPECT_EQ(w.cell(0, 0).attribute, 0x1E);
    EXPECT_EQ(w.cell(0, 1).attribute, kDefaultAttribute); // set before the colour changed
    w.clear();
    // The cell that held 'a' loses its output attribute here, because clearing gives the blanks
    // the window attribute.
    EXPECT_EQ(w.attributes(0), std::string(4, '\x70'));
}

TEST(HostWindow, ClearingBlanksEveryCellAndKeepsTheOutputPosition)
{
    HostWindow w(1, {0, 0, 3 * 16, 5 * 8}, 16, 8);
    w.setPosition(16, 32);
    w.putChar('x');
    w.clear();
    EXPECT_EQ(w.text(), "     \n     \n     \n");
    // The x was written at pixel 16, column 2, and moved the position to column 3. The y lands
    // there because clearing did not send the position back to the origin.
    w.putChar('y');
    EXPECT_EQ(w.row(2), "   y ");
}

// The shifts are in pixels, positive for down and right; expected holds the whole window, one
// string per row.
struct ScrollCase {
    const char *what;
    PixelRect rect;
    int dy, dx;
    std::vector<std::string> expected;
};

TEST(HostWindow, ScrollMovesCellsInsideTheRectangleAndBlanksWhatIsLeft)
{
    const std::vector<std::string> start = {"abcdef", "ghijkl", "mnopqr", "stuvwx"};
    // Cells pushed out of the rectangle are lost, and those outside it stay as they were. For
    // "right two columns" the rectangle covers columns 1 to 5 of row 0 and 16 pixels are two
    // cells: b, c and d move to columns 3 to 5, e and f drop out, and columns 1 and 2 turn blank.
    // Two shifts of 0 do not mean "no change" but clear the rectangle.
    const ScrollCase cases[] = {
        {"up one line", {0, 0, 64, 48}, -16, 0, {"ghijkl", "mnopqr", "stuvwx", "      "}},
        {"down one line below row 0", {16, 0, 64, 48}, 16, 0,
         {"abcdef", "      ", "ghijkl", "mnopqr"}},
        {"right two columns", {0, 8, 16, 48}, 0, 16, {"a  bcd", "ghijkl", "mnopqr", "stuvwx"}},
        {"left one column", {0, 8, 16, 48}, 0, -8, {"acdef ", "ghijkl", "mnopqr", "stuvwx"}},
        {"both shifts 0 blank the rectangle", {16, 16, 48, 40}, 0, 0,
         {"abcdef", "gh   l", "mn   r", "stuvwx"}},
        {"a bottom one pixel into row 1 takes it in", {0, 0, 17, 48}, 0, 0,
         {"      ", "      ", "mnopqr", "stuvwx"}},
        {"a shift past the rectangle blanks it", {0, 0, 32, 48}, 48, 0,
         {"      ", "      ", "mnopqr", "stuvwx"}},
        {"a rectangle beyond the window is clipped", {-16, -8, 32, 100}, -16, 0,
         {"ghijkl", "      ", "mnopqr", "stuvwx"}},
        {"up and left at once", {0, 0, 64, 48}, -16, -8,
         {"hijkl ", "nopqr ", "tuvwx ", "      "}},
    };
    for (const ScrollCase &c : cases) {
        SCOPED_TRACE(c.what);
        HostWindow w(1, {0, 0, 64, 48}, 16, 8);
        for (int r = 0; r < 4; ++r) {
            w.setPosition(0, r * 16);
            w.putText(start[r]);
        }
        // This is set after the text is written, so the check below shows that blanks take the
        // window's attribute at the time of the scroll.
        w.setWindowAttribute(0x30);
        w.scroll(c.rect, c.dy, c.dx);
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(w.row(r), c.expected[r]) << "row " << r;
            for (int col = 0; col < 6; ++col) {
                // The starting text has no spaces, so a space in the expected rows is a cell that
                // the scroll blanked.
                if (c.expected[r][col] == ' ') {
                    EXPECT_EQ(w.cell(r, col).attribute, 0x30) << r << "," << col;
                }
            }
        }
    }
}

TEST(HostWindow, TextWithBorderFramesTheRowsAndCentresTheTitle)
{
    HostWindow w(1, {0, 0, 2 * 16, 10 * 8}, 16, 8);
    // The first eight characters are, in order, the top, bottom, left and right edges, then the
    // top left, top right, bottom left and bottom right corners.
    w.border = "-=|!abcd-=|!abcd";
    w.title = "Hi";
    w.putText("hello");
    // The title gets a space on each side, so " Hi " takes 4 of the 10 columns and leaves 3 edge
    // characters to its left and 3 to its right.
    EXPECT_EQ(w.text(true), "a--- Hi ---b\n"
                            "|hello     !\n"
                            "|          !\n"
                            "c==========d\n");
    EXPECT_EQ(w.text(), "hello     \n          \n");
    // Without a border string, asking for the border adds no frame.
    HostWindow plain(2, {0, 0, 16, 3 * 8}, 16, 8);
    EXPECT_EQ(plain.text(true), "   \n");
}

TEST(WindowSet, IdentifiersAreNewAndReleasedWindowsStayReadable)
{
    WindowSet set;
    HostWindow &a = set.open({0, 0, 16, 8}, 16, 8);
    HostWindow &b = set.open({0, 0, 16, 8}, 16, 8);
    EXPECT_EQ(a.id(), WindowSet::kDefaultFirstId);
    EXPECT_NE(a.id(), b.id());
    a.putChar('z');
    // A released window leaves find and the stacking order, but the set still holds it: findAny
    // returns it with its cells, and the reference a is still used below.
    set.release(a);
    EXPECT_EQ(set.find(a.id()), nullptr);
    ASSERT_NE(set.findAny(a.id()), nullptr);
    EXPECT_EQ(set.findAny(a.id())->row(0), "z");
    HostWindow &c = set.open({0, 0, 16, 8}, 16, 8);
    EXPECT_NE(c.id(), a.id());
    // The order runs from back to front, with a newly opened window in front.
    EXPECT_EQ(set.stacking(), (std::vector<const HostWindow *>{&b, &c}));
}

TEST(WindowSet, ActionsChangeVisibilityAndStackingAndAreRecorded)
{
    WindowSet set;
    HostWindow &a = set.open({0, 0, 16, 8}, 16, 8);
    HostWindow &b = set.open({0, 0, 16, 8}, 16, 8);
    HostWindow &c = set.open({0, 0, 16, 8}, 16, 8);
    // The stacking starts as a, b, c; moving a to the front gives b, c, a, and moving c to the
    // back then gives c, b, a.
    set.act(a, int(WindowAction::BringToFront));
    EXPECT_EQ(set.stacking(), (std::vector<const HostWindow *>{&b, &c, &a}));
    set.act(c, int(WindowAction::SendToBack));
    EXPECT_EQ(set.stacking(), (std::vector<const HostWindow *>{&c, &b, &a}));
    set.act(b, int(WindowAction::Hide));
    EXPECT_FALSE(b.visible);
    set.act(b, int(WindowAction::Show));
    EXPECT_TRUE(b.visible);
    // A number other than the actions used above is still recorded, in the order it came.
    set.act(b, 9);
    EXPECT_EQ(b.actions, (std::vector<int>{2, 3, 9}));
    EXPECT_EQ(a.actions, (std::vector<int>{4}));
}

TEST(WindowSet, ScreenDrawsVisibleWindowsBackToFrontWithBorders)
{
    WindowSet set;
    HostWindow &back = set.open({16, 8, 3 * 16, 5 * 8}, 16, 8); // rows 1-2, columns 1-4
    back.border = "-=|!abcd-=|!abcd";
    back.putText("1234");
    // This position is relative to the window, so row 1 here is row 2 of the screen.
    back.setPosition(0, 16);
    back.putText("5678");
    HostWindow &front = set.open({32, 24, 3 * 16, 6 * 8}, 16, 8); // row 2, columns 3-5
    front.putText("XYZ");
    HostWindow &hidden = set.open({0, 0, 16, 8 * 8}, 16, 8);
    hidden.putText("hidden");
    // This window was opened last and lies over row 0, so it would cover the top border if hidden
    // windows were drawn.
    set.act(hidden, int(WindowAction::Hide));

    // The border lies outside the window's own cells, in rows 0 and 3 and columns 0 and 5. In row
    // 2 the front window covers the 7, the 8 and the right edge with XYZ, since a border is drawn
    // with its window and not on top of everything.
    EXPECT_EQ(set.screen(5, 8), "a----b  \n"
                                "|1234!  \n"
                                "|56XYZ  \n"
                                "c====d  \n"
                                "        \n");
    // Now 7 and 8 cover X and Y. Z stays visible in column 5 because the screen is drawn without
    // borders this time.
    set.act(back, int(WindowAction::BringToFront));
    EXPECT_EQ(set.screen(5, 8, false), "        \n"
                                       " 1234   \n"
                                       " 5678Z  \n"
                                       "        \n"
                                       "        \n");
}

} // namespace
} // namespace pelion::hostkit
