// The screen operations every emulation is built on: inserting, deleting,
// erasing and scrolling through the host's scroll service on pixel
// rectangles of the window, and the cursor moves.  Only the cursor moves
// move the cursor.  The rectangles reach to the line winBottom and the
// column winRight.
#pragma once

#include "comm/port_table.h"

namespace pelion {

// n lines at the cursor line, n clipped to the lines from there down: the
// lines below move down (insert) or up (delete), blanks coming in.
void TermInsertLines(PortRecord &record, int n);
void TermDeleteLines(PortRecord &record, int n);
// n cells at the cursor, n clipped to the cells from there to the right.
void TermInsertChars(PortRecord &record, int n);
void TermDeleteChars(PortRecord &record, int n);

// Move by n when the cell reached lies inside the limits, else not at all.
void TermCursorUp(PortRecord &record, int n);
void TermCursorDown(PortRecord &record, int n);
void TermCursorLeft(PortRecord &record, int n);
void TermCursorRight(PortRecord &record, int n);
// Move by n, stopping at the window's edge (line 0 and winBottom, column 0
// and winRight).
void TermMoveUp(PortRecord &record, int n);
void TermMoveDown(PortRecord &record, int n);
void TermMoveLeft(PortRecord &record, int n);
void TermMoveRight(PortRecord &record, int n);
// One column left, not past column 0, erasing nothing.
void TermCursorBack(PortRecord &record);

// Blanks line row from column to its end, and from its start through column.
void TermEraseLine(PortRecord &record, int row, int column);
void TermEraseLineStart(PortRecord &record, int row, int column);

// The whole window, one line up or down.
void TermScrollUp(PortRecord &record);
void TermScrollDown(PortRecord &record);

}  // namespace pelion
