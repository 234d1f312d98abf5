// tcp:HOST:PORT: a raw TCP stream as the line (HOST a name, an IPv4
// address or an IPv6 address in brackets).  OpenComm connects, giving up
// after kConnectSeconds with IE_HARDWARE; the stream is non-blocking from
// then on.  While connected, CTS, DSR and carrier are present; once the
// peer has closed, none is, and the line has gone.  Every setting a DCB can
// express is accepted (a stream has no speed or framing), and DTR, RTS and
// break are taken as done.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "comm/backend.h"
#include "comm/fd_stream.h"
#include "comm/unique_fd.h"

namespace pelion::platform::comm {
namespace {

constexpr int kConnectSeconds = 5;
constexpr std::uint8_t kConnected = MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON;

class TcpBackend final : public Backend, private FdStream::Events {
public:
    TcpBackend(PortLink &link, UniqueFd socket)
        : Backend(link), socket_(std::move(socket)), stream_(link, socket_.Get(), true) {}

    void Run() override { stream_.Run(*this); }
    int Configure(const DCB &) override { return 0; }
    int SetLine(ControlLine, bool) override { return 0; }
    std::uint8_t ModemStatus() override { return status_.load(); }

private:
    void Gone() override { status_.store(0); }

    UniqueFd socket_;
    FdStream stream_;
    std::atomic<std::uint8_t> status_{kConnected};
};

struct Endpoint {
    std::string host;
    std::string port;
};

// HOST:PORT or [V6ADDRESS]:PORT; false when it is neither.
bool SplitEndpoint(const std::string &target, Endpoint &endpoint) {
    std::size_t colon = target.rfind(':');
    if (colon == std::string::npos || colon + 1 == target.size()) return false;
    endpoint.host = target.substr(0, colon);
    endpoint.port = target.substr(colon + 1);
    if (endpoint.host.size() >= 2 && endpoint.host.front() == '[' && endpoint.host.back() == ']')
        endpoint.host = endpoint.host.substr(1, endpoint.host.size() - 2);
    return !endpoint.host.empty() && endpoint.port.find_first_not_of("0123456789") == std::string::npos;
}

// A connected socket, or an invalid one with error set (an errno value).
UniqueFd ConnectWithin(const addrinfo &address, std::chrono::steady_clock::time_point deadline, int &error) {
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
        if (getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return UniqueFd();
    }
    // Serial bytes go out as they come, not gathered into segments.
    int on = 1;
    setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

}  // namespace

int OpenTcp(const LineSpec &spec, PortLink &link, std::unique_ptr<Backend> &backend) {
    Endpoint endpoint;
    if (!spec.options.empty() || !SplitEndpoint(spec.target, endpoint))
        return Refuse(spec, IE_DEFAULT, "write tcp:HOST:PORT (an IPv6 address as [ADDRESS]:PORT)");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (int failed = getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found); failed != 0)
        return Refuse(spec, IE_HARDWARE, "cannot find " + endpoint.host + ": " + gai_strerror(failed));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kConnectSeconds);
    UniqueFd connected;
    int error = ETIMEDOUT;
    for (addrinfo *address = found; address != nullptr && !connected.Valid(); address = address->ai_next) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        connected = ConnectWithin(*address, deadline, error);
    }
    freeaddrinfo(found);
    if (!connected.Valid())
        return Refuse(spec, IE_HARDWARE, "cannot connect to " + spec.target + ": " + std::strerror(error));
    try {
        backend = std::make_unique<TcpBackend>(link, std::move(connected));
    } catch (const std::bad_alloc &) {
        return Refuse(spec, IE_MEMORY, "no memory for the line");
    }
    return 0;
}

}  // namespace pelion::platform::comm
