// cable:NAME[?OPTIONS]: a virtual null-modem cable between two ports, in one
// process or in two (where its ends meet: cable_place.h).
//
// Wiring: DTR of one end is DSR and carrier of the other, RTS is CTS, and a
// break one end sends raises CE_BREAK at the other.  The bytes one end
// sends arrive at the other in order and whole: an end whose receive queue
// is full takes no more off the cable, and the sender counts its bytes in
// its transmit queue until the far end has taken them, so a far end that
// does not read fills the sender's queue.  Until a far end is plugged in,
// what is sent waits in the transmit queue.  Every setting a DCB can
// express is accepted; bytes carry the sender's data bits (the upper bits
// cleared below 8).  While a break is held, no bytes go out.
//
// With pace=1, bytes arrive at the sender's speed, 10 bit times a byte
// (each at the end of its stop bit), by the platform's clock: the virtual
// one in test mode, so a test of pacing runs in milliseconds.  The faults
// (cable_faults.h) apply to what an end receives; silence and carrier-drop
// windows are timed by the same clock from the moment the ends met.
//
// End A outlives its end B: the next opener becomes its new end B.  An end
// B whose end A went away stays unplugged until it closes.
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>

#include "comm/backend.h"
#include "comm/cable_faults.h"
#include "comm/cable_frames.h"
#include "comm/cable_options.h"
#include "comm/cable_peers.h"
#include "comm/cable_place.h"
#include "comm/dcb_rules.h"
#include "comm/tick_wait.h"
#include "pelion/platform/clock.h"
#include "pelion/platform/messages.h"

namespace pelion::platform::comm {
namespace {

constexpr std::size_t kBlock = 16 * 1024;
static_assert(kBlock <= kMaxPayload, "a block goes in one Data frame");
// An end reads its socket whenever it can, so that Lines and Ack frames are
// never held up behind data.  What it holds off the cable is bounded all
// the same: a sender has at most its transmit queue (under 64 KiB) handed
// and not acknowledged.  More than this is a far end that no cable end is.
constexpr std::size_t kArrivedLimit = 256 * 1024;
constexpr int kReadsPerWake = 8;
constexpr int kHelloWaitMs = 2000;
constexpr std::uint64_t kBitTimesPerByte = 10;
constexpr std::uint8_t kDrivenLines = kLineDtr | kLineRts | kLineBreak;

using Deadline = std::optional<std::uint32_t>;

// What an end sees of the other end's lines.
std::uint8_t StatusOf(std::uint8_t farLines, bool carrierDropped) {
    std::uint8_t status = 0;
    if (farLines & kLineDtr) status |= MS_DSR_ON | (carrierDropped ? 0 : MS_RLSD_ON);
    if (farLines & kLineRts) status |= MS_CTS_ON;
    return status;
}

Deadline Earliest(Deadline a, Deadline b) {
    if (!a) return b;
    if (!b) return a;
    return static_cast<std::int32_t>(*a - *b) <= 0 ? a : b;
}

// The two ends draw different faults from one seed.
std::uint64_t StreamOf(CableEnd end) { return end == CableEnd::kA ? 0 : 0x9E3779B97F4A7C15ull; }

class CableBackend final : public Backend {
public:
    CableBackend(PortLink &link, std::string name, std::unique_ptr<CableSeat> seat, const CableOptions &options,
                 UniqueFd connection, FrameReader reader, std::uint8_t farLines)
        : Backend(link),
          name_(std::move(name)),
          seat_(std::move(seat)),
          options_(options),
          faults_(options, StreamOf(seat_->End()), FaultLogPath(name_, seat_->End() == CableEnd::kA)),
          connection_(std::move(connection)),
          in_(std::move(reader)),
          farLines_(farLines) {
        // End B knows end A's lines from the Hello: right from the start.
        if (connection_.Valid()) status_.store(StatusOf(farLines, false));
        SetCableEnd(seat_->SocketPath(), seat_->End(), &link);
    }

    ~CableBackend() override { ForgetCableEnd(seat_->SocketPath(), seat_->End(), &link()); }

    void Run() override;

    int Configure(const DCB &dcb) override {
        rate_.store(BaudRateOf(dcb.BaudRate));
        dataBits_.store(dcb.ByteSize);
        return 0;
    }

