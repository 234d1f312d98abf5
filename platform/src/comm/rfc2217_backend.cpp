// rfc2217:HOST:PORT: a network serial port (Telnet with the COM-PORT-OPTION)
// as the line.  OpenComm connects and settles the Telnet options, giving up
// after kConnectSeconds in all with IE_HARDWARE (as for a server that
// refuses the COM-PORT-OPTION); every other call only queues what it asks
// for and returns.
//
// The DCB's speed, framing and flow control go to the server as they
// change, DTR, RTS and break as they are asked for; no call waits for an
// answer (ser2net, for one, answers none for DTR and RTS on a pseudo-
// terminal).  The settings the server answers it has taken show in
// GetCommState until they are next set (an answer shows once it answers
// the last request for its setting: the server answers each in turn).
// The modem lines are what the server last reported (CTS, DSR and carrier
// present until its first report); its line-state reports raise the
// overrun, parity, framing and break errors; while it has asked for a
// pause (FLOWCONTROL-SUSPEND) no data goes to it.  FlushComm also asks the server to drop what it holds
// for that direction.  Once the connection has gone, the modem lines are
// all off, reads and writes fail, and settings are taken as done.
//
// When the receive queue is full the socket is left unread, so TCP holds
// the server back.
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "comm/backend.h"
#include "comm/fd_stream.h"
#include "comm/rfc2217_client.h"
#include "comm/rfc2217_settings.h"
#include "comm/tcp_connect.h"
#include "comm/unique_fd.h"
#include "pelion/platform/messages.h"

namespace pelion::platform::comm {
namespace {

using rfc2217::Rfc2217Client;

constexpr std::size_t kBlock = 64 * 1024;
// While the operating system still holds bytes, how often the loop looks
// at how many have left.
constexpr int kDrainCheckMs = 2;
// Reads in one go before the loop looks at its other work.
constexpr int kReadsPerWake = 8;
constexpr std::uint8_t kAssumedStatus = MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON;

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

class Rfc2217Backend final : public Backend {
public:
    // pending: bytes of the negotiation the socket has not taken yet.
    Rfc2217Backend(PortLink &link, UniqueFd socket, Rfc2217Client client, std::vector<std::uint8_t> pending)
        : Backend(link), socket_(std::move(socket)), client_(std::move(client)), wire_(std::move(pending)) {
        Publish(TakeReports());
    }

    void Run() override;
    int Configure(const DCB &dcb) override;
    int SetLine(ControlLine line, bool on) override;
    std::uint8_t ModemStatus() override { return status_.load(); }
    void Discard(Queue queue) override;
    void Reported(DCB &dcb) override {
        std::lock_guard lock(mutex_);
        rfc2217::ApplyAnswers(client_.Answers(), dcb);
    }

private:
    struct Reports {
        std::uint16_t errors;
        std::uint8_t status;
    };

    // Queues a command for the I/O side.  Once the line has gone the
    // command is dropped unsent, but what it asks is taken as done: making
    // it has dropped the server's earlier answer to the same setting,
    // which would otherwise show in the block in its place.
    template <typename Make>
    void Send(Make make) {
        {
            std::lock_guard lock(mutex_);
            make();
            if (gone_.load()) {
                std::vector<std::uint8_t> unsent;
                client_.TakeOutput(unsent);
                return;
            }
        }
        link().Wake();
    }

    // What the server has reported since the last call; the lock is held.
    Reports TakeReports() {
        std::optional<std::uint8_t> state = client_.ModemState();
        return {rfc2217::LineErrorsOf(client_.TakeLineState()),
                state ? rfc2217::ModemStatusOf(*state) : kAssumedStatus};
    }
    void Publish(const Reports &reports);

    // The I/O side.
    // Writes what is due; false when the socket takes no more for now.
    bool Transmit(bool suspended, std::size_t &unsent);
    // Reads what the socket holds into the receive queue; the caller holds
    // TakeReading.
    void ReceiveAvailable();
    // The receive flush's: reads what the socket holds now, keeping the
    // Telnet layer and dropping the data.
    void DropReceived();
    // Decodes n bytes read into in_; the data go to the receive queue
    // when keepData is true.  in_ and data_ are the reader's, who holds
    // TakeReading.
    void Take(std::size_t n, bool keepData);
    void DiscardTransmitQueue();

    UniqueFd socket_;
    std::mutex mutex_;
    Rfc2217Client client_;                     // guarded by mutex_
    std::optional<rfc2217::PortSettings> sent_;  // guarded by mutex_
    std::atomic<std::uint8_t> status_{kAssumedStatus};
    std::atomic<bool> gone_{false};

