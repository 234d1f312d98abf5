/*
 * Turns a HOST:PORT target into a connected, non-blocking TCP socket. ConnectTcp splits the
 * target, resolves the host and hands the addresses to ConnectWithin one at a time, in the
 * resolver's order, until one connects or the deadline has passed. The attempts share that one
 * deadline, so a slow address leaves less time for those after it. Failures come back as IE_ codes
 * through Refuse.
 */
#include "comm/tcp_connect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace pelion::platform::comm {
namespace {

struct Endpoint {
    std::string host;
    std::string port;
};

// HOST:PORT or [V6ADDRESS]:PORT; false when it is neither.
bool SplitEndpoint(const std::string &target, Endpoint &endpoint) {
    // The last colon divides, since an IPv6 address has colons of its own: "[::1]:23" gives
    // "[::1]" and "23", and the brackets then come off.
    std::size_t colon = target.rfind(':');
    if (colon == std::string::npos || colon + 1 == target.size()) return false;
    endpoint.host = target.substr(0, colon);
    endpoint.port = target.substr(colon + 1);
    if (endpoint.host.size() >= 2 && endpoint.host.front() == '[' && endpoint.host.back() == ']')
        endpoint.host = endpoint.host.substr(1, endpoint.host.size() - 2);
    // Only digits pass as a port, so a service name such as "telnet" is refused here and not
    // looked up.
    return !endpoint.host.empty() && endpoint.port.find_first_not_of("0123456789") == std::string::npos;
}

// A connected socket, or an invalid one with error set (an errno value).
UniqueFd ConnectWithin(const addrinfo &address, std::chrono::steady_clock::time_point deadline, int &error) {
    // Non-blocking from the start, so that connect returns at once with EINPROGRESS and poll can
    // limit the wait.
    UniqueFd fd(socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
    if (!fd.Valid()) {
        error = errno;
        return fd;
    }
    if (connect(fd.Get(), address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            error = errno;
            return UniqueFd();
        }
        // Once the deadline has passed this is negative; it is raised to 0 below, because poll
        // takes a negative time-out as no limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait{fd.Get(), POLLOUT, 0};
        int ready = 0;
        do {
            ready = poll(&wait, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        } while (ready < 0 && errno == EINTR);
        socklen_t length = sizeof error;
        if (ready <= 0) {
            error = ETIMEDOUT;
            return UniqueFd();
        }
        // Being writable only means that the attempt has ended; SO_ERROR tells how, and leaves its
        // errno value in error for the caller's message.
        if (getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return UniqueFd();
    }
    // Serial bytes go out as they come, not gathered into segments.
    int on = 1;
    setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

}  // namespace

int ConnectTcp(const LineSpec &spec, std::chrono::steady_clock::time_point deadline, UniqueFd &socket) {
    Endpoint endpoint;
    if (!spec.options.empty() || !SplitEndpoint(spec.target, endpoint))
        return Refuse(spec, IE_DEFAULT,
                      "write " + spec.scheme + ":HOST:PORT (an IPv6 address as [ADDRESS]:PORT)");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (int failed = getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found); failed != 0)
        return Refuse(spec, IE_HARDWARE, "cannot find " + endpoint.host + ": " + gai_strerror(failed));
    // The reason reported when the name lookup alone has used up the time and no address is tried.
    int error = ETIMEDOUT;
    // The caller passes socket in invalid: a valid one would end the loop before the first
    // attempt.
    for (addrinfo *address = found; address != nullptr && !socket.Valid(); address = address->ai_next) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        socket = ConnectWithin(*address, deadline, error);
    }
    freeaddrinfo(found);
    if (!socket.Valid())
        return Refuse(spec, IE_HARDWARE, "cannot connect to " + spec.target + ": " + std::strerror(error));
    return 0;
}

}  // namespace pelion::platform::comm
