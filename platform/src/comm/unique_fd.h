// Owns a descriptor and closes it.
#pragma once

#include <unistd.h>

#include <utility>

namespace pelion::platform::comm {

// Holds at most one descriptor, with -1 for none, and closes it on destruction or when Reset
// replaces it. Moves go through Release, which leaves the source at -1, so only one owner closes
// it.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.Release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept {
        Reset(other.Release());
        return *this;
    }
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace pelion::platform::comm
