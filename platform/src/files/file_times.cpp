// Modification times and sizes of files.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "files/file_support.h"

using namespace pelion::platform::files;

namespace {

// Only the modification time is set; the access time stays.
struct ModificationTimes {
    explicit ModificationTimes(std::time_t modified) {
        // Entry 0 is the access time and entry 1 the modification time, the order utimensat and
        // futimens expect.
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = modified;
        times[1].tv_nsec = 0;
    }
    // The packed seconds field counts in twos, so times set this way have even seconds: a field of
    // 3 means second 6.
    explicit ModificationTimes(DosDateTime written) : ModificationTimes(FromDosDateTime(written)) {}
    struct timespec times[2] = {};
};

int SetPathTimes(const char *path, const ModificationTimes &change) {
    std::string hostPath = HostPath(path);
    if (utimensat(AT_FDCWD, hostPath.c_str(), change.times, 0) == 0) return 0;
    // The directory part lets LookupError tell a missing file from a missing directory.
    return LookupError(errno, SplitLast(hostPath).directory);
}

}  // namespace

int DosGetFileTime(HFILE file, DosDateTime *written) {
    struct stat status;
    int descriptor = DescriptorOf(file);
    // The descriptor is tested first, and *written is left alone on failure.
    if (descriptor < 0 || fstat(descriptor, &status) != 0) return kDosInvalidHandle;
    *written = ToDosDateTime(status.st_mtime);
    return 0;
}

int DosSetFileTime(HFILE file, DosDateTime written) {
    int descriptor = DescriptorOf(file);
    if (descriptor < 0) return kDosInvalidHandle;
    ModificationTimes change(written);
    // The handle is known to be good by now, so any failure is reported as access denied.
    return futimens(descriptor, change.times) == 0 ? 0 : kDosAccessDenied;
}

int DosSetPathTime(const char *path, DosDateTime written) { return SetPathTimes(path, ModificationTimes(written)); }

int DosGetFileSeconds(HFILE file, std::int64_t *wallClock) {
    struct stat status;
    int descriptor = DescriptorOf(file);
    if (descriptor < 0 || fstat(descriptor, &status) != 0) return kDosInvalidHandle;
    // The local fields are counted as if they were UTC: in a zone two hours ahead, the result is
    // st_mtime + 7200.
    std::tm fields{};
    localtime_r(&status.st_mtime, &fields);
    *wallClock = timegm(&fields);
    return 0;
}

int DosSetPathSeconds(const char *path, std::int64_t wallClock) {
    // The clock's fields, then the moment the local rules give them.
    std::time_t count = static_cast<std::time_t>(wallClock);
    std::tm fields{};
    gmtime_r(&count, &fields);
    // gmtime_r leaves this 0, which would make mktime read a summer time as standard time, an hour
    // off.
    fields.tm_isdst = -1;
    return SetPathTimes(path, ModificationTimes(std::mktime(&fields)));
}

int DosGetFileSize(HFILE file, std::uint32_t *size) {
    struct stat status;
    int descriptor = DescriptorOf(file);
    if (descriptor < 0 || fstat(descriptor, &status) != 0) return kDosInvalidHandle;
    *size = SizeOf(status);
    return 0;
}
