/*
 * Builds a picture of the screen in cells, with the output text at the back and windows painted
 * over it. composeScreen wraps the output into rows, picks the stretch that fits, then paints the
 * chosen windows through drawWindow, later ones covering earlier ones. Painting goes through
 * ScreenImage::put, which drops what falls off the screen, so the drawing code does no clipping of
 * its own. windowLines reuses the same drawing for one window alone.
 */
#include "screen.h"

#include <algorithm>


namespace pelion::console {

// Cells lie row after row in one vector, so a column past the right edge would land in the next
// row: both coordinates are checked, not the index.
void ScreenImage::put(int row, int column, ScreenCell cell)
{
    if (row >= 0 && row < rows_ && column >= 0 && column < columns_)
        cells_[row * columns_ + column] = cell;
}

void drawWindow(ScreenImage &image, const hostkit::HostWindow &w, const ScreenLayout &layout,
                int rowOffset, int columnOffset, const TitleHint &hint)
{
    hostkit::CellRange at = hostkit::cellsInside(w.screenRect(), layout.cellHeight, layout.cellWidth);
    at.firstRow += rowOffset;
    at.firstColumn += columnOffset;
    for (int r = 0; r < w.rows(); ++r)
        for (int c = 0; c < w.columns(); ++c) {
            const hostkit::Cell &cell = w.cell(r, c);
            image.put(at.firstRow + r, at.firstColumn + c, {cell.character, Style{cell.attribute, false}});
        }
    // With fewer than eight border characters the window gets no title either, since the title
    // sits in the top border line.
    if (w.border.size() < 8)
        return;
    // Top, bottom, left, right, then the corners: top-left, top-right,
    // bottom-left, bottom-right.
    const Style style{w.windowAttribute(), false};
    auto borderCell = [&](std::size_t k) {
        return ScreenCell{static_cast<std::uint8_t>(w.border[k]), style};
    };
    const int top = at.firstRow - 1;
    const int bottom = at.firstRow + w.rows();
    const int left = at.firstColumn - 1;
    const int right = at.firstColumn + w.columns();
    for (int c = at.firstColumn; c < right; ++c) {
        image.put(top, c, borderCell(0));
        image.put(bottom, c, borderCell(1));
    }
    for (int r = at.firstRow; r < bottom; ++r) {
        image.put(r, left, borderCell(2));
        image.put(r, right, borderCell(3));
    }
    image.put(top, left, borderCell(4));
    image.put(top, right, borderCell(5));
    image.put(bottom, left, borderCell(6));
    image.put(bottom, right, borderCell(7));
    // The title in the middle of the top line, when it fits; its hint
    // with it when that fits too.
    std::string title = w.title;
    // The two extra columns are the blanks around the title. A hinted title that is too long
    // leaves the plain one in place, which then has its own test.
    if (w.id() == hint.window && !hint.text.empty()) {
        const std::string hinted = title.empty() ? hint.text : title + " (" + hint.text + ")";
        if (static_cast<int>(hinted.size()) + 2 <= w.columns())
            title = hinted;
    }
    if (!title.empty() && static_cast<int>(title.size()) + 2 <= w.columns()) {
        const std::string shown = " " + title + " ";
        // In a window of 20 columns a title of 6 characters becomes 8 with its blanks and starts
        // (20 - 8) / 2 = 6 columns in.
        const int from = at.firstColumn + (w.columns() - static_cast<int>(shown.size())) / 2;
        for (std::size_t i = 0; i < shown.size(); ++i)
            image.put(top, from + static_cast<int>(i), {static_cast<std::uint8_t>(shown[i]), style});
    }
}

std::vector<std::string> outputRows(const OutputArea &output, int columns)
{
    // A width of 0 would leave from at 0, and the loop below would not end.
    const std::size_t width = static_cast<std::size_t>(std::max(columns, 1));
    std::vector<std::string> rows;
    for (const std::string &line : output.lines()) {
        std::size_t from = 0;
        // The test comes after the push, so an empty line still takes one row. At width 80, a line
        // of 80 characters makes one row and one of 170 makes three.
        do {
            rows.push_back(line.substr(from, width));
            from += width;
        } while (from < line.size());
    }
    return rows;
}

std::vector<std::string> windowLines(const hostkit::HostWindow &w)
{
    const int frame = w.border.size() >= 8 ? 1 : 0;
    const ScreenLayout layout{w.rows() + 2 * frame, w.columns() + 2 * frame, w.cellHeight(),
                              w.cellWidth()};
    const hostkit::CellRange at = hostkit::cellsInside(w.screenRect(), w.cellHeight(), w.cellWidth());
    ScreenImage image(layout.rows, layout.columns);
    // These offsets cancel the window's own position, so its contents start at cell (0, 0), or at
    // (1, 1) inside a frame.
    drawWindow(image, w, layout, frame - at.firstRow, frame - at.firstColumn);
    std::vector<std::string> lines;
    for (int r = 0; r < image.rows(); ++r) {
        std::string line;
        for (int c = 0; c < image.columns(); ++c)
            line += static_cast<char>(image.at(r, c).character);
        lines.push_back(std::move(line));
    }
    return lines;
}

ScreenImage composeScreen(const ScreenLayout &layout, const OutputArea &output,
                          const hostkit::WindowSet &windows, const std::set<std::uint32_t> &shown,
                          const CaretLookup &caret, const TitleHint &hint)
{
    ScreenImage image(layout.rows, layout.columns);
    const std::vector<std::string> rows = outputRows(output, layout.columns);
    const std::size_t screenRows = static_cast<std::size_t>(std::max(layout.rows, 0));
    // With 100 rows on a screen of 25, last is 75: scrolled back by 10 the screen starts at row
    // 65, by 200 at row 0. The min keeps the unsigned subtraction from wrapping below zero.
    const std::size_t last = rows.size() > screenRows ? rows.size() - screenRows : 0;
    const std::size_t first = last - std::min(last, static_cast<std::size_t>(std::max(layout.scrolledBack, 0)));
    for (std::size_t i = first; i < rows.size() && i < first + screenRows; ++i) {
        const std::string &line = rows[i];
        for (std::size_t c = 0; c < line.size(); ++c)
            image.put(static_cast<int>(i - first), static_cast<int>(c),
                      {static_cast<std::uint8_t>(line[c]), Style{}});
    }

    // Windows drawn, back to front.  A frame that would start left of or
    // above the screen (a window at the host screen's corner has its
    // border there) moves them all over by as much, when they still fit.
    std::vector<const hostkit::HostWindow *> drawn;
    int top = 0, left = 0, bottom = 0, right = 0;
    for (const hostkit::HostWindow *w : windows.stacking()) {
        if (!w->visible || !shown.count(w->id()))
            continue;
        drawn.push_back(w);
        const hostkit::CellRange at =
            hostkit::cellsInside(w->screenRect(), layout.cellHeight, layout.cellWidth);
        const int frame = w->border.size() >= 8 ? 1 : 0;
        top = std::min(top, at.firstRow - frame);
        left = std::min(left, at.firstColumn - frame);
        bottom = std::max(bottom, at.firstRow + w->rows() + frame);
        right = std::max(right, at.firstColumn + w->columns() + frame);
    }
    // A bordered window of 10 rows at row 0 gives top -1 and bottom 11; 12 rows fit in 25, so the
    // windows move down by 1. With a border and 80 columns it needs 82, so on an 80-column screen
    // nothing moves sideways and put cuts the side borders.
    const int rowOffset = top < 0 && bottom - top <= layout.rows ? -top : 0;
    const int columnOffset = left < 0 && right - left <= layout.columns ? -left : 0;
    for (const hostkit::HostWindow *w : drawn)
        drawWindow(image, *w, layout, rowOffset, columnOffset, hint);

    const hostkit::HostWindow *front = drawn.empty() ? nullptr : drawn.back();
    if (!front || front->nativeHandle == 0 || !caret)
        return image;
    const std::optional<pelion::platform::Caret> c = caret(front->nativeHandle);
    if (!c || !c->shown || c->x < 0 || c->y < 0)
        return image;
    // The caret is in pixels inside the window: x 24, y 32 with cells 8 wide and 16 high is row 2,
    // column 3.
    const int row = c->y / front->cellHeight();
    const int column = c->x / front->cellWidth();
    if (row < front->rows() && column < front->columns()) {
        const hostkit::CellRange at =
            hostkit::cellsInside(front->screenRect(), layout.cellHeight, layout.cellWidth);
        image.cursor = {true, at.firstRow + rowOffset + row, at.firstColumn + columnOffset + column};
    }
    return image;
}

} // namespace pelion::console
