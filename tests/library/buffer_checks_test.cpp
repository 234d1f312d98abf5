// Block checks over character data, the bit and byte helpers, and the bell.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "pelion/platform/window.h"
#include "support/library_fixture.h"

namespace pelion::testing {
namespace {

using namespace std::string_literals;

using BufferChecksTest = LibraryTest;

// The CRC-16 of XMODEM bit by bit, straight from its definition, as an
// oracle for the library's table-driven one.
std::uint16_t BitwiseCrc16(const std::string &data) {
    std::uint16_t crc = 0;
    for (unsigned char byte : data) {
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

TEST_F(BufferChecksTest, KnownValues) {
    struct Case {
        std::string data;
        std::int32_t sum, exclusiveOr, crc;
    } cases[] = {
        {"", 0, 0, 0},
        {"abc", 38, 96, 0x9DD6},
        {"123456789", 221, 49, 0x31C3},
        {"\xFF\xFF", 254, 0, 0x1D0F},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Int("PLCKSUMBUF", {Arg::text(c.data)}), c.sum) << c.data;
        EXPECT_EQ(Int("PLCXORBUF", {Arg::text(c.data)}), c.exclusiveOr) << c.data;
        EXPECT_EQ(Int("PLCRCBUF", {Arg::text(c.data)}), c.crc) << c.data;
    }
}

TEST_F(BufferChecksTest, ZeroBytesAreDataLikeAnyOther) {
    // Zeros add nothing to a sum or an exclusive OR, but they do move a CRC.
    std::string withZeros = "a\0\0b"s;
    EXPECT_EQ(Int("PLCKSUMBUF", {Arg::text(withZeros)}), ('a' + 'b') % 256);
    EXPECT_EQ(Int("PLCXORBUF", {Arg::text(withZeros)}), 'a' ^ 'b');
    EXPECT_EQ(Int("PLCRCBUF", {Arg::text(withZeros)}), BitwiseCrc16(withZeros));
    EXPECT_NE(Int("PLCRCBUF", {Arg::text(withZeros)}), Int("PLCRCBUF", {Arg::text("ab")}));
    EXPECT_EQ(Int("PLCKSUMBUF", {Arg::text("\x01\0\0\0\x02"s)}), 3);
    EXPECT_EQ(Int("PLCXORBUF", {Arg::text("\0\x80\0"s)}), 0x80);
}

// Every length up to a few multiples of any block the routine may take at
// once, with bytes of every value.
TEST_F(BufferChecksTest, CrcAgreesWithTheBitwiseDefinitionAtEveryLength) {
    std::string data;
    std::uint32_t state = 7;
    for (int length = 0; length <= 70; ++length) {
        EXPECT_EQ(Int("PLCRCBUF", {Arg::text(data)}), BitwiseCrc16(data)) << "length " << length;
        state = state * 1103515245u + 12345u;
        data.push_back(static_cast<char>(state >> 24));
    }
}

TEST_F(BufferChecksTest, BitAndByteHelpersUseTheLow16Bits) {
    struct Case {
        const char *function;
        std::vector<std::int32_t> args;
        std::int32_t result;
    } cases[] = {
        {"PLBITAND", {-1, -1}, 65535},
        {"PLBITAND", {0x12345, 0xFF0F}, 0x2305},
        {"PLBITAND", {0x10000, 0x10000}, 0},
        {"PLBITOR", {256, 1}, 257},
        {"PLBITOR", {0x10000, 1}, 1},
        {"PLBITOR", {INT_MIN, 0}, 0},
        {"PLBITOR", {-32768, 0}, 32768},
        {"PLHIGHBYTE", {0x1234}, 0x12},
        {"PLHIGHBYTE", {0x123456}, 0x34},
        {"PLHIGHBYTE", {-1}, 255},
        {"PLLOWBYTE", {0x1234}, 0x34},
        {"PLLOWBYTE", {-1}, 255},
        {"PLMAKEWORD", {0x1234, 0x5678}, 0x3478},
        {"PLMAKEWORD", {-1, -1}, 65535},
        {"PLMAKEWORD", {1, 256}, 256},
    };
    for (const Case &c : cases) {
        std::vector<Arg> args;
        for (std::int32_t a : c.args) args.push_back(Arg::integer(a));
        EXPECT_EQ(Int(c.function, args), c.result) << c.function << " " << c.args[0];
    }
}

TEST_F(BufferChecksTest, BellPlaysTheSoundTypeAndReturnsIt) {
    std::vector<unsigned> played;
    platform::SetBeepHandler([&](unsigned type) { played.push_back(type); });
    EXPECT_EQ(Int("PLRINGBELL"), -1);
    EXPECT_EQ(Int("PLRINGBELL", {Arg::integer(48)}), 48);
    EXPECT_EQ(Int("PLRINGBELL", {Arg::integer(0x10030)}), 48);
    EXPECT_EQ(Int("PLRINGBELL", {Arg::integer(0xFFFF)}), -1);
    platform::SetBeepHandler({});
    EXPECT_EQ(played, (std::vector<unsigned>{0xFFFF, 48, 48, 0xFFFF}));
}

}  // namespace
}  // namespace pelion::testing
