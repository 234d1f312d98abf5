// Modification times and sizes of files.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "files/file_support.h"

using namespace pelion::platform::files;

namespace {

// Only the modification time is set; the access time stays.
struct ModificationTimes {
    // Element 0 is the access time and element 1 the modification time, the order futimens and
    // utimensat expect. DOS times count in two-second steps, so the nanoseconds are zero.
    explicit ModificationTimes(DosDateTime written) {
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = FromDosDateTime(written);
        times[1].tv_nsec = 0;
    }
    struct timespec times[2] = {};
};

}  // namespace

int DosGetFileTime(HFILE file, DosDateTime *written) {
    struct stat status;
    int descriptor = DescriptorOf(file);
    // An unknown handle stops the test before fstat runs; either failure leaves the caller's value
    // unwritten.
    if (descriptor < 0 || fstat(descriptor, &status) != 0) return kDosInvalidHandle;
    *written = ToDosDateTime(status.st_mtime);
    return 0;
}

int DosSetFileTime(HFILE file, DosDateTime written) {
    int descriptor = DescriptorOf(file);
    if (descriptor < 0) return kDosInvalidHandle;
    ModificationTimes change(written);
    return futimens(descriptor, change.times) == 0 ? 0 : kDosAccessDenied;
}

int DosSetPathTime(const char *path, DosDateTime written) {
    std::string hostPath = HostPath(path);
    ModificationTimes change(written);
    // AT_FDCWD resolves a relative path from the current directory, and flags of 0 make a symbolic
    // link's target change.
    if (utimensat(AT_FDCWD, hostPath.c_str(), change.times, 0) == 0) return 0;
    // The directory part lets LookupError tell a missing file from a missing directory.
    return LookupError(errno, SplitLast(hostPath).directory);
}

int DosGetFileSize(HFILE file, std::uint32_t *size) {
    struct stat status;
    int descriptor = DescriptorOf(file);
    if (descriptor < 0 || fstat(descriptor, &status) != 0) return kDosInvalidHandle;
    *size = SizeOf(status);
    return 0;
}
