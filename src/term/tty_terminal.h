// The TTY terminal: received characters shown as they come, typed keys
// sent unchanged.  TtyPutChar is also how every other emulation, local echo,
// the display functions and the ASCII transfers show a character.
#pragma once

#include <cstdint>

#include "comm/port_table.h"

namespace pelion {

// Shows the low 8 bits of ch at the cursor and moves the cursor: 32 to 255
// are drawn, with a wrap as soon as the last column is written; 7 beeps, 8
// blanks the cell to the left, 9 tabs, 10 feeds a line, 12 clears the
// window, 13 returns to column 0, and the other controls are ignored.
// Wrapping and line feeds use the window's own size (winRight - winLeft,
// winBottom - winTop) as the last column and line.
void TtyPutChar(PortRecord &record, int ch);

}  // namespace pelion