    int SetLine(ControlLine line, bool on) override {
        std::uint8_t bit = line == ControlLine::kDtr ? kLineDtr : line == ControlLine::kRts ? kLineRts : kLineBreak;
        std::uint32_t state = lineState_.load();
        std::uint32_t next = 0;
        do {
            std::uint32_t lines = LinesOf(state);
            bool begins = line == ControlLine::kBreak && on && !(lines & kLineBreak);
            lines = on ? lines | bit : lines & ~std::uint32_t{bit};
            next = (BreaksOf(state) + (begins ? 1 : 0)) << 8 | lines;
        } while (!lineState_.compare_exchange_weak(state, next));
        link().Wake();
        return 0;
    }

    std::uint8_t ModemStatus() override { return status_.load(); }

    // Drops what had come off the cable by the time of the call and was on
    // its way into the receive queue; what comes after it is kept.  Bytes a
    // full queue held back are still the sender's (not yet acknowledged,
    // as on a line held by flow control): they come after the flush.  The
    // driver empties its queue after this call, so the room is the room
    // those bytes had; room and taken change together while they move
    // (under delivery_), and no byte moves from here until the queue has
    // been emptied.
    void Discard(Queue queue) override {
        if (queue != Queue::kReceive) return;
        {
            std::lock_guard lock(delivery_);
            discardUpTo_ = std::min(arrivedTotal_.load(), takenTotal_ + link().RxRoom());
            discardAfter_ = link().RxDiscards();
            discardAsked_ = true;
        }
        link().Wake();
    }

private:
    void Plug(UniqueFd peer);
    void Unplug();
    void Accept();
    // The plugged-in end has closed its side.
    bool OldPeerLeft() const;
    // Frames in in_; false for one no cable sends.
    bool TakeFrames(bool &acked);
    void ReceiveFrames();
    void Deliver(std::uint32_t now);
    void SendLines();
    // The moment pacing lets the next byte go, when it holds one back.
    Deadline SendData(std::uint32_t now);
    void Flush();
    // The moment the carrier next changes on its own.
    Deadline UpdateStatus(std::uint32_t now);

    std::size_t Arrived() const { return arrived_.size() - arrivedTaken_; }
    std::size_t Unacked() const { return static_cast<std::size_t>(handed_ - acked_); }
    bool MayTakeData() const {
        return plugged_ && !(LinesOf(lineState_.load()) & kLineBreak) && !(options_.pace && running_);
    }
    std::uint32_t NextByteAt() const {
        std::uint64_t ms = ((runBytes_ + 1) * kBitTimesPerByte * 1000 + runRate_ - 1) / runRate_;
        return runStart_ + static_cast<std::uint32_t>(ms);
    }

    // Shared with the host side.
    // The lines this end drives (bits 0 to 7) and the count of breaks begun
    // (the bits above), in one value: a pass that sees a break on also
    // sees it counted, so it is never told twice.
    std::atomic<std::uint32_t> lineState_{0};
    static std::uint8_t LinesOf(std::uint32_t state) { return static_cast<std::uint8_t>(state); }
    static std::uint32_t BreaksOf(std::uint32_t state) { return state >> 8; }
    std::atomic<std::uint32_t> rate_{9600};
    std::atomic<int> dataBits_{8};
    std::atomic<std::uint8_t> status_{0};
    // Bytes that have come off the cable since the port opened.
    std::atomic<std::uint64_t> arrivedTotal_{0};
    // A receive flush against the moving of bytes into the queue.
    std::mutex delivery_;
    // Of arrivedTotal_: delivered or dropped (written by the I/O side only,
    // under delivery_).
    std::uint64_t takenTotal_ = 0;
    // A flush asked for: how many bytes it drops up to, and the driver's
    // count of emptied queues before its own.
    bool discardAsked_ = false;
    std::uint64_t discardUpTo_ = 0;
    std::uint64_t discardAfter_ = 0;

