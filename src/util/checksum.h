// The block checks of the library: the 8-bit additive checksum and the
// 16-bit CRC of XMODEM.  Every user (the buffer-check functions, the
// transfers) goes through these two routines.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelion {

// Sum of the bytes modulo 256.
std::uint8_t Checksum8(const void *data, std::size_t size);

// CRC-16 of XMODEM: polynomial 0x1021, initial value 0, bits not
// reflected, no final XOR.  crc is the value so far, so that a block can
// be checked in pieces: Crc16(b, n) == Crc16(b + k, n - k, Crc16(b, k)).
std::uint16_t Crc16(const void *data, std::size_t size, std::uint16_t crc = 0);

}  // namespace pelion
