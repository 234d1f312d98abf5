// A port's terminal window: creating it, its cursor and caret, drawing into
// it with the caret out of the way, and the key readers of terminal loops.
//
// The terminal keeps no character buffer: characters are drawn into the
// host window at its output position, and the port's record keeps only the
// cursor, the font cell and the window's place.  Pixel positions are
// (cellWidth * column, cellHeight * row).
#pragma once

#include <cstdint>

#include "comm/port_table.h"

namespace pelion {

// The two colour slots of HostWinSetColor.  What each colours is the
// host's (the host kit: 0 the window's blanks, -1 what is written).
constexpr int kWindowColourSlot = 0;
constexpr int kTextColourSlot = -1;

// Creates the port's terminal window if it has none; otherwise, when
// activate is true, brings it to the front.  Answers 1.
int OpenTermWindow(PortRecord &record, bool activate);

// Moves the cursor, the host's output position and the caret to a cell.
void SetTermCursor(PortRecord &record, int row, int column);

// Drawing, each with the window's caret hidden while it draws.
void TermDrawChar(PortRecord &record, std::uint8_t ch);
// Moves the contents of a pixel rectangle (top, left, bottom, right) by dy
// and dx pixels (down and right positive); both 0 blanks it.
void TermScrollRect(PortRecord &record, int top, int left, int bottom, int right, int dy,
                    int dx);
void TermClearWindow(PortRecord &record);

// The plain key reader: the host's next key code, 0 when none; the code
// 127 comes as 8, so that Delete reaches every emulation as a backspace.
int ReadTermKey(int port);
// ReadTermKey that also makes a key of the exit-key list the port's exit
// key, so that the loop ends on it.
int ReadTermKeyExitList(int port);

}  // namespace pelion
