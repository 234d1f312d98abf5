// The driver's backends: what each kind of line (a loop-back plug, a
// terminal device, a TCP stream, ...) implements, and the port it works on.
//
// A backend is made by its scheme's factory when a port opens, with the
// port's PortLink, which outlives it; it is destroyed when the port closes
// (its destructor closes the line).  It has two sides:
//
//  - The host side: Configure, SetLine, ModemStatus, Discard and SendNow
//    are called on the thread that calls the driver, at any time while the
//    I/O side runs; they must be safe against it and must not block.
//  - The I/O side: Run, on the port's own thread, moves bytes between the
//    line and the port's queues through the PortLink, and returns once
//    link().Stopping() is true.  It blocks only in link().Wait() (its
//    descriptors are non-blocking): a backend outside Wait counts as busy,
//    and in test mode the virtual clock waits for busy I/O sides to settle.
//    A line that fails keeps Run waiting for the close.
//
// Everything a caller of the driver can observe is kept by the driver, not
// by the backend: the queues, the DCB, the CE_ mask, the transmit hold of
// SETXOFF and the byte of TransmitCommChar.  The PortLink notes activity for
// the idle wait whenever bytes enter the receive queue or leave the transmit
// queue, and when errors are raised; a backend calls
// pelion::platform::NoteActivity() itself when the modem status it reports
// changes.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comm/ring.h"
#include "pelion/platform/comm.h"

namespace pelion::platform::comm {

class Backend;

// What Wait waits for, besides the backend's descriptors, Wake and closing.
enum WaitFor : unsigned {
    kTxDue = 1u << 0,   // PeekTx would return bytes
    kRxRoom = 1u << 1,  // the receive queue has room (for a backend that
                        // holds its input back rather than drop it); wakes
                        // once the queue has drained to half its size
};

class PortLink {
public:
    static constexpr std::size_t kMaxWaitFds = 7;

    PortLink(const PortLink &) = delete;
    PortLink &operator=(const PortLink &) = delete;

    // The port's identifier.
    int Id() const { return id_; }

    // ----- Receive queue: the I/O side is its only producer.

    // Free bytes in the receive queue.
    std::size_t RxRoom() const { return rx_.Space(); }
    // How many times the driver has emptied the receive queue (FlushComm).
    std::uint64_t RxDiscards() const { return rxDiscards_.load(std::memory_order_acquire); }
    // Appends as many of the n bytes as fit and returns how many.
    std::size_t Receive(const std::uint8_t *data, std::size_t n);
    // Appends what fits and drops the rest with CE_RXOVER, as a receiver
    // does that cannot hold the line back.
    void ReceiveOrOverflow(const std::uint8_t *data, std::size_t n);
    // Sets CE_ bits (line errors the device reports: CE_FRAME, CE_OVERRUN,
    // CE_RXPARITY, CE_BREAK) and notes activity, so that an idle wait
    // ends to show them; any thread.
    void RaiseErrors(std::uint16_t bits);

    // ----- Transmit queue: the I/O side is its only consumer.

    // Copies up to max bytes that are due to go out into buffer: the byte of
    // TransmitCommChar first, then the queue; nothing while the transmitter
    // is held by SETXOFF.  The bytes stay counted in cbOutQue.  Every
    // PeekTx is answered by one SentTx before the next PeekTx.
    std::size_t PeekTx(std::uint8_t *buffer, std::size_t max);
    // Reports the line's progress: the first `handed` bytes of the last
    // PeekTx went to the line (the operating system took them), and of all
    // bytes handed so far the operating system still holds `osUnsent` (for
    // a descriptor: TIOCOUTQ or SIOCOUTQ; 0 when the line has no buffer of
    // its own).  Bytes stay counted in cbOutQue, and their room in the
    // queue stays taken, until they have left, so "transmit queue empty"
    // means sent.  A backend whose line holds unsent bytes reports again
    // (SentTx(0, n)) as they drain, waiting with a time-out meanwhile.
    // After a FlushComm, or a hand-over of the host side (Backend::SendNow),
    // the report of a PeekTx made before it is ignored.
    void SentTx(std::size_t handed, std::size_t osUnsent);
    // Of the bytes the last PeekTx found, how many had been handed to the
    // line before it and not yet reported gone: while there are some, the
    // line's own buffer may still hold them.
    std::size_t HandedBeforePeek() const { return handedAtPeek_; }

    // ----- Waiting

    // Blocks the I/O side until one of fds (at most kMaxWaitFds) is ready
    // (revents set), what waitFor names is there, Wake() was called, the
    // port is closing, or timeoutMs passes (negative: no limit).  Returns
    // the number of fds with revents set (0 when it returned for another
    // reason), -1 on a poll error.
    int Wait(std::span<pollfd> fds, int timeoutMs, unsigned waitFor);
    // True once the port is closing: Run returns.
    bool Stopping() const { return stopping_.load(std::memory_order_acquire); }
    // Makes the I/O side's current or next Wait return (from any thread):
    // how the host side hands work to the I/O side.
    void Wake();

