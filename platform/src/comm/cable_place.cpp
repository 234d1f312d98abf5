/*
 * Gives the caller one end of a named cable, using locks on single bytes of a lock file and a Unix
 * socket beside it. Take holds the setup byte while it claims end A, which listens at the socket,
 * or else end B, which connects to it. The destructor takes the setup byte again, so that removing
 * the files cannot interleave with another end's Take. The locks belong to the open file and not
 * to the process, so two ends in one process exclude each other too, and the kernel drops them
 * when a process dies.
 */
#include "comm/cable_place.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "comm/made_paths.h"
#include "pelion/platform/comm.h"

namespace pelion::platform::comm {
namespace {

// Offsets of the locked bytes. The file itself stays empty, as a lock may cover bytes past its
// end.
constexpr off_t kSetupByte = 0;
constexpr off_t kEndAByte = 1;
constexpr off_t kEndBByte = 2;
constexpr int kBacklog = 4;

std::string Errno(int error) { return std::strerror(error); }

// With wait it blocks until the byte is free; without, it returns false at once when another open
// file holds it. The empty braces matter: these locks require l_pid to be 0.
bool LockByte(int fd, off_t byte, bool wait) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    int result;
    do {
        result = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void UnlockByte(int fd, off_t byte) {
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    fcntl(fd, F_OFD_SETLK, &lock);
}

// Whether another open file (another end) holds the byte.
bool HeldElsewhere(int fd, off_t byte) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    // The call overwrites l_type with F_UNLCK when nothing conflicts. Locks of this same open file
    // never conflict, so an end does not see its own.
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// Whether path still names the file open as fd.
bool SameFile(int fd, const std::string &path) {
    struct stat open {}, named {};
    return fstat(fd, &open) == 0 && stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// The path must be shorter than sun_path, which Take checks first, because the copy includes the
// closing null.
sockaddr_un AddressOf(const std::string &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

}  // namespace

std::string CableDirectory(std::string &message) {
    const char *chosen = std::getenv("PELION_CABLE_DIR");
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    bool given = chosen != nullptr && *chosen != '\0';
    std::string directory = given                                  ? std::string(chosen)
                            : runtime != nullptr && *runtime != '\0' ? std::string(runtime) + "/pelion"
                                                                     : "/tmp/pelion-" + std::to_string(getuid());
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        message = "cannot make the cable directory " + directory + ": " + Errno(errno);
        return {};
    }
    struct stat info {};
    // A directory named by PELION_CABLE_DIR may be a symbolic link or belong to another user. A
    // default one must be a real directory of this user, since others can create names in /tmp.
    bool usable = given ? stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode)
                        : lstat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid();
    if (!usable) {
        message = "the cable directory " + directory + " is not a directory of this user";
        return {};
    }
    return directory;
}

// Returns 0 and fills seat, or returns an IE_ code with message set and leaves seat as it was.
int CableSeat::Take(const std::string &name, std::unique_ptr<CableSeat> &seat, std::string &message) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        message = "a cable's NAME is a file name: write cable:NAME";
        return IE_DEFAULT;
    }
    std::string directory = CableDirectory(message);
    if (directory.empty()) return IE_HARDWARE;
    std::string socketPath = directory + "/" + name;
    if (socketPath.size() >= sizeof(sockaddr_un::sun_path)) {
        message = "the cable's socket path " + socketPath + " is too long for a socket";
        return IE_DEFAULT;
    }
    std::string lockPath = socketPath + ".lock";
    UniqueFd lock;
    // A lock on a removed file would exclude nobody who opens the path afresh, so the loop goes on
    // until the locked file is the one the path names.
    for (;;) {
        lock.Reset(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!lock.Valid() || !LockByte(lock.Get(), kSetupByte, true)) {
            message = "cannot lock " + lockPath + ": " + Errno(errno);
            return IE_HARDWARE;
        }
        // An end that left meanwhile may have removed the file we opened.
        if (SameFile(lock.Get(), lockPath)) break;
    }
    std::unique_ptr<CableSeat> taken(new CableSeat(socketPath, lockPath, std::move(lock)));
    int fd = taken->lock_.Get();
    int result = 0;
    // End A is tried first, so when A has left and B is still held, the newcomer becomes A.
    if (LockByte(fd, kEndAByte, false))
        result = taken->TakeEndA(message);
    else if (LockByte(fd, kEndBByte, false))
        result = taken->TakeEndB(message);
    else {
        message = "cable " + name + " has both its ends open";
        result = IE_OPEN;
    }
    // Held until the socket is set up, so that a second end does not try to connect between A's
    // lock and its listen.
    UnlockByte(fd, kSetupByte);
    if (result != 0) {
        // Nothing of this end to leave behind.
        taken->listener_.Reset();
        return result;
    }
    // Set only on success: the destructor then unlocks the end's byte itself, while a failed Take
    // loses it when the file closes.
    taken->holdsEnd_ = true;
    seat = std::move(taken);
    return 0;
}