    // The I/O side's.
    const std::string name_;
    std::unique_ptr<CableSeat> seat_;
    const CableOptions options_;  // end A's
    FaultFilter faults_;
    UniqueFd connection_;  // end B's, until Run plugs it in
    UniqueFd peer_;
    bool plugged_ = false;
    std::uint32_t metAt_ = 0;
    std::vector<std::uint8_t> out_;
    std::size_t outSent_ = 0;
    FrameReader in_;
    std::vector<std::uint8_t> arrived_;
    std::size_t arrivedTaken_ = 0;
    // Set by a flush: no byte goes into the queue until the driver has
    // emptied it this many times.
    std::uint64_t discardsAwaited_ = 0;
    std::vector<std::uint8_t> spill_;  // bytes of the faults that did not fit
    std::size_t unacknowledged_ = 0;   // taken off the cable, not yet acknowledged
    std::vector<std::uint8_t> filtered_;
    std::uint64_t handed_ = 0;
    std::uint64_t acked_ = 0;
    std::uint8_t farLines_;
    int sentLines_ = -1;
    std::uint32_t sentBreaks_ = 0;
    // Pacing: a run of bytes sent back to back since runStart_.
    bool running_ = false;
    std::uint32_t runStart_ = 0;
    std::uint64_t runBytes_ = 0;
    std::uint32_t runRate_ = 0;
    std::vector<std::uint8_t> block_ = std::vector<std::uint8_t>(kBlock);
};

void CableBackend::Run() {
    if (connection_.Valid()) {
        Plug(std::move(connection_));
        bool acked = false;
        // What end A sent right after its Hello.
        if (!TakeFrames(acked)) Unplug();
    }
    bool listenerReadable = false;
    while (!link().Stopping()) {
        std::uint32_t now = GetTickCount();
        Deadline deadline;
        // Every pass looks at the socket, however the wait ended: an end
        // woken by the other (WakeOtherEnd) takes the bytes while it still
        // counts as busy, so the virtual clock cannot pass them by.
        if (plugged_) ReceiveFrames();
        // After the old peer's last words, which may tell that it has gone.
        if (listenerReadable) Accept();
        if (plugged_) {
            Deliver(now);
            SendLines();
            deadline = SendData(now);
            Flush();
        }
        deadline = Earliest(deadline, UpdateStatus(now));

        std::array<pollfd, 2> fds{};
        std::size_t count = 0;
        int listenerAt = -1;
        if (seat_->Listener() >= 0) {
            fds[count] = {seat_->Listener(), POLLIN, 0};
            listenerAt = static_cast<int>(count++);
        }
        unsigned waitFor = 0;
        if (plugged_) {
            short events = POLLIN;
            if (outSent_ < out_.size()) events |= POLLOUT;
            fds[count++] = {peer_.Get(), events, 0};
            if (MayTakeData()) waitFor |= kTxDue;
            if (Arrived() > 0 || !spill_.empty()) waitFor |= kRxRoom;
        }
        WaitUntilTick(link(), std::span(fds.data(), count), deadline, waitFor);

        listenerReadable = listenerAt >= 0 && (fds[listenerAt].revents & POLLIN);
    }
}

bool CableBackend::OldPeerLeft() const {
    pollfd fd{peer_.Get(), POLLRDHUP, 0};
    return poll(&fd, 1, 0) == 1 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void CableBackend::Plug(UniqueFd peer) {
    peer_ = std::move(peer);
    plugged_ = true;
    metAt_ = GetTickCount();
    sentLines_ = -1;
    sentBreaks_ = BreaksOf(lineState_.load());
}

void CableBackend::Unplug() {
    peer_.Reset();
    plugged_ = false;
    out_.clear();
    outSent_ = 0;
    in_.Clear();
    {
        std::lock_guard lock(delivery_);
        takenTotal_ += Arrived();
    }
    arrived_.clear();
    arrivedTaken_ = 0;
    spill_.clear();
    unacknowledged_ = 0;
    farLines_ = 0;
    running_ = false;
    // What the far end had not taken went with it.
    link().PeekTx(nullptr, 0);
    link().SentTx(0, 0);
    handed_ = acked_ = 0;
    if (seat_->End() == CableEnd::kB) {
        ForgetCableEnd(seat_->SocketPath(), CableEnd::kB, &link());
        seat_->Vacate();
    }
}

void CableBackend::Accept() {
    UniqueFd peer(accept4(seat_->Listener(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!peer.Valid()) return;
    // The old end B may have left after frames that this pass read short of
    // its leaving: read on to the end of them, so that its successor is not
    // taken for a third party.
    if (plugged_ && OldPeerLeft())
        while (plugged_) ReceiveFrames();
    // A third party (the locks keep out other cable ends) gets nothing.
    if (plugged_) return;
    Plug(std::move(peer));
    std::uint8_t lines = LinesOf(lineState_.load());
    AppendHello(out_, {options_, lines});
    sentLines_ = lines;
    Flush();
}

bool CableBackend::TakeFrames(bool &acked) {
    Frame frame{};
    while (in_.Next(frame)) {
        switch (frame.type) {
        case FrameType::kLines: {
            if (frame.payload.size() != 1) return false;
            std::uint8_t lines = frame.payload[0];
            bool began = (lines & kBreakBegan) || ((lines & kLineBreak) && !(farLines_ & kLineBreak));
            if (began) link().RaiseErrors(CE_BREAK);
            farLines_ = lines & kDrivenLines;
            break;
        }
        case FrameType::kData:
            if (Arrived() + frame.payload.size() > kArrivedLimit) return false;
            arrived_.insert(arrived_.end(), frame.payload.begin(), frame.payload.end());
            arrivedTotal_.fetch_add(frame.payload.size());
            break;
        case FrameType::kAck: {
            std::uint32_t count = 0;
            if (!ReadAck(frame.payload, count) || count > Unacked()) return false;
            acked_ += count;
            acked = true;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

void CableBackend::ReceiveFrames() {
    bool acked = false;
    for (int reads = 0; reads < kReadsPerWake; ++reads) {
        ssize_t n = recv(peer_.Get(), in_.Space(kBlock), kBlock, MSG_DONTWAIT);
        if (n > 0) {
            in_.Filled(static_cast<std::size_t>(n));
            if (!TakeFrames(acked)) {
                std::fprintf(stderr, "pelion: cable %s: the other end sent what no cable end sends; unplugged\n",
                             name_.c_str());
                Unplug();
                return;
            }
            if (static_cast<std::size_t>(n) < kBlock) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        Unplug();  // the other end closed, or its process ended
        return;
    }
    if (acked) {
        link().PeekTx(nullptr, 0);
        link().SentTx(0, Unacked());
    }
}

void CableBackend::Deliver(std::uint32_t now) {
    std::size_t consumed = 0;
    {
        std::lock_guard lock(delivery_);
        if (discardAsked_) {
            discardAsked_ = false;
            discardsAwaited_ = discardAfter_ + 1;
            // What the faults made of earlier bytes goes too.
            spill_.clear();
            if (discardUpTo_ > takenTotal_) {
                consumed = static_cast<std::size_t>(std::min<std::uint64_t>(discardUpTo_ - takenTotal_, Arrived()));
                arrivedTaken_ += consumed;
                takenTotal_ += consumed;
            }
        }
    }
    // What comes after a flush waits until the driver has emptied the queue.
    if (link().RxDiscards() >= discardsAwaited_) {
        if (!spill_.empty()) {
            std::size_t taken = link().Receive(spill_.data(), spill_.size());
            spill_.erase(spill_.begin(), spill_.begin() + static_cast<std::ptrdiff_t>(taken));
        }
        while (spill_.empty() && Arrived() > 0) {
            std::lock_guard lock(delivery_);
            // The flush's drop comes first.
            if (discardAsked_) break;
            std::size_t chunk = std::min({Arrived(), link().RxRoom(), kBlock});
            if (chunk == 0) break;
            const std::uint8_t *raw = arrived_.data() + arrivedTaken_;
            arrivedTaken_ += chunk;
            takenTotal_ += chunk;
            consumed += chunk;
            if (options_.silence.Contains(now - metAt_)) continue;  // lost on a silent line
            if (!faults_.Active()) {
                link().Receive(raw, chunk);
                continue;
            }
            filtered_.clear();
            faults_.Apply(raw, chunk, filtered_, now - metAt_);
            std::size_t taken = link().Receive(filtered_.data(), filtered_.size());
            spill_.assign(filtered_.begin() + static_cast<std::ptrdiff_t>(taken), filtered_.end());
        }
    }
    if (arrivedTaken_ == arrived_.size()) {
        arrived_.clear();
        arrivedTaken_ = 0;
    } else if (arrivedTaken_ >= kBlock) {
        arrived_.erase(arrived_.begin(), arrived_.begin() + static_cast<std::ptrdiff_t>(arrivedTaken_));
        arrivedTaken_ = 0;
    }
    // The sender's bytes count as taken once all that the faults made of
    // them is in the receive queue: until then its queue is not empty.
    unacknowledged_ += consumed;
    if (spill_.empty() && unacknowledged_ > 0) {
        AppendAck(out_, static_cast<std::uint32_t>(unacknowledged_));
        unacknowledged_ = 0;
    }
}

void CableBackend::SendLines() {
    std::uint32_t state = lineState_.load();
    std::uint8_t lines = LinesOf(state);
    std::uint32_t breaks = BreaksOf(state);
    if (lines == sentLines_ && breaks == sentBreaks_) return;
    AppendLines(out_, static_cast<std::uint8_t>(lines | (breaks != sentBreaks_ ? kBreakBegan : 0)));
    sentLines_ = lines;
    sentBreaks_ = breaks;
}

Deadline CableBackend::SendData(std::uint32_t now) {
    if (LinesOf(lineState_.load()) & kLineBreak) return {};
    std::uint32_t rate = std::max<std::uint32_t>(rate_.load(), 1);
    std::size_t want = kBlock;
    if (options_.pace) {
        // A new speed, or a clock set back (the test clock switched on),
        // begins a new run.
        if (running_ && (rate != runRate_ || static_cast<std::int32_t>(now - runStart_) < 0)) running_ = false;
        if (!running_) {
            want = 1;  // enough to see whether a run begins
        } else {
            std::uint64_t allowed = std::uint64_t(now - runStart_) * runRate_ / (kBitTimesPerByte * 1000);
            want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, allowed - runBytes_));
            if (want == 0) return NextByteAt();
        }
    }
    std::size_t n = link().PeekTx(block_.data(), want);
    if (options_.pace && !running_) {
        link().SentTx(0, Unacked());
        if (n == 0) return {};
        running_ = true;
        runStart_ = now;
        runBytes_ = 0;
        runRate_ = rate;
        return NextByteAt();
    }
    if (n == 0) {
        link().SentTx(0, Unacked());
        // Every byte of the run has arrived: the line is idle.
        running_ = false;
        return {};
    }
    int dataBits = dataBits_.load();
    if (dataBits < 8) {
        auto mask = static_cast<std::uint8_t>((1u << dataBits) - 1);
        for (std::size_t i = 0; i < n; ++i) block_[i] &= mask;
    }
    AppendData(out_, block_.data(), n);
    handed_ += n;
    runBytes_ += n;
    link().SentTx(n, Unacked());
    if (options_.pace) return NextByteAt();
    return {};
}

void CableBackend::Flush() {
    bool wrote = false;
    while (outSent_ < out_.size()) {
        ssize_t n = send(peer_.Get(), out_.data() + outSent_, out_.size() - outSent_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            outSent_ += static_cast<std::size_t>(n);
            wrote = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        Unplug();
        return;
    }
    if (outSent_ == out_.size()) {
        out_.clear();
        outSent_ = 0;
    }
    if (wrote) WakeOtherEnd(seat_->SocketPath(), seat_->End());
}

Deadline CableBackend::UpdateStatus(std::uint32_t now) {
    std::uint8_t status = plugged_ ? StatusOf(farLines_, options_.carrierDrop.Contains(now - metAt_)) : 0;
    if (status_.exchange(status) != status) NoteActivity();
    if (!plugged_ || !options_.carrierDrop.Active()) return {};
    return metAt_ + options_.carrierDrop.NextEdge(now - metAt_);
}

// End B: end A's Hello, which comes as soon as A's I/O side has accepted
// (on real time: the virtual clock does not move here).
bool AwaitHello(int fd, FrameReader &reader, Hello &hello) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHelloWaitMs);
    for (;;) {
        Frame frame{};
        if (reader.Next(frame)) return frame.type == FrameType::kHello && ReadHello(frame.payload, hello);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0) return false;
        ssize_t n = recv(fd, reader.Space(kBlock), kBlock, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return false;
        if (n > 0) reader.Filled(static_cast<std::size_t>(n));
    }
}

}  // namespace

int OpenCable(const LineSpec &spec, PortLink &link, std::unique_ptr<Backend> &backend) {
    if (!spec.hasTarget) return Refuse(spec, IE_DEFAULT, "write " + std::string(kCableForm));
    CableOptions own;
    std::string message;
    if (!ParseCableOptions(spec.options, own, message)) return Refuse(spec, IE_DEFAULT, message);
    std::unique_ptr<CableSeat> seat;
    if (int refused = CableSeat::Take(spec.target, seat, message); refused != 0)
        return Refuse(spec, refused, message);
    UniqueFd connection;
    FrameReader reader;
    Hello hello;
    if (seat->End() == CableEnd::kB) {
        connection = seat->TakeConnection();
        if (!AwaitHello(connection.Get(), reader, hello))
            return Refuse(spec, IE_HARDWARE, "the cable's other end does not answer");
    } else {
        hello.options = own;
        if (!own.seeded) {
            std::random_device random;
            hello.options.seed = std::uint64_t{random()} << 32 | random();
            hello.options.seeded = true;
        }
    }
    try {
        backend = std::make_unique<CableBackend>(link, spec.target, std::move(seat), hello.options,
                                                 std::move(connection), std::move(reader), hello.lines);
    } catch (const std::bad_alloc &) {
        return Refuse(spec, IE_MEMORY, "no memory for the line");
    }
    return 0;
}

}  // namespace pelion::platform::comm