    // ----- The caller as the line's reader
    //
    // While a caller waits on the port, its idle wait reads the line itself
    // (for a backend that offers Backend::CallerFd), and the I/O side steps
    // back: the caller holds a lease of kCallerLeaseMs, renewed at each of
    // its waits, and the I/O side reads again once it runs out, so a caller
    // that stops waiting never leaves the line unread for long.

    static constexpr int kCallerLeaseMs = 30;
    void LeaseToCaller();
    // Milliseconds left of the caller's lease; 0 when it holds none.
    int CallerLeaseLeftMs() const;
    // One reader of the line at a time: true when the asker may read now,
    // until its EndReading; false while the other one reads or a receive
    // flush runs.  A reader queues what it read before its EndReading.
    bool TakeReading() { return reader_.try_lock(); }
    void EndReading() { reader_.unlock(); }

    // ----- A line that has gone (a device removed, a peer that closed)

    bool Ended() const { return gone_.load(std::memory_order_acquire); }

    // Called once by the I/O side; from then on ReadComm reports an error
    // once the receive queue is empty, and WriteComm reports what it takes
    // as an error (the I/O side discards it).
    void LineGone();

private:
    friend class Port;

    PortLink(int id, std::size_t rxSize, std::size_t txSize);
    ~PortLink();

    // Host side, used by the driver.
    std::size_t Read(std::uint8_t *data, std::size_t n);
    // Queues what fits.  When everything queued before is with the line
    // already (none queued, or a line still sending what it took), the
    // bytes go to the line at once through line.SendNow, as far as it takes
    // them without blocking, so that a caller that sends and then waits for
    // the queue to empty costs no wake-up of the I/O side; the I/O side
    // sends the rest.
    std::size_t Write(const std::uint8_t *data, std::size_t n, Backend &line);
    bool TransmitImmediately(std::uint8_t byte);
    std::size_t RxCount() const { return rx_.Count(); }
    std::size_t TxCount() const;
    bool Gone() const { return gone_.load(std::memory_order_acquire); }
    bool ImmediatePending() const { return immediate_.load(std::memory_order_acquire) >= 0; }
    bool Held() const { return held_.load(std::memory_order_acquire); }
    void Hold(bool held);
    // FlushComm's receive half: what the line holds (line.Discard) and then
    // the queue, with no reader of the line at work meanwhile.
    void DiscardRx(Backend &line);
    void DiscardTx();
    // Read first: GetCommError comes once per byte in the library's loops,
    // and errors are rare.
    std::uint16_t TakeErrors() { return errors_.load(std::memory_order_relaxed) ? errors_.exchange(0) : 0; }
    void Stop();

    // Write when the transmitter is not held: queues the bytes and hands
    // them to line.SendNow when they are next; what it does not take is
    // left to the I/O side.
    std::size_t WriteToLine(const std::uint8_t *data, std::size_t n, Backend &line);
    bool HasWork(unsigned waitFor);
    bool TxDue();
    // Wakes the I/O side when it waits for one of reasons.
    void Signal(unsigned reasons);
    // Signal(kTxDue) unless the transmitter is held.
    void SignalTxDue();

    const int id_;
    ByteRing rx_;
    ByteRing tx_;
    const int wakeFd_;  // an eventfd: Wait polls it, Signal writes it

    // The I/O side's transmit bookkeeping, shared with FlushComm.
    std::mutex txConsumer_;
    std::size_t handed_ = 0;  // bytes past tx_'s oldest already with the line
    std::uint64_t flushes_ = 0;
    std::uint64_t flushesAtPeek_ = 0;
    std::uint64_t directSends_ = 0;  // hand-overs of the host side
    std::uint64_t directSendsAtPeek_ = 0;
    std::size_t peeked_ = 0;  // bytes of the last PeekTx not yet reported
    std::size_t handedAtPeek_ = 0;  // handed_ at the last PeekTx (I/O side)
    bool peekHadImmediate_ = false;

    std::atomic<std::uint64_t> rxDiscards_{0};
    std::atomic<int> immediate_{-1};  // the byte of TransmitCommChar, -1 none
    std::atomic<bool> held_{false};
    std::atomic<std::uint16_t> errors_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> gone_{false};
    std::atomic<bool> wakeRequested_{false};
    std::mutex reader_;
    // Until when the caller reads the line: steady-clock milliseconds.
    std::atomic<std::int64_t> callerLeaseUntil_{0};
    // While the I/O side blocks in Wait: kArmed and its WaitFor bits.
    std::atomic<unsigned> armed_{0};
};

// The control lines a backend drives.
enum class ControlLine { kDtr, kRts, kBreak };
// FlushComm's two queues.
enum class Queue { kTransmit, kReceive };

class Backend {
public:
    explicit Backend(PortLink &link) : link_(link) {}
    virtual ~Backend() = default;
    Backend(const Backend &) = delete;
    Backend &operator=(const Backend &) = delete;

