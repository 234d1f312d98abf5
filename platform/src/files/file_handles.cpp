// The file calls.  A handle is the descriptor of the open file; the set of
// descriptors given out is kept so that only those are accepted.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "files/file_support.h"

namespace pelion::platform::files {
namespace {

// Opens, reads, writes, positions and closes files through handles that are plain descriptors.
// _lopen and _lcreat enter theirs with Register, the transfer and seek calls check them with
// DescriptorOf, and _lclose takes them out. The mutex guards only the set and is not held during
// file I/O.
std::mutex handlesMutex;
std::unordered_set<int> openHandles;

HFILE Register(int descriptor) {
    // A failed open arrives here as a negative value, so _lcreat can pass on the result of open
    // unchecked.
    if (descriptor < 0) return HFILE_ERROR;
    std::lock_guard lock(handlesMutex);
    openHandles.insert(descriptor);
    return descriptor;
}

// At most this many bytes move in one call, so that the count fits the
// result.
constexpr std::uint32_t kMaxTransfer = INT32_MAX;

}  // namespace

int DescriptorOf(HFILE file) {
    std::lock_guard lock(handlesMutex);
    return openHandles.contains(file) ? file : -1;
}

}  // namespace pelion::platform::files

using namespace pelion::platform::files;

HFILE _lopen(const char *path, int mode) {
    int flags;
    // Only the low four bits choose the access; higher bits of mode are ignored.
    switch (mode & 0x0F) {
    case OF_READ: flags = O_RDONLY; break;
    case OF_WRITE: flags = O_WRONLY; break;
    case OF_READWRITE: flags = O_RDWR; break;
    default: return HFILE_ERROR;
    }
    int descriptor = open(HostPath(path).c_str(), flags | O_CLOEXEC);
    if (descriptor < 0) return HFILE_ERROR;
    // A directory opens on this system, but it is not a file.
    struct stat status;
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(descriptor);
        return HFILE_ERROR;
    }
    return Register(descriptor);
}

HFILE _lcreat(const char *path, int attribute) {
    // The permissions matter only when the file is created, and the umask narrows them. Even with
    // 0444 the new descriptor can be written.
    mode_t permissions = (attribute & FA_READONLY) != 0 ? 0444 : 0666;
    return Register(
        open(HostPath(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, permissions));
}

std::int32_t _lread(HFILE file, void *buffer, std::uint32_t count) {
    int descriptor = DescriptorOf(file);
    if (descriptor < 0) return HFILE_ERROR;
    if (count > kMaxTransfer) count = kMaxTransfer;
    auto *bytes = static_cast<char *>(buffer);
    std::uint32_t done = 0;
    // One read may deliver less than asked, so the loop goes on until count is reached or the file
    // ends: for 100 bytes, reads of 60 and 40 move done to 60, then 100.
    while (done < count) {
        ssize_t got = read(descriptor, bytes + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return HFILE_ERROR;
        if (got == 0) break;
        done += static_cast<std::uint32_t>(got);
    }
    return static_cast<std::int32_t>(done);
}

std::int32_t _lwrite(HFILE file, const void *buffer, std::uint32_t count) {
    int descriptor = DescriptorOf(file);
    if (descriptor < 0) return HFILE_ERROR;
    if (count > kMaxTransfer) count = kMaxTransfer;
    const auto *bytes = static_cast<const char *>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
        ssize_t put = write(descriptor, bytes + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure, since repeating it could loop forever.
        if (put <= 0) return HFILE_ERROR;
        done += static_cast<std::uint32_t>(put);
    }
    return static_cast<std::int32_t>(done);
}

std::int32_t _llseek(HFILE file, std::int32_t offset, int origin) {
    int descriptor = DescriptorOf(file);
    if (descriptor < 0) return HFILE_ERROR;
    int whence;
    switch (origin) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: return HFILE_ERROR;
    }
    // The old position is kept because a seek can succeed yet land beyond what the result can
    // hold. Seeking to the end of a 3,000,000,000-byte file is undone and reported as HFILE_ERROR.
    off_t before = lseek(descriptor, 0, SEEK_CUR);
    off_t after = lseek(descriptor, offset, whence);
    if (before < 0 || after < 0) return HFILE_ERROR;
    if (after > INT32_MAX) {
        lseek(descriptor, before, SEEK_SET);
        return HFILE_ERROR;
    }
    return static_cast<std::int32_t>(after);
}

HFILE _lclose(HFILE file) {
    {
        std::lock_guard lock(handlesMutex);
        // The handle leaves the set before close, because the system may give the same number to
        // another open at once, and a later erase could drop that new entry. A second close of a
        // handle no longer in the set fails here.
        if (openHandles.erase(file) == 0) return HFILE_ERROR;
    }
    return close(file) == 0 ? 0 : HFILE_ERROR;
}
