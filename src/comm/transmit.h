// Handing data to the driver's transmit queue.  Nothing here waits for the
// data to leave the port: callers that must not overrun the queue test its
// free space first.
#pragma once

#include <cstdint>

namespace pelion {

// 0 when the byte was queued, PLCQUEUEISFULL when the driver took nothing;
// when the driver reports an error, its error mask (which the call clears).
std::int32_t CommPutByte(int id, std::uint8_t byte);
// The number of bytes the driver took (0 to length); 0 for a port that is
// not open (identifier -1).  A driver error is cleared and not reported.
std::int32_t CommPutBlock(int id, const void *data, std::uint16_t length);
// CommPutBlock of the bytes before the terminating zero.
std::int32_t CommPutString(int id, const char *text);

}  // namespace pelion
