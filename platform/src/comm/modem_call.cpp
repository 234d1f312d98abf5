#include "comm/modem_call.h"

#include <sys/socket.h>

#include <cerrno>

#include "comm/modem_exchange.h"

namespace pelion::platform::comm {

CallStream::~CallStream() {
    if (!fd_.Valid()) return;
    fd_.Reset();
    if (!peer_.empty()) NudgeModem(peer_);
}

void CallStream::Write(std::string_view data) {
    unsent_.append(data);
    Flush();
}

void CallStream::Flush() {
    bool sent = false;
    while (!unsent_.empty()) {
        // send() rather than write(): a closed peer raises no SIGPIPE.
        ssize_t n = send(fd_.Get(), unsent_.data(), unsent_.size(), MSG_NOSIGNAL);
        if (n > 0) {
            unsent_.erase(0, static_cast<std::size_t>(n));
            sent = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The other side has gone: what it sent is still read, up to its end.
        unsent_.clear();
        break;
    }
    if (sent && !peer_.empty()) NudgeModem(peer_);
}

std::size_t CallStream::Read(char *buffer, std::size_t max) {
    if (ended_ || max == 0) return 0;
    for (;;) {
        ssize_t n = recv(fd_.Get(), buffer, max, 0);
        if (n > 0) {
            // The nudge counts the other modem busy before this one can
            // settle, should it wait for this room to send the rest.
            if (!peer_.empty()) NudgeModem(peer_);
            return static_cast<std::size_t>(n);
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        ended_ = true;
        return 0;
    }
}

}  // namespace pelion::platform::comm
