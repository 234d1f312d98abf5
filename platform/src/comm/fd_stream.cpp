#include "comm/fd_stream.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace pelion::platform::comm {
namespace {

// Reads in one go before the loop looks at its other work.
constexpr int kReadsPerWake = 8;

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

std::size_t OsUnsent(int fd, FdKind kind) {
    if (kind == FdKind::kPseudoTerminal) return 0;
    bool socket = kind == FdKind::kSocket;
    int unsent = 0;
    // A socket's bytes that are sent but not yet acknowledged have left;
    // TIOCOUTQ would count them too and keep the queue from emptying until
    // the peer's delayed acknowledgement, some 40 ms after each burst.
    if (ioctl(fd, socket ? SIOCOUTQNSD : TIOCOUTQ, &unsent) != 0 || unsent < 0) return 0;
    return static_cast<std::size_t>(unsent);
}

void FdStream::Run(Events &events) {
    // A device's lines change in real time, whatever the platform's clock.
    using Clock = std::chrono::steady_clock;
    const int tickMs = events.TickMs();
    const auto tickPeriod = std::chrono::milliseconds(std::max(tickMs, 0));
    Clock::time_point nextTick = Clock::now() + tickPeriod;
    bool writable = true;
    bool hungUp = false;
    bool goneReported = false;
    while (!link_.Stopping()) {
        if (callerSawEnd_.load(std::memory_order_acquire)) gone_ = true;
        if (gone_) {
            if (!goneReported) {
                // The line is marked gone before the modem lines drop, so
                // whoever sees them drop also sees reads and writes fail.
                link_.LineGone();
                events.Gone();
                goneReported = true;
            }
            DiscardTransmitQueue();
            link_.Wait({}, -1, kTxDue);
            continue;
        }
        std::size_t osUnsent = 0;
        if (writable) writable = Transmit(osUnsent);
        if (gone_) continue;

        bool holdBack = events.HoldsBack();
        pollfd fd{fd_, 0, 0};
        unsigned waitFor = 0;
        if (writable)
            waitFor |= kTxDue;
        else
            fd.events |= POLLOUT;
        // While the caller waits on this port it reads the line itself:
        // this side looks again when the caller's lease runs out.
        int leaseMs = link_.CallerLeaseLeftMs();
        if (leaseMs == 0) {
            if (!holdBack || link_.RxRoom() > 0)
                fd.events |= POLLIN;
            else
                waitFor |= kRxRoom;
        }

        // A hung-up descriptor reports it at once and again: ask it only for
        // what it still holds, once there is room for that.
        if (hungUp) fd.events &= POLLIN;

        int timeout = writable && osUnsent > 0 ? events.DrainCheckMs(osUnsent) : -1;
        if (leaseMs > 0) timeout = timeout < 0 ? leaseMs : std::min(timeout, leaseMs);
        if (tickMs >= 0) {
            auto untilTick = std::chrono::ceil<std::chrono::milliseconds>(nextTick - Clock::now()).count();
            int tick = static_cast<int>(std::max<long long>(untilTick, 0));
            timeout = timeout < 0 ? tick : std::min(timeout, tick);
        }
        std::span<pollfd> fds = fd.events != 0 ? std::span<pollfd>(&fd, 1) : std::span<pollfd>();
        if (link_.Wait(fds, timeout, waitFor) < 0) gone_ = true;

        if (tickMs >= 0 && Clock::now() >= nextTick) {
            events.Tick();
            nextTick = Clock::now() + tickPeriod;
        }
        if (fd.revents & (POLLHUP | POLLERR)) hungUp = true;
        if (fd.revents & POLLOUT) writable = true;
        if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) && link_.TakeReading()) {
            if (!ReceiveAvailable(in_.get(), holdBack, events)) gone_ = true;
            link_.EndReading();
        }
        if (fd.revents & POLLNVAL) gone_ = true;
    }
}

bool FdStream::Transmit(std::size_t &osUnsent) {
    std::size_t due = link_.PeekTx(out_.get(), kBlock);
    std::size_t written = 0;
    bool more = true;
    while (written < due) {
        ssize_t n = WriteSome(out_.get() + written, due - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && !WouldBlock(errno)) gone_ = true;
        more = false;
        break;
    }
    // The operating system is asked only while it can hold some of ours:
    // when it was just handed bytes, or still had some at the last report.
    bool withLine = written > 0 || link_.HandedBeforePeek() > 0;
    osUnsent = gone_ || !withLine ? 0 : OsUnsent(fd_, kind_);
    link_.SentTx(written, osUnsent);
    return more;
}

ssize_t FdStream::WriteSome(const std::uint8_t *data, std::size_t n) {
    return kind_ == FdKind::kSocket ? send(fd_, data, n, MSG_NOSIGNAL) : write(fd_, data, n);
}

std::size_t FdStream::SendNow(const std::uint8_t *data, std::size_t n, std::size_t &osUnsent) {
    ssize_t written = WriteSome(data, n);
    if (written <= 0) return 0;
    osUnsent = OsUnsent(fd_, kind_);
    return static_cast<std::size_t>(written);
}

bool FdStream::ReceiveAvailable(std::uint8_t *buffer, bool holdBack, Events &events) {
    for (int reads = 0; reads < kReadsPerWake; ++reads) {
        std::size_t want = holdBack ? std::min(kBlock, link_.RxRoom()) : kBlock;
        if (want == 0) return true;
        ssize_t n = read(fd_, buffer, want);
        if (n > 0) {
            std::size_t got = static_cast<std::size_t>(n);
            if (holdBack)
                link_.Receive(buffer, got);
            else
                link_.ReceiveOrOverflow(buffer, got);
            events.Received();
            if (got < want) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && WouldBlock(errno)) return true;
        // End of file (a hang-up, a peer that closed) or a failed device.
        return false;
    }
    return true;
}

int FdStream::CallerFd(bool holdBack) const {
    if (callerSawEnd_.load(std::memory_order_acquire) || link_.Ended()) return -1;
    if (holdBack && link_.RxRoom() == 0) return -1;
    return fd_;
}

void FdStream::CallerRead(Events &events) {
    if (!link_.TakeReading()) return;
    bool open = ReceiveAvailable(callerIn_.get(), events.HoldsBack(), events);
    link_.EndReading();
    if (!open) {
        // The I/O side reports the end, as it does its own.
        callerSawEnd_.store(true, std::memory_order_release);
        link_.Wake();
    }
}

void FdStream::DiscardTransmitQueue() {
    for (;;) {
        std::size_t due = link_.PeekTx(out_.get(), kBlock);
        link_.SentTx(due, 0);
        if (due == 0) return;
    }
}

}  // namespace pelion::platform::comm
