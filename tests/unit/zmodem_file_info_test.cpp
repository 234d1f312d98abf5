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

TEST(ZmodemFileInfo, CountsFileTimesAsWallClockSecondsFrom1970) {
    struct Case {
        DosDateTime written;
        std::uint32_t seconds;
    } cases[] = {
        {MakeDosDateTime(1980, 1, 1, 0, 0, 0), 315532800u},
        {MakeDosDateTime(2024, 2, 29, 12, 34, 56), 1709210096u},
        {MakeDosDateTime(2038, 1, 19, 3, 14, 8), 2147483648u},
        {MakeDosDateTime(2100, 12, 31, 23, 59, 58), 4133980798u},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(static_cast<std::uint32_t>(SecondsOfFileTime(c.written)), c.seconds) << c.seconds;
        EXPECT_EQ(FileTimeOfSeconds(static_cast<std::int32_t>(c.seconds)), c.written) << c.seconds;
    }
}

TEST(ZmodemFileInfo, GivesTheTimeAFileCanHold) {
    // Files hold even seconds, and nothing before 1980.
    EXPECT_EQ(FileTimeOfSeconds(1709210097), MakeDosDateTime(2024, 2, 29, 12, 34, 56));
    EXPECT_EQ(FileTimeOfSeconds(1), MakeDosDateTime(1980, 1, 1, 0, 0, 0));
}

}  // namespace
}  // namespace pelion
