#include "util/checksum.h"

#include <array>

namespace pelion {
namespace {

// One step of the CRC: the byte b entering the register crc, by the usual
// 256-entry table of the polynomial (byteTable[i] is the CRC of the byte i
// alone).
//
// The CRC is linear and starts from 0, so the CRC of a run of bytes is the
// XOR of the CRCs of each byte followed by as many zero bytes as come after
// it, and a register value entering the run is the same as XORing it into
// the run's first two bytes.  slices[k][i], the CRC of the byte i followed
// by k zero bytes, thus lets eight bytes be taken in one step that gives
// exactly what eight single steps give.
constexpr int kSliceBytes = 8;
using Crc16Table = std::array<std::uint16_t, 256>;

constexpr std::uint16_t Step(const Crc16Table &byteTable, std::uint16_t crc, std::uint8_t b) {
    return static_cast<std::uint16_t>(byteTable[(crc >> 8) ^ b] ^ (crc << 8));
}

constexpr std::array<Crc16Table, kSliceBytes> MakeSlices() {
    std::array<Crc16Table, kSliceBytes> slices{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        slices[0][i] = crc;
    }
    for (int k = 1; k < kSliceBytes; ++k)
        for (unsigned i = 0; i < 256; ++i) slices[k][i] = Step(slices[0], slices[k - 1][i], 0);
    return slices;
}

constexpr std::array<Crc16Table, kSliceBytes> kSlices = MakeSlices();

}  // namespace

std::uint8_t Checksum8(const void *data, std::size_t size) {
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return sum;
}

std::uint16_t Crc16(const void *data, std::size_t size, std::uint16_t crc) {
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    const auto &t = kSlices;
    for (; size >= kSliceBytes; size -= kSliceBytes, bytes += kSliceBytes) {
        crc = static_cast<std::uint16_t>(
            t[7][bytes[0] ^ (crc >> 8)] ^ t[6][bytes[1] ^ (crc & 0xFF)] ^ t[5][bytes[2]] ^
            t[4][bytes[3]] ^ t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]]);
    }
    for (; size > 0; --size, ++bytes) crc = Step(t[0], crc, *bytes);
    return crc;
}

}  // namespace pelion
