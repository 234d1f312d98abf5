#include "comm/modem_exchange.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "comm/cable_place.h"
#include "pelion/platform/comm.h"

namespace pelion::platform::comm {
namespace {

constexpr std::size_t kMaxNumberLength = 20;
constexpr int kBacklog = 8;

// The socket address of a number in directory; false when the path is too
// long for one.
bool AddressOf(const std::string &directory, std::string_view number, sockaddr_un &address,
               std::string &path) {
    path = directory + "/modem-" + std::string(number);
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The modems of this process by number.  Never destroyed: I/O sides may
// use it while the process exits.
struct LocalModems {
    std::mutex mutex;
    std::map<std::string, PortLink *, std::less<>> links;
};

LocalModems &TheLocalModems() {
    static LocalModems *modems = new LocalModems;
    return *modems;
}

UniqueFd NewSocket() { return UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)); }

bool Connect(const UniqueFd &fd, const sockaddr_un &address) {
    return connect(fd.Get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

}  // namespace

bool IsModemNumber(std::string_view text) {
    return !text.empty() && text.size() <= kMaxNumberLength &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int ModemListing::Open(std::string_view number, PortLink &link, std::string &message) {
    std::string directory = CableDirectory(message);
    if (directory.empty()) return IE_HARDWARE;
    sockaddr_un address;
    if (!AddressOf(directory, number, address, path_)) {
        message = "the socket path " + path_ + " is too long for a socket";
        return IE_HARDWARE;
    }
    // A socket left by a modem that has gone is taken over; a live one
    // answers the probe, which it ignores (no call request follows).
    for (int attempt = 0; attempt < 2; ++attempt) {
        socket_ = NewSocket();
        if (!socket_.Valid()) break;
        if (bind(socket_.Get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
            struct stat status {};
            if (listen(socket_.Get(), kBacklog) != 0 || stat(path_.c_str(), &status) != 0) break;
            inode_ = status.st_ino;
            number_ = number;
            LocalModems &local = TheLocalModems();
            std::lock_guard lock(local.mutex);
            local.links[number_] = &link;
            return 0;
        }
        if (errno != EADDRINUSE) break;
        UniqueFd probe = NewSocket();
        if (probe.Valid() && Connect(probe, address)) {
            socket_.Reset();
            path_.clear();
            message = "the number " + std::string(number) + " is in use";
            return IE_OPEN;
        }
        unlink(path_.c_str());
    }
    message = "no socket at " + path_ + ": " + std::strerror(errno);
    socket_.Reset();
    path_.clear();
    return IE_HARDWARE;
}

ModemListing::~ModemListing() {
    if (!socket_.Valid()) return;
    {
        LocalModems &local = TheLocalModems();
        std::lock_guard lock(local.mutex);
        local.links.erase(number_);
    }
    // Another modem may have taken the number over meanwhile.
    struct stat status {};
    if (stat(path_.c_str(), &status) == 0 && status.st_ino == inode_) unlink(path_.c_str());
}

UniqueFd ModemListing::Accept() {
    return UniqueFd(accept4(socket_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
}

UniqueFd ConnectToNumber(std::string_view number) {
    std::string message;
    std::string directory = CableDirectory(message);
    sockaddr_un address;
    std::string path;
    if (directory.empty() || !AddressOf(directory, number, address, path)) return {};
    UniqueFd fd = NewSocket();
    if (!fd.Valid() || !Connect(fd, address)) return {};
    return fd;
}

void NudgeModem(std::string_view number) {
    LocalModems &local = TheLocalModems();
    // Under the lock, so that the link outlives the wake.
    std::lock_guard lock(local.mutex);
    auto it = local.links.find(number);
    if (it != local.links.end()) it->second->Wake();
}

}  // namespace pelion::platform::comm
