// Where the two ends of a cable meet, and which end a port is.
//
// The ends of cable NAME meet at the Unix-domain socket NAME in the cable
// directory: $PELION_CABLE_DIR, else $XDG_RUNTIME_DIR/pelion, else
// /tmp/pelion-UID (made with mode 0700 when missing).  The roles are locks
// on bytes of NAME.lock beside it, open-file-description locks, which
// conflict within one process as between processes and go with a process
// that dies: byte 0 while an end takes or gives up its role, byte 1 for end
// A, byte 2 for end B.  End A listens at the socket (replacing one a dead
// process left), end B connects to it, a third opener finds both taken.
// The last end to leave removes the socket and the lock file.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "comm/unique_fd.h"

namespace pelion::platform::comm {

// The cable directory, also where simulated modems meet: made when
// missing; "" with message when it cannot be had.  The default ones must be
// the user's own.
std::string CableDirectory(std::string &message);

enum class CableEnd { kA, kB };

class CableSeat {
public:
    // Takes a free end of cable name: 0 with seat set, or an IE_ code with
    // message: IE_OPEN when both ends are taken, IE_DEFAULT for a name that
    // cannot be a file name, IE_HARDWARE when the directory or the socket
    // cannot be had.
    static int Take(const std::string &name, std::unique_ptr<CableSeat> &seat, std::string &message);
    ~CableSeat();
    CableSeat(const CableSeat &) = delete;
    CableSeat &operator=(const CableSeat &) = delete;

    CableEnd End() const { return end_; }
    const std::string &SocketPath() const { return socketPath_; }
    // End A: the listening socket (non-blocking).
    int Listener() const { return listener_.Get(); }
    // End B: the connection made to end A (non-blocking); once.
    UniqueFd TakeConnection() { return std::move(connection_); }
    // End B gives its role up while its port stays open: its end A went,
    // and the next two openers make the cable anew.
    void Vacate();

private:
    CableSeat(std::string socketPath, std::string lockPath, UniqueFd lock)
        : socketPath_(std::move(socketPath)), lockPath_(std::move(lockPath)), lock_(std::move(lock)) {}

    int TakeEndA(std::string &message);
    int TakeEndB(std::string &message);

    const std::string socketPath_;
    const std::string lockPath_;
    UniqueFd lock_;
    CableEnd end_ = CableEnd::kA;
    bool holdsEnd_ = false;  // its role byte
    UniqueFd listener_;
    UniqueFd connection_;
    // The socket end A made, to remove only that one.
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    int note_ = -1;  // of the socket, in the register of made paths
};

}  // namespace pelion::platform::comm
