// The byte stream of one call between two simulated modems: a connected,
// non-blocking socket, with what could not be written yet kept in order.
// Whatever it puts on the socket, the room it makes there by reading, and
// its end, it tells the modem at the other end (NudgeModem), once that
// one's number is known.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "comm/unique_fd.h"

namespace pelion::platform::comm {

class CallStream {
public:
    explicit CallStream(UniqueFd fd, std::string peer = {}) : fd_(std::move(fd)), peer_(std::move(peer)) {}
    CallStream(CallStream &&) = default;
    CallStream &operator=(CallStream &&) = default;
    // Closes the socket: the other end sees the call end.
    ~CallStream();

    int Fd() const { return fd_.Get(); }
    // The number of the modem at the other end.
    void SetPeer(std::string peer) { peer_ = std::move(peer); }
    // Queues data and writes what the socket takes.
    void Write(std::string_view data);
    // Writes what is queued, as far as the socket takes it.
    void Flush();
    std::size_t Unsent() const { return unsent_.size(); }
    // Up to max bytes into buffer: the count, 0 when nothing has arrived;
    // ended() is true once the other side has closed (or the socket failed).
    std::size_t Read(char *buffer, std::size_t max);
    bool ended() const { return ended_; }

private:
    UniqueFd fd_;
    std::string peer_;
    std::string unsent_;
    bool ended_ = false;
};

}  // namespace pelion::platform::comm