int CableSeat::TakeEndA(std::string &message) {
    end_ = CableEnd::kA;
    struct stat info {};
    if (lstat(socketPath_.c_str(), &info) == 0) {
        // No end A holds the cable, so a socket there is one a dead process left.
        if (!S_ISSOCK(info.st_mode)) {
            message = socketPath_ + " exists and is not a cable's socket";
            return IE_HARDWARE;
        }
        // bind fails on a path that already exists, so the old socket has to go first.
        unlink(socketPath_.c_str());
    }
    listener_.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_un address = AddressOf(socketPath_);
    if (!listener_.Valid() || bind(listener_.Get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener_.Get(), kBacklog) != 0 || lstat(socketPath_.c_str(), &info) != 0) {
        message = "cannot listen at " + socketPath_ + ": " + Errno(errno);
        return IE_HARDWARE;
    }
    // Remembered so that the destructor removes this very socket and not one that a later end has
    // bound at the same path.
    socketDevice_ = info.st_dev;
    socketInode_ = info.st_ino;
    note_ = NoteMadePath(socketPath_);
    return 0;
}

int CableSeat::TakeEndB(std::string &message) {
    end_ = CableEnd::kB;
    connection_.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_un address = AddressOf(socketPath_);
    // On a Unix stream socket connect succeeds once the connection is queued, without waiting for
    // end A to accept it. A full queue fails at once, as the socket does not block.
    if (!connection_.Valid() ||
        connect(connection_.Get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        message = "cannot reach the cable's other end at " + socketPath_ + ": " + Errno(errno);
        return IE_HARDWARE;
    }
    return 0;
}

// Frees end B for another Take while this seat still exists. It does nothing for end A or when
// called again.
void CableSeat::Vacate() {
    if (end_ != CableEnd::kB || !holdsEnd_) return;
    UnlockByte(lock_.Get(), kEndBByte);
    holdsEnd_ = false;
}

CableSeat::~CableSeat() {
    int fd = lock_.Get();
    LockByte(fd, kSetupByte, true);
    if (listener_.Valid()) {
        ForgetMadePath(note_);
        listener_.Reset();
        struct stat info {};
        if (lstat(socketPath_.c_str(), &info) == 0 && info.st_dev == socketDevice_ && info.st_ino == socketInode_)
            unlink(socketPath_.c_str());
    }
    if (holdsEnd_) UnlockByte(fd, end_ == CableEnd::kA ? kEndAByte : kEndBByte);
    // The last end to leave removes the lock file. A Take already waiting on the setup byte then
    // finds that the path no longer names its file, and opens a new one.
    if (!HeldElsewhere(fd, kEndAByte) && !HeldElsewhere(fd, kEndBByte) && SameFile(fd, lockPath_))
        unlink(lockPath_.c_str());
    // Closing the file lets go of every byte.
}

}  // namespace pelion::platform::comm