    // The I/O side's own.
    std::vector<std::uint8_t> wire_;  // bytes for the socket, whole sequences
    std::size_t wireSent_ = 0;
    std::unique_ptr<std::uint8_t[]> in_{new std::uint8_t[kBlock]};
    std::unique_ptr<std::uint8_t[]> out_{new std::uint8_t[kBlock]};
    std::unique_ptr<std::uint8_t[]> data_{new std::uint8_t[kBlock]};
};

void Rfc2217Backend::Run() {
    bool writable = true;
    bool goneReported = false;
    while (!link().Stopping()) {
        if (gone_.load()) {
            if (!goneReported) {
                Publish({0, 0});
                link().LineGone();
                goneReported = true;
            }
            DiscardTransmitQueue();
            link().Wait({}, -1, kTxDue);
            continue;
        }
        bool suspended = false;
        {
            std::lock_guard lock(mutex_);
            client_.TakeOutput(wire_);
            suspended = client_.Suspended();
        }
        std::size_t unsent = 0;
        if (writable) writable = Transmit(suspended, unsent);
        if (gone_.load()) continue;

        pollfd fd{socket_.Get(), 0, 0};
        unsigned waitFor = 0;
        if (!writable)
            fd.events |= POLLOUT;
        else if (!suspended)
            waitFor |= kTxDue;
        if (link().RxRoom() > 0)
            fd.events |= POLLIN;
        else
            waitFor |= kRxRoom;
        int timeout = writable && unsent > 0 ? kDrainCheckMs : -1;
        // A socket polled for nothing still reports a hang-up, at once and
        // again: leave it out until there is something to ask it.
        std::span<pollfd> fds = fd.events != 0 ? std::span<pollfd>(&fd, 1) : std::span<pollfd>();
        if (link().Wait(fds, timeout, waitFor) < 0) gone_.store(true);
        if (fd.revents & POLLOUT) writable = true;
        // While a receive flush drops what the socket holds the loop comes
        // round again: the flush is short.
        if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) && link().TakeReading()) {
            ReceiveAvailable();
            link().EndReading();
        }
        if (fd.revents & POLLNVAL) gone_.store(true);
    }
}

bool Rfc2217Backend::Transmit(bool suspended, std::size_t &unsent) {
    std::size_t handed = 0;
    bool peeked = false;
    bool more = true;
    for (;;) {
        if (wireSent_ == wire_.size()) {
            wire_.clear();
            wireSent_ = 0;
            if (peeked || suspended) break;
            handed = link().PeekTx(out_.get(), kBlock);
            peeked = true;
            Rfc2217Client::EncodeData({out_.get(), handed}, wire_);
            if (wire_.empty()) break;
        }
        ssize_t n = send(socket_.Get(), wire_.data() + wireSent_, wire_.size() - wireSent_, MSG_NOSIGNAL);
        if (n > 0) {
            wireSent_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && !WouldBlock(errno)) gone_.store(true);
        more = false;
        break;
    }
    // Counted in wire bytes, which are never fewer than the data bytes they
    // carry: the transmit queue empties once all of it has left.
    unsent = gone_.load() ? 0 : wire_.size() - wireSent_ + OsUnsent(socket_.Get(), FdKind::kSocket);
    link().SentTx(handed, unsent);
    return more;
}

void Rfc2217Backend::ReceiveAvailable() {
    for (int reads = 0; reads < kReadsPerWake; ++reads) {
        std::size_t want = std::min(kBlock, link().RxRoom());
        if (want == 0) return;
        ssize_t n = recv(socket_.Get(), in_.get(), want, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && WouldBlock(errno)) return;
        if (n <= 0) {  // the server closed, or the connection failed
            gone_.store(true);
            return;
        }
        // The data are never more than the bytes read, so they fit.
        Take(static_cast<std::size_t>(n), true);
        if (static_cast<std::size_t>(n) < want) return;
    }
}

