/*
 * Models a text window as a grid of character cells, while positions and rectangles arrive in
 * pixels. The grid is sized at construction from the screen rectangle and stored row by row in one
 * vector, so cell (r, c) sits at r * columns_ + c. putChar, putText, scroll and clear change the
 * cells, and row, attributes and text read them back through cell. Writes outside the grid are
 * dropped, but cell throws for a position outside it.
 */
#include "pelion/hostkit/window.h"

#include <algorithm>

#include "pelion/hostkit/value.h"
#include "pelion/platform/window.h"

namespace pelion::hostkit {

namespace {

// Division rounding towards minus and plus infinity, for b > 0.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Integer division truncates towards zero, hence the separate branch for negative numbers: for -1
// and 16, floorDiv gives -1 and ceilDiv gives 0.
int ceilDiv(int a, int b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

} // namespace

// A cell counts as inside when its top left corner lies in the rectangle; the end values are
// exclusive. With cells 16 high, top 8 and bottom 40 give rows 1 and 2, which start at 16 and 32.
// The max turns an inverted rectangle into an empty range.
CellRange cellsInside(const PixelRect &rect, int cellHeight, int cellWidth)
{
    CellRange r;
    r.firstRow = ceilDiv(rect.top, cellHeight);
    r.endRow = std::max(r.firstRow, ceilDiv(rect.bottom, cellHeight));
    r.firstColumn = ceilDiv(rect.left, cellWidth);
    r.endColumn = std::max(r.firstColumn, ceilDiv(rect.right, cellWidth));
    return r;
}

// Cell sizes are raised to at least 1 because later code divides by them.
HostWindow::HostWindow(std::uint32_t id, PixelRect screenRect, int cellHeight, int cellWidth)
    : id_(id), screenRect_(screenRect), cellHeight_(std::max(cellHeight, 1)),
      cellWidth_(std::max(cellWidth, 1))
{
    // Moved to the origin, so the grid depends on the size alone. A partly covered last cell
    // counts: 100 pixels at height 16 make 7 rows.
    CellRange size = cellsInside({0, 0, screenRect.bottom - screenRect.top,
                                  screenRect.right - screenRect.left},
                                 cellHeight_, cellWidth_);
    rows_ = size.endRow;
    columns_ = size.endColumn;
    cells_.assign(static_cast<std::size_t>(rows_) * columns_, blank());
}

void HostWindow::setPosition(int x, int y)
{
    x_ = x;
    y_ = y;
}

// Rounding down puts y = -1 in row -1, where putChar drops the character; truncation would draw it
// in row 0.
int HostWindow::positionRow() const { return floorDiv(y_, cellHeight_); }
int HostWindow::positionColumn() const { return floorDiv(x_, cellWidth_); }

std::optional<CaretCell> HostWindow::caret() const
{
    if (nativeHandle == 0)
        return std::nullopt;
    std::optional<pelion::platform::Caret> caret = pelion::platform::WindowCaret(nativeHandle);
    if (!caret)
        return std::nullopt;
    return CaretCell{floorDiv(caret->y, cellHeight_), floorDiv(caret->x, cellWidth_), caret->width,
                     caret->height, caret->shown};
}

void HostWindow::putChar(std::uint8_t character)
{
    int r = positionRow();
    int c = positionColumn();
    if (r >= 0 && r < rows_ && c >= 0 && c < columns_)
        cells_[r * columns_ + c] = Cell{character, outputAttribute_};
    // Advances even when the character was dropped. With cells 8 wide and x at -16, "abc" falls in
    // columns -2, -1 and 0, so only the c shows. Nothing wraps at the right edge.
    x_ += cellWidth_;
}

void HostWindow::putText(std::string_view bytes)
{
    for (char b : bytes)
        putChar(static_cast<std::uint8_t>(b));
}

// Moves the cells within the rectangle, down and right for positive distances. Two zero distances
// blank the rectangle instead.
void HostWindow::scroll(const PixelRect &rect, int dy, int dx)
{
    CellRange in = cellsInside(rect, cellHeight_, cellWidth_);
    in.firstRow = std::clamp(in.firstRow, 0, rows_);
    in.endRow = std::clamp(in.endRow, 0, rows_);
    in.firstColumn = std::clamp(in.firstColumn, 0, columns_);
    in.endColumn = std::clamp(in.endColumn, 0, columns_);
    if (in.firstRow >= in.endRow || in.firstColumn >= in.endColumn)
        return;
    const int height = in.endRow - in.firstRow;
    const int width = in.endColumn - in.firstColumn;
    const bool blankAll = dy == 0 && dx == 0;
    // Distances are cut to whole cells, so a shift smaller than one cell leaves the contents in
    // place.
    const int shiftRows = dy / cellHeight_;
    const int shiftColumns = dx / cellWidth_;

    // Source and target overlap, so the result is built apart and copied back. Cells without a
    // source stay blank: with height 4 and a shift of -1, row 0 takes row 1 and row 3 becomes
    // blank.
    std::vector<Cell> moved(static_cast<std::size_t>(height) * width, blank());
    if (!blankAll) {
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c) {
                int fromRow = r - shiftRows;
                int fromColumn = c - shiftColumns;
                if (fromRow >= 0 && fromRow < height && fromColumn >= 0 && fromColumn < width)
                    moved[r * width + c] =
                        cells_[(in.firstRow + fromRow) * columns_ + in.firstColumn + fromColumn];
            }
        }
    }
    for (int r = 0; r < height; ++r)
        std::copy_n(moved.begin() + r * width, width,
                    cells_.begin() + (in.firstRow + r) * columns_ + in.firstColumn);
}

void HostWindow::clear() { std::fill(cells_.begin(), cells_.end(), blank()); }

const Cell &HostWindow::cell(int row, int column) const
{
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_)
        throw HostKitError("cell " + std::to_string(row) + "," + std::to_string(column) +
                           " is outside window " + std::to_string(id_));
    return cells_[row * columns_ + column];
}

std::string HostWindow::row(int r) const
{
    std::string line;
    for (int c = 0; c < columns_; ++c) {
        std::uint8_t ch = cell(r, c).character;
        // A zero byte becomes a space, which keeps one visible character per column.
        line += static_cast<char>(ch == 0 ? ' ' : ch);
    }
    return line;
}

std::string HostWindow::attributes(int r) const
{
    std::string line;
    for (int c = 0; c < columns_; ++c)
        line += static_cast<char>(cell(r, c).attribute);
    return line;
}

std::string HostWindow::text(bool withBorder) const
{
    // The border bytes are top, bottom, left, right, then the corners top left, top right, bottom
    // left and bottom right. Fewer than eight means no frame.
    const bool framed = withBorder && border.size() >= 8;
    std::string out;
    if (framed) {
        std::string top(columns_, border[0]);
        // The title appears only if it fits with a space on each side. "Log" in 10 columns takes 5
        // and starts at (10 - 5) / 2 = 2.
        if (!title.empty() && title.size() + 2 <= top.size()) {
            std::string shown = " " + title + " ";
            top.replace((top.size() - shown.size()) / 2, shown.size(), shown);
        }
        out += border[4] + top + border[5] + "\n";
    }
    for (int r = 0; r < rows_; ++r) {
        if (framed)
            out += border[2] + row(r) + border[3] + "\n";
        else
            out += row(r) + "\n";
    }
    if (framed)
        out += border[6] + std::string(columns_, border[1]) + border[7] + "\n";
    return out;
}

} // namespace pelion::hostkit
