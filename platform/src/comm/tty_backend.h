// A terminal device as a port's line: a serial port, a USB adapter, a
// pseudo-terminal slave, or (for pty:LINK) a pseudo-terminal's master.
//
// The DCB is applied through termios (see tty_termios.h).  Linux has no
// DTR/DSR handshake for terminal devices, so a block asking for one
// (fOutxDsrFlow or fDtrflow) is refused with IE_DEFAULT rather than run
// without it; RTS/CTS is the kernel's CRTSCTS, which couples both
// directions, so either fOutxCtsFlow or fRtsflow asks for it.  XON/XOFF are
// the kernel's IXON and IXOFF with the DCB's characters; the kernel keeps
// its own limits.  One and a half and two stop bits are both CSTOPB, which
// a UART sends as 1.5 stop bits at 5 data bits and as 2 otherwise.
//
// A device with modem lines has DTR, RTS and break driven and CTS, DSR, RI
// and carrier read every kModemPollMs, with framing, overrun, parity and
// break errors taken from its counters.  A device without them (a
// pseudo-terminal) reports CTS, DSR and carrier present and takes DTR, RTS
// and break as done.  When the receive queue is full, a device that can
// hold its sender back (a pseudo-terminal, or input flow control set) keeps
// the bytes; one that cannot has them dropped with CE_RXOVER.
//
// FlushComm's transmit half drops what a device has taken and not yet sent;
// a pseudo-terminal (either end) has passed on all it took, so only the
// driver's queue is emptied there.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "comm/backend.h"
#include "comm/fd_stream.h"
#include "comm/tty_termios.h"

namespace pelion::platform::comm {

class TerminalBackend : public Backend, private FdStream::Events {
public:
    static constexpr int kModemPollMs = 10;

    // Takes fd (open, non-blocking); original is put back when it closes.
    TerminalBackend(PortLink &link, int fd, const SavedTermios &original);
    ~TerminalBackend() override;

    void Run() override { stream_.Run(*this); }
    int Configure(const DCB &dcb) override;
    int SetLine(ControlLine line, bool on) override;
    std::uint8_t ModemStatus() override;
    void Discard(Queue queue) override;
    std::size_t SendNow(const std::uint8_t *data, std::size_t n, std::size_t &osUnsent) override {
        return stream_.SendNow(data, n, osUnsent);
    }
    int CallerFd() override { return stream_.CallerFd(HoldsBack()); }
    void CallerRead() override { stream_.CallerRead(*this); }

private:
    // FdStream::Events
    int TickMs() override { return modemLines_ ? kModemPollMs : -1; }
    void Tick() override;
    void Received() override;
    bool HoldsBack() override { return holdBack_.load(std::memory_order_relaxed); }
    void Gone() override;
    // One wait for as long as the device takes to send what it holds.
    int DrainCheckMs(std::size_t osUnsent) override {
        return SendingMs(rate_.load(std::memory_order_relaxed), frameBits_.load(std::memory_order_relaxed), osUnsent);
    }

    void ReadCounters();

    const int fd_;
    const SavedTermios original_;
    const bool modemLines_;
    const bool pseudoTerminal_;
    bool counters_;
    FdStream stream_;
    std::atomic<std::uint8_t> status_{0};
    std::atomic<bool> holdBack_{true};
    // The line's speed and bits a byte as last applied, for DrainCheckMs.
    std::atomic<std::uint32_t> rate_{9600};
    std::atomic<int> frameBits_{10};
    std::atomic<bool> gone_{false};
    // The device's error counters at the last look, by either reader of
    // the line or the modem-line poll.
    std::mutex countersLock_;
    int frame_ = 0, overrun_ = 0, parity_ = 0, brk_ = 0, bufOverrun_ = 0;
};

}  // namespace pelion::platform::comm