void Rfc2217Backend::DropReceived() {
    // Only the bytes there now: what comes after the flush is kept, and a
    // server that keeps sending cannot hold the caller here.
    int held = 0;
    if (ioctl(socket_.Get(), SIOCINQ, &held) < 0) return;
    auto left = static_cast<std::size_t>(held);
    while (left > 0) {
        ssize_t n = recv(socket_.Get(), in_.get(), std::min(kBlock, left), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a failed connection is for the I/O side to find
        Take(static_cast<std::size_t>(n), false);
        left -= static_cast<std::size_t>(n);
    }
}

void Rfc2217Backend::Take(std::size_t n, bool keepData) {
    std::size_t data = 0;
    Reports reports{};
    {
        std::lock_guard lock(mutex_);
        data = client_.Receive({in_.get(), n}, data_.get());
        reports = TakeReports();
    }
    Publish(reports);
    if (keepData) link().Receive(data_.get(), data);
}

void Rfc2217Backend::Publish(const Reports &reports) {
    // The flags are up before the bytes that came with them show.
    if (reports.errors != 0) link().RaiseErrors(reports.errors);
    if (status_.exchange(reports.status) != reports.status) NoteActivity();
}

void Rfc2217Backend::DiscardTransmitQueue() {
    for (;;) {
        std::size_t due = link().PeekTx(out_.get(), kBlock);
        link().SentTx(due, 0);
        if (due == 0) return;
    }
}

int Rfc2217Backend::Configure(const DCB &dcb) {
    rfc2217::PortSettings wanted;
    if (!rfc2217::SettingsOf(dcb, wanted)) return IE_DEFAULT;
    Send([&] {
        rfc2217::SendSettings(wanted, sent_ ? &*sent_ : nullptr, client_);
        sent_ = wanted;
    });
    return 0;
}

int Rfc2217Backend::SetLine(ControlLine line, bool on) {
    std::uint8_t value = 0;
    switch (line) {
    case ControlLine::kDtr:
        value = on ? rfc2217::kDtrOn : rfc2217::kDtrOff;
        break;
    case ControlLine::kRts:
        value = on ? rfc2217::kRtsOn : rfc2217::kRtsOff;
        break;
    case ControlLine::kBreak:
        value = on ? rfc2217::kBreakOn : rfc2217::kBreakOff;
        break;
    }
    Send([&] { client_.SetControl(value); });
    return 0;
}

void Rfc2217Backend::Discard(Queue queue) {
    // The receive half runs on the caller's thread, with the I/O side's
    // reading held off, so that what the server sends after it is kept.
    if (queue == Queue::kReceive && !gone_.load()) DropReceived();
    Send([&] { client_.PurgeData(queue == Queue::kReceive ? rfc2217::kPurgeReceive : rfc2217::kPurgeTransmit); });
}

// Settles the Telnet options before deadline: 0, or the refusal.  Data the
// server sends meanwhile go to the receive queue; pending keeps what the
// socket has not taken yet.
int Negotiate(const LineSpec &spec, int fd, std::chrono::steady_clock::time_point deadline, Rfc2217Client &client,
              PortLink &link, std::vector<std::uint8_t> &pending) {
    std::uint8_t in[4096];
    std::uint8_t data[sizeof in];
    while (client.State() == Rfc2217Client::Negotiation::kPending) {
        client.TakeOutput(pending);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Refuse(spec, IE_HARDWARE,
                          "no answer to the Telnet negotiation within " + std::to_string(kConnectSeconds) + " seconds");
        pollfd wait{fd, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
        int ready = poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return Refuse(spec, IE_HARDWARE, "the connection failed");
        if (ready <= 0) continue;
        if (wait.revents & POLLOUT) {
            ssize_t n = send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
            if (n > 0) pending.erase(pending.begin(), pending.begin() + n);
            if (n < 0 && errno != EINTR && !WouldBlock(errno))
                return Refuse(spec, IE_HARDWARE, "the connection failed");
        }
        if (wait.revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = recv(fd, in, sizeof in, 0);
            if (n == 0 || (n < 0 && errno != EINTR && !WouldBlock(errno)))
                return Refuse(spec, IE_HARDWARE, "the server closed the connection during the Telnet negotiation");
            if (n > 0) {
                std::size_t got = client.Receive({in, static_cast<std::size_t>(n)}, data);
                link.ReceiveOrOverflow(data, got);
            }
        }
    }
    if (client.State() == Rfc2217Client::Negotiation::kRefused)
        return Refuse(spec, IE_HARDWARE,
                      "the server does not take the COM-PORT-OPTION (a port without it is written tcp:HOST:PORT)");
    return 0;
}

}  // namespace

int OpenRfc2217(const LineSpec &spec, PortLink &link, std::unique_ptr<Backend> &backend) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kConnectSeconds);
    UniqueFd socket;
    if (int refused = ConnectTcp(spec, deadline, socket); refused != 0) return refused;
    try {
        Rfc2217Client client;
        std::vector<std::uint8_t> pending;
        if (int refused = Negotiate(spec, socket.Get(), deadline, client, link, pending); refused != 0)
            return refused;
        client.SetModemStateMask(rfc2217::kModemStateMask);
        client.SetLineStateMask(rfc2217::kLineStateMask);
        backend = std::make_unique<Rfc2217Backend>(link, std::move(socket), std::move(client), std::move(pending));
    } catch (const std::bad_alloc &) {
        return Refuse(spec, IE_MEMORY, "no memory for the line");
    }
    return 0;
}

}  // namespace pelion::platform::comm
