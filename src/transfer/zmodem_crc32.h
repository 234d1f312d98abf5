// The 32-bit CRC of ZMODEM frames: the standard CRC of ZIP and Ethernet
// (reflected polynomial 0xEDB88320, register preset to all ones, result
// complemented).  The 16-bit CRC of the other frames is the library's one
// routine, Crc16 of util/checksum.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pelion {

// The register's value before the first byte.
constexpr std::uint32_t kCrc32Preset = 0xFFFFFFFFu;
// What the register holds, without the final complement, after a block and
// its own complemented CRC (least significant byte first) went through it.
constexpr std::uint32_t kCrc32Residue = 0xDEBB20E3u;

// The 256-entry table: kCrc32Table[i] is the register step of the byte i.
extern const std::array<std::uint32_t, 256> kCrc32Table;

// One byte into the register.
inline std::uint32_t Crc32Step(std::uint32_t crc, std::uint8_t byte) {
    return kCrc32Table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// A run of bytes into the register (eight at a time where it can, with the
// same result); no preset, no complement, so a block can be taken in
// pieces.
std::uint32_t Crc32Update(std::uint32_t crc, const void *data, std::size_t size);

// The finished CRC of one block: preset, every byte, complement.
inline std::uint32_t Crc32(const void *data, std::size_t size) {
    return ~Crc32Update(kCrc32Preset, data, size);
}

}  // namespace pelion
