// The driver's rules for the device control block: its defaults, the values
// it defines, and the speed a BaudRate field names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pelion/platform/comm.h"

namespace pelion::platform::comm {

// The block a port starts with: 9600 baud, 8 data bits, no parity, one stop
// bit, binary, no flow control, XON 17 and XOFF 19 with limits at a quarter
// of the receive queue.
DCB DefaultDcb(int id, std::size_t rxQueueSize);

// Bits per second named by a BaudRate field (a rate below 0xFF00, or one of
// the CBR_ codes); 0 when it names none.
std::uint32_t BaudRateOf(std::uint16_t field);

// 0 when every field the DCB defines has a defined value, else the IE_ code
// for the first that does not: IE_BAUDRATE, IE_BYTESIZE (outside 5 to 8),
// IE_DEFAULT (Parity above SPACEPARITY, StopBits above TWOSTOPBITS).
int CheckDcb(const DCB &dcb);

}  // namespace pelion::platform::comm
