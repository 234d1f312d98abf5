// tcp:HOST:PORT: a raw TCP stream as the line (HOST a name, an IPv4
// address or an IPv6 address in brackets).  OpenComm connects, giving up
// after kConnectSeconds with IE_HARDWARE; the stream is non-blocking from
// then on.  While connected, CTS, DSR and carrier are present; once the
// peer has closed, none is, and the line has gone.  Every setting a DCB can
// express is accepted (a stream has no speed or framing), and DTR, RTS and
// break are taken as done.
#include <atomic>

#include "comm/backend.h"
#include "comm/fd_stream.h"
#include "comm/tcp_connect.h"
#include "comm/unique_fd.h"

namespace pelion::platform::comm {
namespace {

constexpr std::uint8_t kConnected = MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON;

class TcpBackend final : public Backend, private FdStream::Events {
public:
    TcpBackend(PortLink &link, UniqueFd socket)
        : Backend(link), socket_(std::move(socket)), stream_(link, socket_.Get(), FdKind::kSocket) {}

    void Run() override { stream_.Run(*this); }
    int Configure(const DCB &) override { return 0; }
    int SetLine(ControlLine, bool) override { return 0; }
    std::uint8_t ModemStatus() override { return status_.load(); }
    std::size_t SendNow(const std::uint8_t *data, std::size_t n, std::size_t &osUnsent) override {
        return stream_.SendNow(data, n, osUnsent);
    }
    int CallerFd() override { return stream_.CallerFd(HoldsBack()); }
    void CallerRead() override { stream_.CallerRead(*this); }

private:
    void Gone() override { status_.store(0); }

    UniqueFd socket_;
    FdStream stream_;
    std::atomic<std::uint8_t> status_{kConnected};
};

}  // namespace

int OpenTcp(const LineSpec &spec, PortLink &link, std::unique_ptr<Backend> &backend) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kConnectSeconds);
    UniqueFd connected;
    if (int refused = ConnectTcp(spec, deadline, connected); refused != 0) return refused;
    try {
        backend = std::make_unique<TcpBackend>(link, std::move(connected));
    } catch (const std::bad_alloc &) {
        return Refuse(spec, IE_MEMORY, "no memory for the line");
    }
    return 0;
}

}  // namespace pelion::platform::comm
