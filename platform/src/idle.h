// The idle wait's view of in-process I/O.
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

}  // namespace pelion::platform
