// Directory entries as the DOS services describe them, and the DOS errors
// of failed lookups.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "files/file_support.h"

namespace pelion::platform::files {

// Describes directory entries from stat results and turns errno values into DOS errors. StatEntry
// joins the directory and the name, then hands the status to RecordOf or the error to LookupError.
int LookupError(int error, const std::string &directory) {
    switch (error) {
    case EACCES:
    case EPERM:
        return kDosAccessDenied;
    case ENOENT: {
        struct stat status;
        const char *parent = directory.empty() ? "." : directory.c_str();
        // ENOENT alone does not tell which part is missing, so the parent is looked up too. For
        // "docs/a.txt", an existing docs gives kDosFileNotFound and a missing one
        // kDosPathNotFound.
        if (stat(parent, &status) == 0 && S_ISDIR(status.st_mode)) return kDosFileNotFound;
        return kDosPathNotFound;
    }
    default:  // ENOTDIR, ENAMETOOLONG, ELOOP: the path leads nowhere
        return kDosPathNotFound;
    }
}

FindRecord RecordOf(const std::string &name, const struct stat &status) {
    FindRecord record;
    record.name = name;
    if (S_ISDIR(status.st_mode))
        record.attributes |= FA_DIRECTORY;
    else if (!S_ISREG(status.st_mode))
        record.attributes |= FA_SYSTEM;
    // Only the owner's write bit counts, not whether this process may write.
    if ((status.st_mode & S_IWUSR) == 0) record.attributes |= FA_READONLY;
    if (name.size() > 1 && name[0] == '.' && name != "..") record.attributes |= FA_HIDDEN;
    if (S_ISREG(status.st_mode)) record.size = SizeOf(status);
    record.written = ToDosDateTime(status.st_mtime);
    return record;
}

std::uint32_t SizeOf(const struct stat &status) {
    return status.st_size > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<std::uint32_t>(status.st_size);
}

int StatEntry(const std::string &directory, const std::string &name, FindRecord *record) {
    struct stat status;
    // The directory must be empty or end in its separator, as SplitLast leaves it. On failure the
    // record stays untouched.
    if (stat((directory + name).c_str(), &status) != 0) return LookupError(errno, directory);
    *record = RecordOf(name, status);
    return 0;
}

}  // namespace pelion::platform::files
