// Files and directories: the file calls and the DOS-style directory
// services the library uses, on the host system's own files.
//
// Paths are the host's paths: both "/" and "\" separate directories, and
// there are no drive letters.  A path names a file relative to the process's
// current directory unless it starts with a separator.
//
// Wildcards stand only in the last component of a search pattern and match
// case-insensitively: "?" one character, "*" any run of characters (none
// included), and a pattern ending in ".*" also matches a name without a dot
// that matches the part before it, so "*" and "*.*" both match every name.
// A name without wildcards names exactly that entry, with its case.
//
// Failures of the directory services come back as DOS error numbers
// (kDosFileNotFound and the others below), 0 meaning success.  File times
// are local wall-clock times in the packed DOS date and time words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- File handles --------------------------------------------------------

// A file opened by _lopen or _lcreat; HFILE_ERROR for none.  Only handles
// these calls gave out are accepted by the others, so closing a stale
// handle twice cannot close a descriptor the process uses for something
// else.
using HFILE = int;
constexpr HFILE HFILE_ERROR = -1;

// Access modes of _lopen (the low four bits; sharing bits above are
// accepted and ignored).
constexpr int OF_READ = 0;
constexpr int OF_WRITE = 1;
constexpr int OF_READWRITE = 2;

// Origins of _llseek.
constexpr int FILE_BEGIN = 0;
constexpr int FILE_CURRENT = 1;
constexpr int FILE_END = 2;

// Opens an existing file; HFILE_ERROR when it cannot be opened with that
// access.
HFILE _lopen(const char *path, int mode);
// Creates a file, or truncates an existing one, and opens it for reading
// and writing.  The attribute FA_READONLY makes a new file read-only for
// later opens; the other attribute bits are accepted and ignored.
HFILE _lcreat(const char *path, int attribute);
// Reads up to count bytes; the number read (0 at the end of the file) or
// HFILE_ERROR.
std::int32_t _lread(HFILE file, void *buffer, std::uint32_t count);
// Writes count bytes; the number written or HFILE_ERROR.  A count of 0
// writes nothing.
std::int32_t _lwrite(HFILE file, const void *buffer, std::uint32_t count);
// Moves the file position; the new position from the start of the file, or
// HFILE_ERROR (also for a position before the start or past 2^31 - 1).
std::int32_t _llseek(HFILE file, std::int32_t offset, int origin);
// 0, or HFILE_ERROR for a handle that is not open.
HFILE _lclose(HFILE file);

// ---- Attributes, DOS error numbers, dates and times ----------------------

// Attribute bits of a directory entry.  Read-only: the owner may not write
// the file.  Hidden: the name starts with a dot.  System: neither a
// regular file nor a directory (devices, pipes, sockets).  Volume labels
// and the archive bit do not exist on this platform.
constexpr unsigned FA_NORMAL = 0x00;
constexpr unsigned FA_READONLY = 0x01;
constexpr unsigned FA_HIDDEN = 0x02;
constexpr unsigned FA_SYSTEM = 0x04;
constexpr unsigned FA_DIRECTORY = 0x10;

constexpr int kDosFileNotFound = 2;
constexpr int kDosPathNotFound = 3;
constexpr int kDosAccessDenied = 5;  // also: a directory that is not empty, or exists
constexpr int kDosInvalidHandle = 6;
constexpr int kDosCurrentDirectory = 16;
constexpr int kDosNoMoreFiles = 18;

// The packed DOS date (bits 15-9 years since 1980, 8-5 month, 4-0 day) and
// time (bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2).
struct DosDateTime {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    friend bool operator==(const DosDateTime &, const DosDateTime &) = default;
};

constexpr DosDateTime MakeDosDateTime(int year, int month, int day, int hour, int minute,
                                      int second) {
    return {static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day),
            static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2))};
}

// ---- Directory search ----------------------------------------------------

// A directory entry as a search or a status query finds it.
struct FindRecord {
    std::string name;         // the entry's name, without its directory
    std::uint32_t size = 0;   // bytes (0 for a directory; 2^32 - 1 for larger files)
    unsigned attributes = 0;  // FA_ bits
    DosDateTime written;      // last modification, local wall-clock time
};

// The private state of one search, owned by the caller: as many searches
// as there are states may run at once, and nothing is shared between them.
// It needs no closing; the found entry stays valid until the next call.
class FindState {
public:
    const FindRecord &found() const { return found_; }

private:
    friend int DosFindFirst(const char *pattern, unsigned attributes, FindState *state);
    friend int DosFindNext(FindState *state);

    std::string directory_;            // with its trailing separator, or empty
    std::vector<std::string> names_;   // the matching names, in byte order
    std::size_t next_ = 0;             // the next name to try
    unsigned attributes_ = 0;          // the search mask
    FindRecord found_;
};

// Starts a search for pattern (wildcards in its last component only).
// Entries that are normal or read-only files are always found; directories,
// hidden and system entries only when their bits are in attributes.  "."
// and ".." are found only by those names, never by wildcards, and a pattern
// ending in a separator names that directory itself as ".".  Wildcard
// matches come in byte order of their names.  0 and the first entry in
// state->found(), or kDosFileNotFound (nothing matches), kDosPathNotFound
// (the directory part does not exist or is not a directory) or
// kDosAccessDenied (the directory cannot be read).
int DosFindFirst(const char *pattern, unsigned attributes, FindState *state);
// The next entry of the search: 0, or kDosNoMoreFiles.  An entry removed
// since the search started is passed over.
int DosFindNext(FindState *state);

// The entry that path names (any attributes): 0, or kDosFileNotFound,
// kDosPathNotFound, kDosAccessDenied.
int DosFileStatus(const char *path, FindRecord *record);

// ---- Directories ---------------------------------------------------------

// Creates a directory: 0, or kDosPathNotFound (its parent does not exist),
// kDosAccessDenied (it exists already, or may not be created).
int DosMakeDir(const char *path);
// Removes an empty directory: 0, or kDosPathNotFound (it does not exist or
// is not a directory), kDosAccessDenied (it still holds entries, or may not
// be removed), kDosCurrentDirectory (it is the current directory).
int DosRemoveDir(const char *path);

// ---- Dates, times and sizes of files -------------------------------------

// Times before 1980-01-01 00:00:00 or after 2107-12-31 23:59:58, which the
// words cannot hold, are read as those limits.  When a time is set, fields
// out of range carry over into the next larger field.

// The last modification of an open file: 0, or kDosInvalidHandle.
int DosGetFileTime(HFILE file, DosDateTime *written);
// Sets the last modification of an open file: 0, or kDosInvalidHandle,
// kDosAccessDenied.
int DosSetFileTime(HFILE file, DosDateTime written);
// The same by path, for a file that is not open: 0, or kDosFileNotFound,
// kDosPathNotFound, kDosAccessDenied.
int DosSetPathTime(const char *path, DosDateTime written);
// The last modification of an open file to the second, as local
// wall-clock time: the seconds from 1970-01-01 00:00:00 to the date and
// time the local clock showed, with no time-zone offset.  0, or
// kDosInvalidHandle.
int DosGetFileSeconds(HFILE file, std::int64_t *wallClock);
// Sets the last modification of a file that is not open to such a count
// of seconds: 0, or kDosFileNotFound, kDosPathNotFound, kDosAccessDenied.
int DosSetPathSeconds(const char *path, std::int64_t wallClock);
// The size of an open file (2^32 - 1 for larger files): 0, or
// kDosInvalidHandle.
int DosGetFileSize(HFILE file, std::uint32_t *size);
