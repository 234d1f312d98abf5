// The I/O side of a line that is one descriptor (a terminal device, a
// pseudo-terminal's master, a TCP socket): bytes move between it and the
// port's queues in blocks of up to kBlock bytes, one read or write each.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>

#include "comm/backend.h"

namespace pelion::platform::comm {

// What the descriptor is, for writing to it and for counting what it has
// taken and not yet sent.  A pseudo-terminal passes what it takes straight
// to its other end: it never holds unsent bytes, so it is never asked.
enum class FdKind { kDevice, kPseudoTerminal, kSocket };

// Bytes the descriptor has taken and not yet sent; 0 when it cannot tell.
std::size_t OsUnsent(int fd, FdKind kind);

class FdStream {
public:
    static constexpr std::size_t kBlock = 64 * 1024;

    // What a backend adds to the loop.  Every call is made on the I/O side.
    class Events {
    public:
        // How often Tick runs, in milliseconds; negative: never.
        virtual int TickMs() { return -1; }
        virtual void Tick() {}
        // Bytes were read (line errors arrive with them).
        virtual void Received() {}
        // True: when the receive queue is full, leave the bytes with the
        // descriptor, whose own flow control then holds the sender back.
        // False: read them anyway and drop what does not fit (CE_RXOVER),
        // as a receiver without flow control does.
        virtual bool HoldsBack() { return true; }
        // The line has gone (once); PortLink::LineGone follows.
        virtual void Gone() {}
        // While the descriptor still holds unsent bytes, how long to wait
        // before asking again how many it holds (new work ends the wait
        // sooner).
        virtual int DrainCheckMs(std::size_t /*osUnsent*/) { return kDrainCheckMs; }

    protected:
        ~Events() = default;
    };

    // How often a line that cannot tell when its bytes will have left is
    // asked how many it still holds.
    static constexpr int kDrainCheckMs = 2;

    // A socket is written with send(), so that a peer that has gone
    // raises no SIGPIPE.
    FdStream(PortLink &link, int fd, FdKind kind) : link_(link), fd_(fd), kind_(kind) {}

    // Runs until the port closes.  A line that fails is reported through
    // Events::Gone and LineGone; from then on what is sent is discarded.
    void Run(Events &events);
    // Backend::SendNow for the descriptor: one write that does not block,
    // on the host's thread.
    std::size_t SendNow(const std::uint8_t *data, std::size_t n, std::size_t &osUnsent);
    // Backend::CallerFd and CallerRead for the descriptor: the caller's
    // idle wait reads the line itself (see PortLink's caller lease).
    int CallerFd(bool holdBack) const;
    void CallerRead(Events &events);

private:
    // Hands what is due to the descriptor; false when it would take no more.
    bool Transmit(std::size_t &osUnsent);
    ssize_t WriteSome(const std::uint8_t *data, std::size_t n);
    // Reads what the descriptor holds into the receive queue through
    // buffer, as one reader (the I/O side or the caller); false once the
    // line has ended (end of file, a failed device).
    bool ReceiveAvailable(std::uint8_t *buffer, bool holdBack, Events &events);
    void DiscardTransmitQueue();

    PortLink &link_;
    const int fd_;
    const FdKind kind_;
    bool gone_ = false;
    // The caller's reads met the line's end: the I/O side reports it.
    std::atomic<bool> callerSawEnd_{false};
    std::unique_ptr<std::uint8_t[]> in_{new std::uint8_t[kBlock]};
    std::unique_ptr<std::uint8_t[]> callerIn_{new std::uint8_t[kBlock]};
    std::unique_ptr<std::uint8_t[]> out_{new std::uint8_t[kBlock]};
};

}  // namespace pelion::platform::comm
