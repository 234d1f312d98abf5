// What the two transfer status windows (XMODEM and YMODEM, and ZMODEM)
// share in how they are laid out and drawn: a host window 40 character
// cells wide, opened at a place given in cells from the font cell measured
// in a probe window, labels from column 1, values from column 21, numbers,
// percentages and a bar of ten cells, the hold at the end.  Each window
// keeps its own rows and texts.
#pragma once

#include <cstdint>

#include "host/services.h"

namespace pelion {

// The double-line box drawn around the library's windows (code page 437):
// horizontal, horizontal, vertical, vertical, then the four corners, twice.
inline constexpr std::uint8_t kWindowBorder[16] = {0xCD, 0xCD, 0xBA, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC,
                                                   0xCD, 0xCD, 0xBA, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC};

inline constexpr int kStatusValueColumn = 21;
inline constexpr int kStatusBarLength = 10;

// Where the texts of an open status window go.
class StatusPainter {
public:
    StatusPainter(HostWindow window, int charHeight, int charWidth)
        : window_(window), height_(charHeight), width_(charWidth) {}

    // The pixel row where a text row begins.
    int top(int row) const { return row * height_; }
    void text(int row, int column, const char *text) const;
    void value(int row, const char *text) const { this->text(row, kStatusValueColumn, text); }
    // A signed decimal, then the suffix, in the value column.
    void number(int row, std::int32_t n, const char *suffix = "") const;
    // count cells of one character from the value column on.
    void bar(int row, int count, std::uint8_t cell) const;
    // Clears the value column between the pixel rows top and bottom.
    void clear(int top, int bottom) const;

private:
    HostWindow window_;
    int height_;
    int width_;
};

struct OpenedStatusWindow {
    HostWindow window;
    int charHeight;
    int charWidth;
};

// Measures the font cell in a probe window, then opens the status window
// of rows by 40 cells at (winRow, winCol) in cells, shows it and writes
// the rows' labels.
OpenedStatusWindow OpenStatusWindow(int winRow, int winCol, int rows, const char *const labels[]);
// Keeps the window up for the hold seconds, dispatching messages; any key
// ends the hold at once.  Then releases a window that is open and sets
// its identifier to 0.
void HoldAndRelease(HostWindow &window, std::int16_t holdSeconds);

}  // namespace pelion
