// What the file and directory services share: host paths, wildcard
// matching, DOS error numbers for the system's errors, DOS times, and the
// descriptors behind file handles.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "pelion/platform/files.h"

namespace pelion::platform::files {

// The path with every "\" turned into "/".
std::string HostPath(const char *path);

// A host path cut after its last separator: the directory part keeps the
// separator and is empty for a bare name.
struct SplitPath {
    std::string directory;
    std::string name;
};
SplitPath SplitLast(const std::string &hostPath);

bool HasWildcards(std::string_view name);
// Whether name matches pattern by the wildcard rules of files.h.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// The DOS error for a failed lookup (stat, open) of an entry in directory:
// kDosFileNotFound when the directory exists and only the entry is
// missing, kDosPathNotFound when the directory part does not lead to a
// directory, kDosAccessDenied when permission is lacking.
int LookupError(int error, const std::string &directory);

// The record of the entry name in directory; 0 or a DOS error.
int StatEntry(const std::string &directory, const std::string &name, FindRecord *record);
FindRecord RecordOf(const std::string &name, const struct stat &status);
// The size as the services report it: 2^32 - 1 for larger files.
std::uint32_t SizeOf(const struct stat &status);

DosDateTime ToDosDateTime(std::time_t time);
std::time_t FromDosDateTime(DosDateTime value);

// The descriptor behind a handle that _lopen or _lcreat gave out and that
// is still open; -1 for any other value.
int DescriptorOf(HFILE file);

}  // namespace pelion::platform::files
