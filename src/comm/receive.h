// Reading the driver's receive queue, and the two receive waits the whole
// library uses.  The waits poll: each pass asks the driver once, reads the
// tick counter once and dispatches at most one window message.
#pragma once

#include <cstdint>

namespace pelion {

// The next byte of the receive queue (0-255), or PLCQUEUEISEMPTY when none
// could be read (a driver error is cleared first).
int CommGetByte(int id);
// Takes count bytes from the receive queue in one read of the driver; true
// when it had them all (a driver error is cleared when it had none).
bool CommGetBytes(int id, std::uint8_t *buffer, std::uint16_t count);
// The next byte received within the time-out, or PLCTIMEDOUT.
int WaitRxByte(int id, std::int32_t ticks);
// 0 as soon as the receive queue holds at least count bytes, or PLCTIMEDOUT.
int WaitRxCount(int id, std::int32_t ticks, std::uint16_t count);

}  // namespace pelion
