/*
 * Keeps one process-wide map, guarded by a mutex, from a cable's socket path to the links of its
 * two ends, so that one end can wake the other directly. The map borrows the pointers: a link must
 * be withdrawn with ForgetCableEnd before it is destroyed, because WakeOtherEnd calls through
 * whatever is stored.
 */
#include "comm/cable_peers.h"

#include <array>
#include <map>
#include <mutex>

namespace pelion::platform::comm {
namespace {

struct Ends {
    std::mutex mutex;
    std::map<std::string, std::array<PortLink *, 2>, std::less<>> cables;
};

// Never destroyed: ports close while the process exits.
Ends &TheEnds() {
    static Ends *ends = new Ends;
    return *ends;
}

std::size_t Index(CableEnd end) { return end == CableEnd::kA ? 0 : 1; }

}  // namespace

void SetCableEnd(const std::string &socketPath, CableEnd end, PortLink *link) {
    Ends &ends = TheEnds();
    std::lock_guard lock(ends.mutex);
    // A new entry starts with both slots null, so an end not yet registered reads as absent.
    ends.cables[socketPath][Index(end)] = link;
}

void ForgetCableEnd(const std::string &socketPath, CableEnd end, PortLink *link) {
    Ends &ends = TheEnds();
    std::lock_guard lock(ends.mutex);
    auto found = ends.cables.find(socketPath);
    // The slot may already belong to a later opener of the same end, whose link must stay.
    if (found == ends.cables.end() || found->second[Index(end)] != link) return;
    found->second[Index(end)] = nullptr;
    if (found->second[0] == nullptr && found->second[1] == nullptr) ends.cables.erase(found);
}

void WakeOtherEnd(const std::string &socketPath, CableEnd end) {
    Ends &ends = TheEnds();
    // Held while waking, so that the other end cannot close meanwhile.
    std::lock_guard lock(ends.mutex);
    auto found = ends.cables.find(socketPath);
    if (found == ends.cables.end()) return;
    PortLink *other = found->second[1 - Index(end)];
    // The mutex is not recursive, so Wake must not call back into these functions.
    if (other != nullptr) other->Wake();
}

}  // namespace pelion::platform::comm
