// The progress window of the ZMODEM transfers: a host window of 11 rows by
// 40 columns with the protocol, the file, its size, the block check, the
// direction, the bytes moved, the last message and the share done as a
// percentage and a bar, held open a few seconds after the end.
#pragma once

#include "transfer/zmodem_record.h"

namespace pelion {

// The record's status hook: draws what the event (a StatusEvent) says has
// changed.  Progress within a tick of the last drawing is kept in the
// record and drawn by the record's pace later, always before the next
// other event draws.  Writes only statusWindow, charHeight, charWidth,
// lastMessage (cleared once shown), owedProgress and the pace's drawing
// state of the record.  Returns 1.
int ZmodemStatusWindow(ZmodemRecord &record, int event);

}  // namespace pelion
