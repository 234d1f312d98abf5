// The CRC-32 of ZMODEM frames against the standard check values, and the
// residue a receiver tests for.
#include "transfer/zmodem_crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelion {
namespace {

std::vector<std::uint8_t> AllByteValues() {
    std::vector<std::uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

TEST(ZmodemCrc32, GivesTheStandardCheckValues) {
    const std::string check = "123456789";
    EXPECT_EQ(Crc32(check.data(), check.size()), 0xCBF43926u);
    // With no bytes only the preset and the final complement remain, and they cancel out to 0.
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
    std::vector<std::uint8_t> all = AllByteValues();
    EXPECT_EQ(Crc32(all.data(), all.size()), 0x29058C73u);
}

TEST(ZmodemCrc32, TakesABlockInPiecesAsWhole) {
    std::vector<std::uint8_t> all = AllByteValues();
    std::uint32_t crc = kCrc32Preset;
    // 37 does not divide 256, so six full pieces are followed by a short one of 34 bytes.
    for (std::size_t at = 0; at < all.size(); at += 37)
        crc = Crc32Update(crc, all.data() + at, std::min<std::size_t>(37, all.size() - at));
    // Crc32Update carries the uncomplemented value from piece to piece, and the complement is
    // applied once, at the end.
    EXPECT_EQ(~crc, Crc32(all.data(), all.size()));
    EXPECT_EQ(Crc32Step(Crc32Update(kCrc32Preset, all.data(), 255), all[255]),
              Crc32Update(kCrc32Preset, all.data(), 256));
}

TEST(ZmodemCrc32, ABlockFollowedByItsCrcLeavesTheResidue) {
    for (std::string block : {std::string(), std::string("123456789"), std::string(1024, '\xFF')}) {
        std::uint32_t crc = Crc32(block.data(), block.size());
        // Appends the CRC low byte first: 0xCBF43926 becomes 26 39 F4 CB. In the opposite order
        // the residue would not come out.
        for (int i = 0; i < 4; ++i) block += static_cast<char>(crc >> (8 * i));
        EXPECT_EQ(Crc32Update(kCrc32Preset, block.data(), block.size()), kCrc32Residue);
        // Flips one bit. For the empty block this is the first CRC byte, so damage to the CRC
        // itself is covered too.
        block[0] ^= 1;
        EXPECT_NE(Crc32Update(kCrc32Preset, block.data(), block.size()), kCrc32Residue);
    }
}

}  // namespace
}  // namespace pelion
