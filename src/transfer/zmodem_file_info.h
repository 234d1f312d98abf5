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

// A file time as the seconds that travel, and back.  The seconds are read
// as unsigned (so the count runs to 2106); a time before 1980, which a
// file cannot hold, becomes 1980-01-01 00:00:00, and an odd second the
// even second before it.
std::int32_t SecondsOfFileTime(DosDateTime written);
DosDateTime FileTimeOfSeconds(std::int32_t seconds);

}  // namespace pelion
