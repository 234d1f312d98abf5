#include "transfer/zmodem_crc32.h"

namespace pelion {
namespace {

using Crc32Table = std::array<std::uint32_t, 256>;

constexpr Crc32Table MakeTable() {
    Crc32Table table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        table[i] = crc;
    }
    return table;
}

// slices[k][i] is the register step of the byte i followed by k zero
// bytes.  The CRC is linear, so eight bytes can be taken in one step that
// gives exactly what eight single steps give: each byte's slice, by how
// many bytes follow it, XORed together.
constexpr int kSliceBytes = 8;

constexpr std::array<Crc32Table, kSliceBytes> MakeSlices() {
    std::array<Crc32Table, kSliceBytes> slices{};
    slices[0] = MakeTable();
    for (int k = 1; k < kSliceBytes; ++k)
        for (unsigned i = 0; i < 256; ++i)
            slices[k][i] = (slices[k - 1][i] >> 8) ^ slices[0][slices[k - 1][i] & 0xFF];
    return slices;
}

constexpr std::array<Crc32Table, kSliceBytes> kSlices = MakeSlices();

std::uint32_t Load32(const std::uint8_t *p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

constinit const std::array<std::uint32_t, 256> kCrc32Table = MakeTable();

std::uint32_t Crc32Update(std::uint32_t crc, const void *data, std::size_t size) {
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    const auto &t = kSlices;
    for (; size >= kSliceBytes; size -= kSliceBytes, bytes += kSliceBytes) {
        std::uint32_t low = Load32(bytes) ^ crc;
        std::uint32_t high = Load32(bytes + 4);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; size > 0; --size, ++bytes) crc = Crc32Step(crc, *bytes);
    return crc;
}

}  // namespace pelion
