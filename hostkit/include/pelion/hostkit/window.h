// A host window as a grid of character cells with an attribute each.
//
// The library addresses windows in pixels.  A window's rectangle is given in
// screen pixels; positions and rectangles inside it are pixels from its top
// left corner.  Pixels map to cells by the window's font cell: a cell is
// inside a rectangle when its top-left pixel is (bottom and right are
// exclusive), and a position names the cell that contains it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelion/platform/types.h"

namespace pelion::hostkit {

struct PixelRect {
    int top = 0;
    int left = 0;
    int bottom = 0; // exclusive
    int right = 0;  // exclusive
    friend bool operator==(const PixelRect &, const PixelRect &) = default;
};

// The cells [firstRow, endRow) x [firstColumn, endColumn) whose top-left
// pixels lie inside rect, for a font cell of cellHeight by cellWidth.
struct CellRange {
    int firstRow = 0;
    int endRow = 0;
    int firstColumn = 0;
    int endColumn = 0;
    friend bool operator==(const CellRange &, const CellRange &) = default;
};
CellRange cellsInside(const PixelRect &rect, int cellHeight, int cellWidth);

struct Cell {
    std::uint8_t character = ' ';
    std::uint8_t attribute = 0;
};

// The border bytes as the library passes them: top, bottom, left and right
// lines, then the top-left, top-right, bottom-left and bottom-right corners;
// the host draws with these first eight of the sixteen.
inline constexpr std::size_t kBorderSize = 16;

inline constexpr std::uint8_t kDefaultAttribute = 0x07;

// A caret as the host draws it: the cell that holds its top-left pixel, its
// size in pixels, and whether it shows.
struct CaretCell {
    int row = 0;
    int column = 0;
    int width = 0;
    int height = 0;
    bool shown = false;
    friend bool operator==(const CaretCell &, const CaretCell &) = default;
};

class HostWindow {
public:
    HostWindow(std::uint32_t id, PixelRect screenRect, int cellHeight, int cellWidth);

    std::uint32_t id() const { return id_; }
    const PixelRect &screenRect() const { return screenRect_; }
    int cellHeight() const { return cellHeight_; }
    int cellWidth() const { return cellWidth_; }
    int rows() const { return rows_; }
    int columns() const { return columns_; }

    // What the window was opened with.
    int flags = 0;
    int colourScheme = 0;
    std::string colourList;  // bytes without the terminating zero; empty = none
    std::string border;      // kBorderSize bytes, or empty for none
    std::string title;
    Hwnd nativeHandle = 0;   // the platform window behind it, 0 = none

    // Visibility and stacking (a larger order is nearer the front), and the
    // visibility and stacking actions (sub-codes) in the order they came.
    bool visible = true;
    int stackOrder = 0;
    std::vector<int> actions;
    bool released = false;

    // The output position, in pixels inside the window.
    void setPosition(int x, int y);
    int positionX() const { return x_; }
    int positionY() const { return y_; }
    // The cell of the output position.
    int positionRow() const;
    int positionColumn() const;

    // The caret of the native window behind this window, read from the
    // platform's window layer each time; none without a native window or
    // while it has no caret.
    std::optional<CaretCell> caret() const;

    // Writes at the output position with the output attribute and advances
    // it by one cell; what falls outside the grid is not drawn.
    void putChar(std::uint8_t character);
    void putText(std::string_view bytes);
    // Moves the cells of rect by dy, dx pixels (down and right positive),
    // blanking the cells left behind; both 0 blanks the rectangle.
    void scroll(const PixelRect &rect, int dy, int dx);
    // Blanks every cell; the output position stays.
    void clear();

    // The attribute of blanked cells (the window's colour) and that of
    // characters written from now on.
    void setWindowAttribute(std::uint8_t attribute) { windowAttribute_ = attribute; }
    void setOutputAttribute(std::uint8_t attribute) { outputAttribute_ = attribute; }
    std::uint8_t windowAttribute() const { return windowAttribute_; }
    std::uint8_t outputAttribute() const { return outputAttribute_; }

    // Throws HostKitError outside the grid.
    const Cell &cell(int row, int column) const;
    // The characters of a row (a zero byte shows as a space).
    std::string row(int row) const;
    std::string attributes(int row) const;
    // Every row followed by "\n"; with border, framed by the border and the
    // title centred in the top line (a window without a border is unframed).
    std::string text(bool withBorder = false) const;

private:
    Cell blank() const { return Cell{' ', windowAttribute_}; }

    std::uint32_t id_;
    PixelRect screenRect_;
    int cellHeight_;
    int cellWidth_;
    int rows_;
    int columns_;
    std::vector<Cell> cells_;
    int x_ = 0;
    int y_ = 0;
    std::uint8_t windowAttribute_ = kDefaultAttribute;
    std::uint8_t outputAttribute_ = kDefaultAttribute;
};

} // namespace pelion::hostkit
