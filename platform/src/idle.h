// The idle wait's view of the driver: in-process I/O, and the caller's own.
//
// In test mode the virtual clock must not run ahead of bytes that are still
// moving inside the process (a loop-back echo, one end of an in-process
// cable to the other), or a time-out would expire before data that is
// already on its way.  Every driver I/O side counts as busy while it is not
// blocked waiting for work; the idle wait of test mode lets time pass only
// when none is busy.
#pragma once

namespace pelion::platform {

// Adds delta (+1 or -1) to the number of busy I/O sides.
void CountBusyIo(int delta);

// The caller took bytes from a receive queue or gave bytes to a transmit
// queue: it has work, so its next idle wait returns at once, and a loop
// that takes what is waiting a byte at a time between waits never gives
// the processor away while bytes are left.  On the caller's thread only
// (it does not wake a wait, there is none); costs a load when repeated.
void NoteCallerIo();

// The set of lines the caller's idle wait watches for input, kept across
// waits: the driver adds a line, under its port's identifier, while the
// caller may read it itself, and removes it before it closes and whenever
// the caller must not read it now.  On the caller's thread only.  False:
// the line could not be added (the wait does not watch it).
bool WatchLine(int fd, int id);
void UnwatchLine(int fd);

}  // namespace pelion::platform
