// Local wall-clock times in the packed DOS date and time words.
#include "files/file_support.h"

namespace pelion::platform::files {
namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = kFirstYear + 127;

}  // namespace

DosDateTime ToDosDateTime(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    int year = local.tm_year + 1900;
    if (year < kFirstYear) return MakeDosDateTime(kFirstYear, 1, 1, 0, 0, 0);
    if (year > kLastYear) return MakeDosDateTime(kLastYear, 12, 31, 23, 59, 58);
    return MakeDosDateTime(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec);
}

std::time_t FromDosDateTime(DosDateTime value) {
    std::tm local{};
    local.tm_year = kFirstYear + (value.date >> 9) - 1900;
    local.tm_mon = ((value.date >> 5) & 0x0F) - 1;
    local.tm_mday = value.date & 0x1F;
    local.tm_hour = value.time >> 11;
    local.tm_min = (value.time >> 5) & 0x3F;
    local.tm_sec = (value.time & 0x1F) * 2;
    local.tm_isdst = -1;  // whatever the local rules say for that moment
    return std::mktime(&local);
}

}  // namespace pelion::platform::files
