// The port's queues and the hand-over between the host's thread and the
// port's I/O side.
//
// The I/O side blocks only in Wait.  Before it blocks it publishes what it
// waits for in armed_, then looks for work once more; the host side, after
// it has made work (pushed bytes, freed room, asked for something), looks
// at armed_.  With a full fence on each side between the two steps, at
// least one of them sees the other, so no wake-up is lost, and the host
// pays a system call only when the I/O side really sleeps.  Whoever clears
// armed_ counts the I/O side busy again for the idle wait.
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "comm/backend.h"
#include "idle.h"
#include "pelion/platform/messages.h"

namespace pelion::platform::comm {
namespace {

constexpr unsigned kArmed = 1u << 31;

int MakeWakeFd() {
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    return fd;
}

void DrainWakeFd(int fd) {
    std::uint64_t count = 0;
    while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

#if PELION_TSAN
// ThreadSanitizer does not model fences.  A read-modify-write of one location
// shared by both sides orders their steps as the fence does (whichever comes
// second reads from the first), and the sanitizer follows it.
void FullFence() {
    static std::atomic<unsigned> order{0};
    order.fetch_add(1, std::memory_order_seq_cst);
}
#else
void FullFence() { std::atomic_thread_fence(std::memory_order_seq_cst); }
#endif

}  // namespace

PortLink::PortLink(int id, std::size_t rxSize, std::size_t txSize)
    : id_(id), rx_(rxSize), tx_(txSize), wakeFd_(MakeWakeFd()) {}

PortLink::~PortLink() { close(wakeFd_); }

std::size_t PortLink::Receive(const std::uint8_t *data, std::size_t n) {
    std::size_t taken = rx_.Push(data, n);
    if (taken > 0) NoteActivity();
    return taken;
}

void PortLink::RaiseErrors(std::uint16_t bits) {
    errors_.fetch_or(bits);
    NoteActivity();
}

void PortLink::ReceiveOrOverflow(const std::uint8_t *data, std::size_t n) {
    // The flag is up before the bytes show, so whoever sees them sees it.
    std::size_t room = rx_.Space();
    if (n > room) RaiseErrors(CE_RXOVER);
    Receive(data, std::min(n, room));
}

std::size_t PortLink::PeekTx(std::uint8_t *buffer, std::size_t max) {
    std::lock_guard lock(txConsumer_);
    flushesAtPeek_ = flushes_;
    directSendsAtPeek_ = directSends_;
    peekHadImmediate_ = false;
    peeked_ = 0;
    handedAtPeek_ = handed_;
    if (held_.load(std::memory_order_acquire) || max == 0) return 0;
    std::size_t n = 0;
    int immediate = immediate_.load(std::memory_order_acquire);
    if (immediate >= 0) {
        buffer[n++] = static_cast<std::uint8_t>(immediate);
        peekHadImmediate_ = true;
    }
    peeked_ = n + tx_.Peek(handed_, buffer + n, max - n);
    return peeked_;
}

void PortLink::SentTx(std::size_t handed, std::size_t osUnsent) {
    bool moved = false;
    {
        std::lock_guard lock(txConsumer_);
        peeked_ = 0;
        // A hand-over of the host side can only have come after a PeekTx
        // that found nothing, so a report crossing it has nothing handed;
        // its osUnsent may have been read before the hand-over's bytes.
        if (flushesAtPeek_ != flushes_ || directSendsAtPeek_ != directSends_) return;
        if (peekHadImmediate_ && handed > 0) {
            immediate_.store(-1, std::memory_order_release);
            --handed;
            moved = true;
        }
        peekHadImmediate_ = false;
        handed_ += handed;
        // The operating system's count may include the immediate byte: then
        // one queued byte stays counted until the next report.
        std::size_t gone = handed_ - std::min(osUnsent, handed_);
        if (gone > 0) {
            tx_.Drop(gone);
            handed_ -= gone;
            moved = true;
        }
    }
    if (moved) NoteActivity();
}

int PortLink::Wait(std::span<pollfd> fds, int timeoutMs, unsigned waitFor) {
    armed_.store(kArmed | waitFor);
    FullFence();
    if (HasWork(waitFor)) {
        // A Signal that cleared armed_ meanwhile counted this side busy
        // (it still is) and wrote the eventfd.
        if (armed_.exchange(0) == 0) {
            CountBusyIo(-1);
            DrainWakeFd(wakeFd_);
        }
        return 0;
    }
    CountBusyIo(-1);

    std::size_t count = std::min(fds.size(), kMaxWaitFds);
    std::array<pollfd, kMaxWaitFds + 1> all{};
    std::copy_n(fds.begin(), count, all.begin());
    all[count] = pollfd{wakeFd_, POLLIN, 0};
    int result = poll(all.data(), count + 1, timeoutMs);
    int error = errno;

    if (armed_.exchange(0) != 0) CountBusyIo(+1);
    if (result > 0 && (all[count].revents & POLLIN)) DrainWakeFd(wakeFd_);
    if (result < 0) {
        if (error == EINTR) return 0;
        errno = error;
        return -1;
    }
    int ready = 0;
    for (std::size_t i = 0; i < count; ++i) {
        fds[i].revents = all[i].revents;
        if (all[i].revents != 0) ++ready;
    }
    return ready;
}

void PortLink::Wake() {
    wakeRequested_.store(true);
    FullFence();
    Signal(kArmed);
}

bool PortLink::HasWork(unsigned waitFor) {
    if (wakeRequested_.exchange(false) || Stopping()) return true;
    if ((waitFor & kTxDue) && TxDue()) return true;
    return (waitFor & kRxRoom) && rx_.Space() > 0;
}

bool PortLink::TxDue() {
    if (held_.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(txConsumer_);
    return immediate_.load(std::memory_order_acquire) >= 0 || tx_.Count() > handed_;
}

void PortLink::Signal(unsigned reasons) {
    if ((armed_.load() & reasons) == 0) return;
    if (armed_.exchange(0) == 0) return;  // another caller woke it
    CountBusyIo(+1);
    const std::uint64_t one = 1;
    while (write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void PortLink::SignalTxDue() {
    // While held there is nothing to send: no need to wake the I/O side.
    if (Held()) return;
    FullFence();
    Signal(kTxDue);
}

std::size_t PortLink::Read(std::uint8_t *data, std::size_t n) {
    std::size_t taken = rx_.Pop(data, n);
    if (taken > 0) {
        FullFence();
        if (rx_.Count() <= rx_.Capacity() / 2) Signal(kRxRoom);
    }
    return taken;
}

std::size_t PortLink::Write(const std::uint8_t *data, std::size_t n, Backend &line) {
    if (!ImmediatePending() && !Held() && !Gone()) return WriteToLine(data, n, line);
    std::size_t taken = tx_.Push(data, n);
    if (taken > 0) SignalTxDue();
    return taken;
}

std::size_t PortLink::WriteToLine(const std::uint8_t *data, std::size_t n, Backend &line) {
    std::size_t taken = 0;
    std::size_t written = 0;
    std::size_t osUnsent = 0;
    std::size_t gone = 0;
    {
        // Held from the push to the hand-over, so that the I/O side cannot
        // take the same bytes to send them itself meanwhile.
        std::lock_guard lock(txConsumer_);
        // The new bytes are the next to go only when every byte queued
        // before them is with the line already (it may still be sending
        // them), and no peek is out (of bytes a FlushComm dropped).
        bool next = tx_.Count() == handed_ && peeked_ == 0;
        taken = tx_.Push(data, n);
        if (taken > 0 && next) written = line.SendNow(data, taken, osUnsent);
        if (written > 0) {
            ++directSends_;
            handed_ += written;
            gone = handed_ - std::min(osUnsent, handed_);
            tx_.Drop(gone);
            handed_ -= gone;
        }
    }
    if (gone > 0) NoteActivity();
    if (written < taken)
        SignalTxDue();
    else if (osUnsent > 0)
        Wake();  // the line's own buffer holds some: the I/O side watches it drain
    return taken;
}

bool PortLink::TransmitImmediately(std::uint8_t byte) {
    int none = -1;
    if (!immediate_.compare_exchange_strong(none, byte)) return false;
    SignalTxDue();
    return true;
}

// The TransmitCommChar byte counts too, but the count never exceeds the
// queue's size, so that a caller's "size minus count" stays meaningful.
std::size_t PortLink::TxCount() const {
    return std::min(tx_.Count() + (ImmediatePending() ? 1 : 0), tx_.Capacity());
}

void PortLink::Hold(bool held) {
    held_.store(held, std::memory_order_release);
    if (!held) SignalTxDue();
}

void PortLink::DiscardRx(Backend &line) {
    // A reader that has read bytes and not yet queued them would queue them
    // after the flush: they are waited for, and go with the rest.  The line
    // goes first, while the queue still shows what room it had.
    std::lock_guard reading(reader_);
    line.Discard(Queue::kReceive);
    rx_.Drop(rx_.Count());
    rxDiscards_.fetch_add(1, std::memory_order_release);
    FullFence();
    Signal(kRxRoom);
}

void PortLink::DiscardTx() {
    {
        std::lock_guard lock(txConsumer_);
        tx_.Drop(tx_.Count());
        handed_ = 0;
        ++flushes_;
        immediate_.store(-1, std::memory_order_release);
    }
    NoteActivity();
}

namespace {

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void PortLink::LeaseToCaller() { callerLeaseUntil_.store(SteadyMs() + kCallerLeaseMs, std::memory_order_relaxed); }

int PortLink::CallerLeaseLeftMs() const {
    std::int64_t left = callerLeaseUntil_.load(std::memory_order_relaxed) - SteadyMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

void PortLink::LineGone() {
    gone_.store(true, std::memory_order_release);
    NoteActivity();
}

void PortLink::Stop() {
    stopping_.store(true, std::memory_order_release);
    Wake();
}

}  // namespace pelion::platform::comm
