// An open port: its queues (the PortLink), its backend, its DCB and the
// thread that runs the backend's I/O side.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>

#include "comm/backend.h"

namespace pelion::platform::comm {

class Port {
public:
    // Throws std::bad_alloc, or std::system_error when no eventfd can be had.
    Port(int id, std::size_t rxQueueSize, std::size_t txQueueSize);
    // Stops and joins the I/O side, then closes the line.
    ~Port();
    Port(const Port &) = delete;
    Port &operator=(const Port &) = delete;

    PortLink &Link() { return link_; }

    // Takes the backend made for Link(), applies initial to it, raises DTR
    // and RTS and starts the I/O side.  0 or an IE_ code, with nothing
    // running.
    int Start(std::unique_ptr<Backend> backend, const DCB &initial);

    int Read(void *buffer, int count);
    int Write(const void *buffer, int count);
    int TransmitChar(char byte);
    // Returns and clears the CE_ mask; fills stat when given.
    std::uint16_t TakeErrors(COMSTAT *stat);
    int Flush(int queue);
    // Waits while the transmit queue still empties, so that a close does not
    // drop what was written just before it: returns once the queue is empty,
    // the line has gone or is held, or nothing has left for kDrainStallMs.
    void Drain();
    int Escape(int function);
    int SetBreak(bool on);
    // The block last applied, as the line reports it has taken it.
    DCB State() const {
        DCB dcb = dcb_;
        backend_->Reported(dcb);
        return dcb;
    }
    // The block has passed CheckDcb.
    int Configure(const DCB &dcb);
    // The caller's reading of the line (see PortLink's caller lease): the
    // descriptor its idle wait may watch now (-1: none now), the lease of
    // the line to the caller for one wait that watches it, and the read of
    // what that descriptor holds.
    int CallerFd() { return backend_->CallerFd(); }
    void LeaseToCaller();
    void CallerRead() { backend_->CallerRead(); }
    // A line that has gone has no modem lines, whatever its backend last saw.
    std::uint8_t ModemStatus() { return link_.Gone() ? 0 : backend_->ModemStatus(); }

private:
    static constexpr std::uint32_t kDrainStallMs = 500;

    // A caller that holds the line's lease and has sent kLookAfterSent bytes
    // since the line was last looked at reads it when its receive queue is
    // empty: a far end's answer to a caller that keeps sending without
    // waiting (a stream of blocks the line takes at once) is seen within a
    // few kilobytes, not when the lease runs out.  A caller that waits for
    // an answer after each block looks at the line in those waits, and pays
    // nothing here.
    static constexpr std::size_t kLookAfterSent = 4096;
    void LookForAnswer();
    bool LookDue() const { return sentSinceLook_ >= kLookAfterSent; }

    PortLink link_;
    std::unique_ptr<Backend> backend_;  // destroyed before link_
    DCB dcb_{};
    // Bytes the caller has sent since the line was last looked at on its
    // behalf (the caller's thread only).
    std::size_t sentSinceLook_ = 0;
    std::thread io_;
};

}  // namespace pelion::platform::comm
