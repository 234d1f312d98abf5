// How full the driver's queues of a port are, and emptying them.  Every
// figure comes from GetCommError, which also clears the driver's pending
// error flags.
#pragma once

#include <cstdint>

namespace pelion {

// Bytes waiting in the receive and in the transmit queue.
std::uint16_t RxQueueCount(int id);
std::uint16_t TxQueueCount(int id);
bool RxQueueEmpty(int id);
bool TxQueueEmpty(int id);
// Free room in the transmit queue, and whether there is none.  The port's
// record is found with the identifier as its number (port n has the
// identifier n).  An identifier the driver rejects has no room and counts
// as full.
std::uint16_t TxQueueSpace(int id);
bool TxQueueFull(int id);
// Discard a queue; the driver's return, not translated.
int FlushRxQueue(int id);
int FlushTxQueue(int id);

}  // namespace pelion
