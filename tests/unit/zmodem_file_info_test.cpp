// The file information of a ZMODEM offer: reading it, writing it, and the
// file times it carries.
#include "transfer/zmodem_file_info.h"

#include <gtest/gtest.h>

#include <string>

namespace pelion {
namespace {

TEST(ZmodemFileInfo, ReadsTheLengthAndTheOctalTime) {
    struct Case {
        std::string text;
        std::int32_t length;
        std::int32_t time;
    } cases[] = {
        {"5000000 14606123456 100644 0 1 5000000", 5000000, 014606123456},
        {"10 1", 10, 1},
        {" \t42 17", 42, 017},
        {"+7 10", 7, 010},
        {"-3 10", -3, 010},
        {"123", 123, 0},        // no time
        {"123\t456", 123, 0},   // only a space leads to the time
        {"12 89", 12, 0},       // not octal
        {"x 17", 0, 0},         // no number, so nothing follows one
        {"", 0, 0},
    };
    for (const Case &c : cases) {
        OfferedFile offered = ParseFileInfo(c.text.data(), c.text.size());
        EXPECT_EQ(offered.length, c.length) << c.text;
        EXPECT_EQ(offered.time, c.time) << c.text;
    }
}

TEST(ZmodemFileInfo, StopsAtTheEndOfWhatWasReceived) {
    // "1234 777" received only up to "12".
    OfferedFile offered = ParseFileInfo("1234 777", 2);
    EXPECT_EQ(offered.length, 12);
    EXPECT_EQ(offered.time, 0);
    offered = ParseFileInfo("1234 777", 6);
    EXPECT_EQ(offered.time, 07);
}

TEST(ZmodemFileInfo, WritesTheOfferOfASender) {
    char out[64];
    std::size_t n = FormatFileInfo(out, sizeof out, 10, 01234567, 2, 20);
    EXPECT_EQ(std::string(out, n), "10 1234567 0 0 2 20");
    EXPECT_EQ(out[n], '\0');
    // A time past 2038 travels as the unsigned count.
    n = FormatFileInfo(out, sizeof out, 0, static_cast<std::int32_t>(0x80000000u), 1, 0);
    EXPECT_EQ(std::string(out, n), "0 20000000000 0 0 1 0");
    EXPECT_EQ(FormatFileInfo(out, 8, 10, 01234567, 2, 20), 0u);
}

// The time travels as an unsigned 32-bit count of seconds, and comes
// back as that count.
TEST(ZmodemFileInfo, CarriesWallClockSecondsAsAnUnsignedCount) {
    struct Case {
        std::int64_t wallClock;
        std::uint32_t offered;
    } cases[] = {
        {1709210097, 1709210097u},  // an odd second stays
        {2147483648, 2147483648u},  // past 2038
        {-1, 0u},                   // before 1970: no time
        {std::int64_t{1} << 33, 0xFFFFFFFFu},
    };
    for (const Case &c : cases) EXPECT_EQ(static_cast<std::uint32_t>(OfferedSeconds(c.wallClock)), c.offered);
    EXPECT_EQ(WallClockOfOffered(static_cast<std::int32_t>(0x80000000u)), 2147483648);
}

}  // namespace
}  // namespace pelion
