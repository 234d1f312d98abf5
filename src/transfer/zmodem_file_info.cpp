/*
 * Turns a file's length and time into text (length in decimal, time in octal) and back, carrying
 * times as unsigned 32-bit counts in signed fields.
 */
#include "transfer/zmodem_file_info.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace pelion {
namespace {

bool IsDigit(char c, int base) { return c >= '0' && c < '0' + base; }

}  // namespace

OfferedFile ParseFileInfo(const char *text, std::size_t size) {
    OfferedFile offered;
    std::size_t i = 0;
    while (i < size && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint32_t length = 0;
    for (; i < size && IsDigit(text[i], 10); ++i) length = length * 10 + static_cast<std::uint32_t>(text[i] - '0');
    // Unsigned arithmetic wraps where signed would overflow: "-5" gives -5, "4294967295" gives -1.
    offered.length = static_cast<std::int32_t>(negative ? 0u - length : length);
    if (i >= size || text[i] != ' ') return offered;
    std::uint32_t time = 0;
    // No blanks or sign are skipped here, so a second space leaves the time 0; "17" gives 15.
    for (++i; i < size && IsDigit(text[i], 8); ++i) time = time * 8 + static_cast<std::uint32_t>(text[i] - '0');
    offered.time = static_cast<std::int32_t>(time);
    return offered;
}

std::size_t FormatFileInfo(char *out, std::size_t outSize, std::int32_t length, std::int32_t time,
                           std::int32_t filesLeft, std::int32_t bytesLeft) {
    // Without the 32-bit cast, a negative time would sign-extend where long has 64 bits; -1 prints
    // as 37777777777.
    int written = std::snprintf(out, outSize, "%ld %lo 0 0 %ld %ld", static_cast<long>(length),
                                static_cast<unsigned long>(static_cast<std::uint32_t>(time)),
                                static_cast<long>(filesLeft), static_cast<long>(bytesLeft));
    // A result equal to outSize already lost its last character to the terminating zero.
    if (written < 0 || static_cast<std::size_t>(written) >= outSize) return 0;
    return static_cast<std::size_t>(written);
}

std::int32_t OfferedSeconds(std::int64_t wallClock) {
    // Counts from 2147483648 up come back negative, with their bits intact.
    auto count = static_cast<std::uint32_t>(std::clamp<std::int64_t>(wallClock, 0, UINT32_MAX));
    return static_cast<std::int32_t>(count);
}

}  // namespace pelion
