/*
 * Parses and builds the text that describes an offered file, and converts file times between DOS
 * words and a count of seconds. The functions share no state; a sender can pass the result of
 * SecondsOfFileTime to FormatFileInfo, and a receiver the parsed time to FileTimeOfSeconds. Counts
 * cross the signed fields as 32-bit patterns, so both directions must keep the unsigned casts.
 */
#include "transfer/zmodem_file_info.h"

#include <chrono>
#include <cstdio>

namespace pelion {
namespace {

constexpr std::int32_t kSecondsPerDay = 86400;
constexpr int kFirstYear = 1980;  // the first year the DOS date word holds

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
    // Negating in unsigned arithmetic keeps every digit string defined: "-5" becomes 4294967291,
    // which the cast stores as -5.
    offered.length = static_cast<std::int32_t>(negative ? 0u - length : length);
    if (i >= size || text[i] != ' ') return offered;
    std::uint32_t time = 0;
    for (++i; i < size && IsDigit(text[i], 8); ++i) time = time * 8 + static_cast<std::uint32_t>(text[i] - '0');
    offered.time = static_cast<std::int32_t>(time);
    return offered;
}

std::size_t FormatFileInfo(char *out, std::size_t outSize, std::int32_t length, std::int32_t time,
                           std::int32_t filesLeft, std::int32_t bytesLeft) {
    int written = std::snprintf(out, outSize, "%ld %lo 0 0 %ld %ld", static_cast<long>(length),
                                static_cast<unsigned long>(static_cast<std::uint32_t>(time)),
                                static_cast<long>(filesLeft), static_cast<long>(bytesLeft));
    // snprintf returns the length it needed, without the zero, so a result equal to outSize
    // already means the last character was cut.
    if (written < 0 || static_cast<std::size_t>(written) >= outSize) return 0;
    return static_cast<std::size_t>(written);
}

std::int32_t SecondsOfFileTime(DosDateTime written) {
    using namespace std::chrono;
    // The date word holds years since 1980 above bit 8, the month in bits 5 to 8 and the day
    // below: 0x0021 is 1980-01-01, day 3652, or 315532800 seconds.
    year_month_day date{year{kFirstYear + (written.date >> 9)}, month{(written.date >> 5) & 0x0Fu},
                        day{written.date & 0x1Fu}};
    std::int64_t days = sys_days{date}.time_since_epoch().count();
    std::int64_t seconds = days * kSecondsPerDay + (written.time >> 11) * 3600 +
                           ((written.time >> 5) & 0x3F) * 60 + (written.time & 0x1F) * 2;
    // Past 2038 the count only fits the field read as unsigned.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds));
}

DosDateTime FileTimeOfSeconds(std::int32_t seconds) {
    using namespace std::chrono;
    // Widening through unsigned keeps counts past 2038 positive; a direct conversion would
    // sign-extend them to dates before 1970.
    std::int64_t count = static_cast<std::uint32_t>(seconds);
    auto days = static_cast<int>(count / kSecondsPerDay);
    auto rest = static_cast<int>(count % kSecondsPerDay);
    year_month_day date{sys_days{std::chrono::days{days}}};
    int y = static_cast<int>(date.year());
    // Must come before the packing, since the date word has no way to hold a year below 1980.
    if (y < kFirstYear) return MakeDosDateTime(kFirstYear, 1, 1, 0, 0, 0);
    return MakeDosDateTime(y, static_cast<int>(unsigned{date.month()}),
                           static_cast<int>(unsigned{date.day()}), rest / 3600, rest / 60 % 60, rest % 60);
}

}  // namespace pelion
