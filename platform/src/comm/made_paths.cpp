// The register is a fixed table of fixed-size entries, so that a signal
// handler can walk it without allocating or taking a lock.  An entry's
// state says whether its text may be read: a handler skips an entry that
// is being written or forgotten.
#include "comm/made_paths.h"

#include <limits.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

#include "pelion/platform/made_paths.h"

namespace pelion::platform::comm {
namespace {

enum State : int { kFree, kBusy, kNoted };

struct Entry {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
    char target[PATH_MAX];  // "" for a path that is not a link
};

// One entry per port at most (256), and a cable's socket beside it.
std::array<Entry, 512> entries;

}  // namespace

int NoteMadePath(const std::string &path, const std::string &linkTarget) {
    if (path.size() >= PATH_MAX || linkTarget.size() >= PATH_MAX) return -1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        int expected = kFree;
        if (!entries[i].state.compare_exchange_strong(expected, kBusy)) continue;
        std::memcpy(entries[i].path, path.c_str(), path.size() + 1);
        std::memcpy(entries[i].target, linkTarget.c_str(), linkTarget.size() + 1);
        entries[i].state = kNoted;
        return static_cast<int>(i);
    }
    return -1;
}

void ForgetMadePath(int note) {
    if (note < 0 || static_cast<std::size_t>(note) >= entries.size()) return;
    entries[static_cast<std::size_t>(note)].state = kFree;
}

}  // namespace pelion::platform::comm

namespace pelion::platform {

void RemoveMadePaths() {
    for (comm::Entry &entry : comm::entries) {
        int expected = comm::kNoted;
        if (!entry.state.compare_exchange_strong(expected, comm::kBusy)) continue;
        if (entry.target[0] == '\0') {
            unlink(entry.path);
        } else {
            char target[PATH_MAX];
            const ssize_t n = readlink(entry.path, target, sizeof target - 1);
            if (n >= 0) {
                target[n] = '\0';
                if (std::strcmp(target, entry.target) == 0) unlink(entry.path);
            }
        }
        entry.state = comm::kFree;
    }
}

}  // namespace pelion::platform
