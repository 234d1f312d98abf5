// Making and removing directories.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/file_support.h"

using namespace pelion::platform::files;

// Creates and removes directories through the host's calls and turns errno into DOS error numbers,
// with 0 for success. Both functions convert the path with HostPath first and share no state.
int DosMakeDir(const char *path) {
    if (mkdir(HostPath(path).c_str(), 0777) == 0) return 0;
    switch (errno) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return kDosPathNotFound;
    default:  // EEXIST, EACCES, EPERM, EROFS, ENOSPC
        return kDosAccessDenied;
    }
}

int DosRemoveDir(const char *path) {
    std::string hostPath = HostPath(path);
    struct stat target, current;
    if (stat(hostPath.c_str(), &target) != 0)
        return errno == EACCES ? kDosAccessDenied : kDosPathNotFound;
    if (!S_ISDIR(target.st_mode)) return kDosPathNotFound;
    // Device and inode identify the current directory however the path spells it, such as
    // "../work" from inside work. The test must precede rmdir, which may remove a current
    // directory named that way.
    if (stat(".", &current) == 0 && current.st_dev == target.st_dev &&
        current.st_ino == target.st_ino)
        return kDosCurrentDirectory;
    if (rmdir(hostPath.c_str()) == 0) return 0;
    switch (errno) {
    case EINVAL:  // a path ending in "."
        return kDosCurrentDirectory;
    case ENOENT:
    case ENOTDIR:
        return kDosPathNotFound;
    default:  // ENOTEMPTY, EEXIST, EBUSY, EACCES, EPERM, EROFS
        return kDosAccessDenied;
    }
}
