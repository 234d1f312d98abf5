// The file information of a ZMODEM offer: the text behind the file name in
// the ZFILE subpacket ("length mtime(octal) mode serial files-left
// bytes-left"), and the file times it carries.
//
// A time travels as seconds from 1970-01-01 00:00:00 of the file's local
// wall-clock date and time: no time-zone or daylight-saving offset is added
// or removed on either side.  Files hold their times as DOS date and time
// words, to the even second.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pelion/platform/files.h"

namespace pelion {

// The numbers of an offer's information.  The length is the decimal number
// at its start (blanks and tabs before it skipped, a sign allowed); the
// time is the octal number after the space that follows it, 0 when no
// space follows.
struct OfferedFile {
    std::int32_t length = 0;
    std::int32_t time = 0;
};
OfferedFile ParseFileInfo(const char *text, std::size_t size);

// Writes "length time(octal) 0 0 filesLeft bytesLeft" and a terminating
// zero into out, which holds outSize bytes; returns the characters written
// (without the zero), or 0 when they do not fit.
std::size_t FormatFileInfo(char *out, std::size_t outSize, std::int32_t length, std::int32_t time,
                           std::int32_t filesLeft, std::int32_t bytesLeft);

// A file's wall-clock seconds (as the platform counts them) as the time
// that travels: an unsigned 32-bit count, so times before 1970 travel as
// 0 (no time) and those past 2106 as its last second.
std::int32_t OfferedSeconds(std::int64_t wallClock);
// A received time as wall-clock seconds: the count read as unsigned.
inline std::int64_t WallClockOfOffered(std::int32_t offered) { return static_cast<std::uint32_t>(offered); }

}  // namespace pelion
