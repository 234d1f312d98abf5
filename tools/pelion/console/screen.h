// The screen the user sees, as cells: the output area behind, the host's
// windows over it from the back to the front, each at its cell position
// with its border and title.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/output_area.h"
#include "pelion/hostkit/window_set.h"
#include "pelion/platform/window.h"

namespace pelion::console {

// How a cell looks: a PC text attribute (low four bits the foreground,
// high four the background), or the terminal's own colours.
struct Style {
    std::uint8_t attribute = 0x07;
    bool plain = true;
    friend bool operator==(const Style &, const Style &) = default;
};

// A cell holds a byte of code page 437; the renderer shows it as the glyph
// the PC screen showed (control bytes too).
struct ScreenCell {
    std::uint8_t character = ' ';
    Style style;
    friend bool operator==(const ScreenCell &, const ScreenCell &) = default;
};

struct Cursor {
    bool visible = false;
    int row = 0;
    int column = 0;
    friend bool operator==(const Cursor &, const Cursor &) = default;
};

class ScreenImage {
public:
    ScreenImage(int rows, int columns)
        : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows) * columns)
    {
    }
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    const ScreenCell &at(int row, int column) const { return cells_[row * columns_ + column]; }
    // Outside the screen: not drawn.
    void put(int row, int column, ScreenCell cell);

    // Cursor the screen shows, if any.
    Cursor cursor;

private:
    int rows_;
    int columns_;
    std::vector<ScreenCell> cells_;
};

struct ScreenLayout {
    int rows = 25;
    int columns = 80;
    // The host's font cell, in pixels, that maps window pixels to cells.
    int cellHeight = 16;
    int cellWidth = 8;
    // Rows of the output the screen is scrolled back by (PgUp in the
    // command window); 0 shows its end.
    int scrolledBack = 0;
};

// A hint added to one window's title (how to leave its session).
struct TitleHint {
    std::uint32_t window = 0;
    std::string text;
};

// The output area's lines as screen rows of at most columns characters:
// a longer line goes on in the next row, as on a terminal.
std::vector<std::string> outputRows(const OutputArea &output, int columns);

// The caret of a native window, as the platform's window layer has it.
using CaretLookup = std::function<std::optional<pelion::platform::Caret>(Hwnd)>;

// The windows drawn are the open, visible ones in `shown` (windows the
// library drew in: a window opened only to measure the font never shows).
// The output area fills the screen from the top, its last rows when it
// has more than the screen (or those scrolledBack rows before them).  A window's border beyond the screen's top or
// left edge moves the windows down or right by one, when they fit.  The
// cursor is the caret of the window in front, when its native window has
// one that shows.
ScreenImage composeScreen(const ScreenLayout &layout, const OutputArea &output,
                          const hostkit::WindowSet &windows, const std::set<std::uint32_t> &shown,
                          const CaretLookup &caret, const TitleHint &hint = {});

// Draws one window (with its border and title) onto the image, its cell
// position moved by rowOffset and columnOffset.
void drawWindow(ScreenImage &image, const hostkit::HostWindow &window, const ScreenLayout &layout,
                int rowOffset = 0, int columnOffset = 0, const TitleHint &hint = {});

// A window as lines of text (code page 437), framed by its border and
// title when it has a border.
std::vector<std::string> windowLines(const hostkit::HostWindow &window);

} // namespace pelion::console
