// Screen operations and cursor moves of the terminal window.
#include "term/term_screen.h"

#include "term/term_window.h"

namespace pelion {
namespace {

// The pixel edges of the window's lines and columns.
int Top(const PortRecord &record, int row) { return record.cellHeight * row; }
int Left(const PortRecord &record, int column) { return record.cellWidth * column; }
// winBottom is the last line's index, so the edge lies one line further: with winBottom 24 and
// cells 16 pixels high it is 400.
int Bottom(const PortRecord &record) { return Top(record, record.winBottom + 1); }
int Right(const PortRecord &record) { return Left(record, record.winRight + 1); }

// n, or the lines (cells) from the cursor to the last when it reaches beyond.
int LinesFromCursor(const PortRecord &record, int n) {
    return record.cursorRow + n > record.winBottom ? record.winBottom - record.cursorRow + 1 : n;
}
int CellsFromCursor(const PortRecord &record, int n) {
    return record.cursorCol + n > record.winRight ? record.winRight - record.cursorCol + 1 : n;
}

// Positive lines shift down and negative ones up; the rectangle starts at the cursor line, so the
// lines above it stay as they are.
void ShiftLines(PortRecord &record, int lines) {
    TermScrollRect(record, Top(record, record.cursorRow), 0, Bottom(record), Right(record),
                   record.cellHeight * lines, 0);
}

// The rectangle is one line high, so cells pushed past winRight are lost and do not wrap to the
// next line.
void ShiftCells(PortRecord &record, int cells) {
    TermScrollRect(record, Top(record, record.cursorRow), Left(record, record.cursorCol),
                   Top(record, record.cursorRow + 1), Right(record), 0, record.cellWidth * cells);
}

void ScrollWindow(PortRecord &record, int lines) {
    TermScrollRect(record, 0, 0, Bottom(record), Right(record), record.cellHeight * lines, 0);
}

}  // namespace

void TermInsertLines(PortRecord &record, int n) { ShiftLines(record, LinesFromCursor(record, n)); }
void TermDeleteLines(PortRecord &record, int n) { ShiftLines(record, -LinesFromCursor(record, n)); }
void TermInsertChars(PortRecord &record, int n) { ShiftCells(record, CellsFromCursor(record, n)); }
void TermDeleteChars(PortRecord &record, int n) { ShiftCells(record, -CellsFromCursor(record, n)); }

void TermCursorUp(PortRecord &record, int n) {
    if (record.cursorRow - n >= 0) SetTermCursor(record, record.cursorRow - n, record.cursorCol);
}

void TermCursorDown(PortRecord &record, int n) {
    if (record.cursorRow + n <= record.winBottom)
        SetTermCursor(record, record.cursorRow + n, record.cursorCol);
}

void TermCursorLeft(PortRecord &record, int n) {
    if (record.cursorCol - n >= 0) SetTermCursor(record, record.cursorRow, record.cursorCol - n);
}

void TermCursorRight(PortRecord &record, int n) {
    if (record.cursorCol + n <= record.winRight)
        SetTermCursor(record, record.cursorRow, record.cursorCol + n);
}

void TermMoveUp(PortRecord &record, int n) {
    // The overshoot is settled here, so the test inside TermCursorUp holds whenever it is called
    // from this function.
    if (record.cursorRow - n < 0)
        SetTermCursor(record, 0, record.cursorCol);
    else
        TermCursorUp(record, n);
}

void TermMoveDown(PortRecord &record, int n) {
    if (record.cursorRow + n > record.winBottom)
        SetTermCursor(record, record.winBottom, record.cursorCol);
    else
        TermCursorDown(record, n);
}

void TermMoveLeft(PortRecord &record, int n) {
    if (record.cursorCol - n < 0)
        SetTermCursor(record, record.cursorRow, 0);
    else
        TermCursorLeft(record, n);
}

void TermMoveRight(PortRecord &record, int n) {
    if (record.cursorCol + n > record.winRight)
        SetTermCursor(record, record.cursorRow, record.winRight);
    else
        TermCursorRight(record, n);
}

void TermCursorBack(PortRecord &record) {
    // At column 0 the cursor is still set again, which puts the host's output position and the
    // caret back on it.
    SetTermCursor(record, record.cursorRow, record.cursorCol > 0 ? record.cursorCol - 1 : 0);
}

// Both shifts are 0, which blanks the rectangle instead of moving it.
void TermEraseLine(PortRecord &record, int row, int column) {
    TermScrollRect(record, Top(record, row), Left(record, column), Top(record, row + 1),
                   Right(record), 0, 0);
}

// The right edge is that of the cell at column, so this cell is blanked too: column 3 with cells 8
// pixels wide gives 32, covering cells 0 to 3.
void TermEraseLineStart(PortRecord &record, int row, int column) {
    TermScrollRect(record, Top(record, row), 0, Top(record, row + 1), Left(record, column + 1), 0,
                   0);
}

// A negative shift moves the contents up; the cursor keeps its line, so a caller that wants it
// elsewhere must move it.
void TermScrollUp(PortRecord &record) { ScrollWindow(record, -1); }
void TermScrollDown(PortRecord &record) { ScrollWindow(record, 1); }

}  // namespace pelion