    // The I/O side (see above).
    virtual void Run() = 0;
    // Applies the whole block (the driver has already refused the values
    // the DCB does not define).  0, or an IE_ code with the line left as it
    // was.
    virtual int Configure(const DCB &dcb) = 0;
    // Raises or lowers DTR or RTS, starts or ends a break.  0 or an IE_ code.
    virtual int SetLine(ControlLine line, bool on) = 0;
    // The modem status inputs as MS_ bits.
    virtual std::uint8_t ModemStatus() = 0;
    // FlushComm: drops what the line itself still holds for that direction
    // (a device's kernel buffers); the driver empties its queue.  The
    // receive half runs while no reader of the line holds TakeReading.
    virtual void Discard(Queue) {}
    // Given the block last applied, writes into it what the line reports
    // it has actually taken (a network server's answers), for
    // GetCommState.
    virtual void Reported(DCB &) {}
    // The host side's hand-over to the line (PortLink::Write): writes
    // up to n bytes to the line without blocking, sets osUnsent as SentTx
    // takes it, and returns how many the line took.  0 when it takes none
    // this way (it would block, it failed, or the line has no such path):
    // the I/O side then sends them, and meets any failure itself.
    virtual std::size_t SendNow(const std::uint8_t * /*data*/, std::size_t /*n*/, std::size_t & /*osUnsent*/) {
        return 0;
    }
    // The caller's side of reading (see PortLink's caller lease), on the
    // caller's thread: the descriptor its idle wait may watch for input now
    // (-1: none, or not now: no room where the line holds its sender back,
    // a line that has ended), and the read of what it holds into the
    // receive queue once it is readable.
    virtual int CallerFd() { return -1; }
    virtual void CallerRead() {}

protected:
    PortLink &link() const { return link_; }

private:
    PortLink &link_;
};

// The value of PELION_COMn, split for the factories.
struct LineOption {
    std::string name;
    std::string value;  // empty when the option has no '='
};

struct LineSpec {
    int comNumber = 0;    // n of COM n
    std::string text;     // the whole value, for messages
    std::string scheme;   // lower case; empty for a terminal device path
    bool hasTarget = false;  // "scheme:" was written
    std::string target;   // after "scheme:" up to '?'; the whole text for a path
    std::vector<LineOption> options;  // after '?': name=value joined by '&'
};

// The value names a scheme when the text before the first ':' or '?' (or
// all of it) is one of the driver's scheme names, in any case; otherwise it
// is the path of a terminal device, taken whole.
LineSpec ParseLineSpec(int comNumber, std::string text);

// Writes "pelion: COMn (TEXT): MESSAGE" to standard error; returns code.
int Refuse(const LineSpec &spec, int code, std::string_view message);

// Opens the line for the port of link: 0 with backend set, or an IE_ code
// (after a Refuse message): IE_DEFAULT for a value or option the backend
// does not accept, IE_HARDWARE for a line that cannot be had, IE_OPEN for
// one in use, IE_MEMORY.  Runs on the host's thread; the I/O side starts
// after it returns.
using BackendFactory = int (*)(const LineSpec &spec, PortLink &link,
                               std::unique_ptr<Backend> &backend);

struct Scheme {
    std::string_view name;  // "" for a terminal device path
    std::string_view form;  // how the value is written, for messages
    std::string_view meaning;  // what the line is, for help texts
    BackendFactory open;    // nullptr: not in this build
};

// The scheme named name (lower case), or nullptr.
const Scheme *FindScheme(std::string_view name);

// The factories, one per backend file.
int OpenLoop(const LineSpec &spec, PortLink &link, std::unique_ptr<Backend> &backend);
int OpenModem(const LineSpec &spec, PortLink &link, std::unique_ptr<Backend> &backend);
int OpenTerminal(const LineSpec &spec, PortLink &link, std::unique_ptr<Backend> &backend);
int OpenPty(const LineSpec &spec, PortLink &link, std::unique_ptr<Backend> &backend);
int OpenCable(const LineSpec &spec, PortLink &link, std::unique_ptr<Backend> &backend);
int OpenTcp(const LineSpec &spec, PortLink &link, std::unique_ptr<Backend> &backend);
int OpenRfc2217(const LineSpec &spec, PortLink &link, std::unique_ptr<Backend> &backend);

}  // namespace pelion::platform::comm
