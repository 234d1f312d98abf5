#include "comm/port.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <system_error>

#include "idle.h"
#include "pelion/platform/clock.h"
#include "pelion/platform/messages.h"

namespace pelion::platform::comm {
namespace {

std::uint16_t Clamp16(std::size_t n) {
    return static_cast<std::uint16_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint16_t>::max()));
}

}  // namespace

Port::Port(int id, std::size_t rxQueueSize, std::size_t txQueueSize)
    : link_(id, rxQueueSize, txQueueSize) {}

Port::~Port() {
    if (io_.joinable()) {
        link_.Stop();
        io_.join();
    }
}

int Port::Start(std::unique_ptr<Backend> backend, const DCB &initial) {
    backend_ = std::move(backend);
    int result = backend_->Configure(initial);
    if (result == 0) result = backend_->SetLine(ControlLine::kDtr, true);
    if (result == 0) result = backend_->SetLine(ControlLine::kRts, true);
    if (result != 0) return result;
    dcb_ = initial;
    // Busy from its start until its first Wait.
    CountBusyIo(+1);
    // The thread starts with every signal blocked (a thread inherits the
    // mask of the one that makes it): the process's signals are the host's,
    // and its handlers must not run beside the host's own thread.
    sigset_t all, callers;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &callers);
    try {
        io_ = std::thread([this] {
            backend_->Run();
            CountBusyIo(-1);
        });
        pthread_sigmask(SIG_SETMASK, &callers, nullptr);
    } catch (const std::system_error &error) {
        pthread_sigmask(SIG_SETMASK, &callers, nullptr);
        CountBusyIo(-1);
        std::fprintf(stderr, "pelion: no thread for port %d: %s\n", link_.Id(), error.what());
        return IE_MEMORY;
    }
    return 0;
}

int Port::Read(void *buffer, int count) {
    if (buffer == nullptr || count <= 0) return 0;
    auto *bytes = static_cast<std::uint8_t *>(buffer);
    int read = static_cast<int>(link_.Read(bytes, std::size_t(count)));
    if (read == 0 && LookDue()) {
        LookForAnswer();
        read = static_cast<int>(link_.Read(bytes, std::size_t(count)));
    }
    if (read > 0) NoteCallerIo();
    // What arrived before the line went is still read first.
    return read == 0 && link_.Gone() ? IE_HARDWARE : read;
}

int Port::Write(const void *buffer, int count) {
    if (buffer == nullptr || count <= 0) return 0;
    int taken = static_cast<int>(link_.Write(static_cast<const std::uint8_t *>(buffer), std::size_t(count), *backend_));
    if (taken > 0) {
        NoteCallerIo();
        sentSinceLook_ += std::size_t(taken);
    }
    return link_.Gone() ? -taken : taken;
}

int Port::TransmitChar(char byte) {
    if (!link_.TransmitImmediately(static_cast<std::uint8_t>(byte))) return -1;
    NoteCallerIo();
    ++sentSinceLook_;
    return 0;
}

std::uint16_t Port::TakeErrors(COMSTAT *stat) {
    if (stat != nullptr && LookDue()) LookForAnswer();
    std::uint16_t errors = link_.TakeErrors();
    if (stat != nullptr) {
        stat->status = static_cast<std::uint8_t>((link_.Held() ? CSTF_XOFFHOLD : 0) |
                                                 (link_.ImmediatePending() ? CSTF_TXIM : 0));
        stat->cbInQue = Clamp16(link_.RxCount());
        stat->cbOutQue = Clamp16(link_.TxCount());
    }
    return errors;
}

void Port::LeaseToCaller() {
    link_.LeaseToCaller();
    // The wait that leases the line looks at it.
    sentSinceLook_ = 0;
}

void Port::LookForAnswer() {
    if (link_.RxCount() != 0) return;
    sentSinceLook_ = 0;
    // Without the lease the port's thread reads the line itself.
    if (link_.CallerLeaseLeftMs() > 0 && backend_->CallerFd() >= 0) backend_->CallerRead();
}

void Port::Drain() {
    // The stall is timed by the platform's clock, so that a paced line on the
    // virtual clock drains in test mode too, and by the real one, which
    // bounds the wait should the virtual clock stop moving (another port's
    // bytes arriving all the while count as activity and hold it still).
    using Steady = std::chrono::steady_clock;
    const auto stallLimit = std::chrono::milliseconds(kDrainStallMs);
    std::size_t left = link_.TxCount();
    std::uint32_t movedTick = GetTickCount();
    Steady::time_point movedAt = Steady::now();
    while (left > 0 && !link_.Gone() && !link_.Held()) {
        if (GetTickCount() - movedTick >= kDrainStallMs || Steady::now() - movedAt >= stallLimit) return;
        IdleWait();
        std::size_t now = link_.TxCount();
        if (now < left) {
            movedTick = GetTickCount();
            movedAt = Steady::now();
        }
        left = now;
    }
}

int Port::Flush(int queue) {
    switch (queue) {
    case 0:
        link_.DiscardTx();
        backend_->Discard(Queue::kTransmit);
        return 0;
    case 1:
        link_.DiscardRx(*backend_);
        return 0;
    default:
        return IE_DEFAULT;
    }
}

int Port::Escape(int function) {
    switch (function) {
    case SETXOFF:
        link_.Hold(true);
        return 0;
    case SETXON:
        link_.Hold(false);
        return 0;
    case SETRTS:
    case CLRRTS:
        return backend_->SetLine(ControlLine::kRts, function == SETRTS);
    case SETDTR:
    case CLRDTR:
        return backend_->SetLine(ControlLine::kDtr, function == SETDTR);
    case RESETDEV:  // resets printers only
        return 0;
    default:
        return IE_DEFAULT;
    }
}

int Port::SetBreak(bool on) { return backend_->SetLine(ControlLine::kBreak, on); }

int Port::Configure(const DCB &dcb) {
    int result = backend_->Configure(dcb);
    if (result != 0) return result;
    dcb_ = dcb;
    dcb_.Id = static_cast<std::uint8_t>(link_.Id());
    return 0;
}

}  // namespace pelion::platform::comm
