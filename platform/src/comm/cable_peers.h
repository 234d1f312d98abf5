// The ends of cables open in this process.
//
// An end that puts bytes into the cable's socket wakes the other end's I/O
// side at once when that end is in this process.  Besides saving the other
// side a trip through poll, this keeps bytes in flight visible to the idle
// wait of test mode: the other side counts as busy from the moment the bytes
// are in the socket, so the virtual clock cannot pass while they travel.
#pragma once

#include <string>

#include "comm/backend.h"
#include "comm/cable_place.h"

namespace pelion::platform::comm {

// Records link as end `end` of the cable at socketPath, and forgets it
// again (when it is still that end).
void SetCableEnd(const std::string &socketPath, CableEnd end, PortLink *link);
void ForgetCableEnd(const std::string &socketPath, CableEnd end, PortLink *link);
// Wakes the other end of the cable at socketPath when it is in this process.
void WakeOtherEnd(const std::string &socketPath, CableEnd end);

}  // namespace pelion::platform::comm
