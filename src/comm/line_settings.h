// The conversions between the library's line-setting values and the fields
// of the driver's device control block, one place each.
#pragma once

#include <cstdint>

namespace pelion {

// A rate in bits per second to the BaudRate field: rates up to 9600 and
// 57600 are written as themselves, the other rates the driver has codes for
// as those codes, any other rate as 0 (which the driver refuses).
std::uint16_t BaudToDcb(std::int32_t rate);
// The BaudRate field to a rate; 0 for a rate code without a rate.
std::int32_t DcbToBaud(std::uint16_t field);

// The library's parity codes (0 none, 8 odd, 24 even, 40 mark, 56 space:
// the parity bits of the UART's line control register) to the Parity field
// and back.  An unknown code is written as 255, which the driver refuses;
// an unknown field reads as -1.
std::uint8_t ParityToDcb(std::int32_t code);
std::int32_t DcbToParity(std::uint8_t field);

// The library's stop-bit codes (1 one, 2 two, 3 one and a half) to the
// StopBits field and back, with the same treatment of unknown values.
std::uint8_t StopBitsToDcb(std::int32_t code);
std::int32_t DcbToStopBits(std::uint8_t field);

}  // namespace pelion
