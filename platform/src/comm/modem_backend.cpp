// A simulated Hayes modem on the port (modem:NUMBER): the interpreter
// answers the port's AT commands, and calls go to the other simulated
// modems through the exchange.  The modem always shows DSR and CTS;
// carrier while a call is connected, and the ring indicator during each
// ring.  DTR dropped by the port ends a call.  Every setting a DCB can
// express is accepted; its speed is the one CONNECT reports.
#include <atomic>
#include <optional>
#include <vector>

#include "comm/backend.h"
#include "comm/dcb_rules.h"
#include "comm/modem_call.h"
#include "comm/modem_exchange.h"
#include "comm/modem_interpreter.h"
#include "comm/tick_wait.h"
#include "pelion/platform/clock.h"
#include "pelion/platform/messages.h"

namespace pelion::platform::comm {
namespace {

constexpr std::size_t kBlock = 4096;
// How much may wait for the other side, or for the port, before the modem
// stops taking what the port sends.
constexpr std::size_t kMaxHeld = 64 * 1024;
// Callers that have connected but not yet asked for the call.
constexpr std::size_t kMaxWaitingCallers = 4;
// A call request: its mark and the longest number.
constexpr std::size_t kMaxRequest = 1 + 20;

struct WaitingCaller {
    CallStream stream;
    std::string request;  // what has come of it so far
};

class ModemBackend final : public Backend, private ModemLine {
public:
    using Backend::Backend;
    int List(std::string_view number, std::string &message) {
        number_ = number;
        return listing_.Open(number, link(), message);
    }

    void Run() override {
        while (!link().Stopping()) {
            std::uint32_t now = GetTickCount();
            modem_.SetSpeed(speed_.load());
            modem_.SetDtr(dtr_.load());
            modem_.Tick(now);
            AcceptCallers(now);
            ServeCall(now);
            TakeFromPort(now);
            // The status lines change before the port sees the result
            // that goes with them.
            PublishStatus();
            DeliverToPort();
            WaitForWork();
        }
    }

    int Configure(const DCB &dcb) override {
        speed_.store(BaudRateOf(dcb.BaudRate));
        return 0;
    }

    int SetLine(ControlLine line, bool on) override {
        if (line == ControlLine::kDtr) {
            dtr_.store(on);
            link().Wake();
        }
        return 0;
    }

    std::uint8_t ModemStatus() override { return status_.load(); }

private:
    enum class Phase { kCalling, kRinging, kConnected };

    // ----- ModemLine

    void Call(const std::string &number) override {
        UniqueFd fd = ConnectToNumber(number);
        // Nobody listed there: the call rings out unanswered.
        if (!fd.Valid()) return;
        call_.emplace(std::move(fd), number);
        phase_ = Phase::kCalling;
        call_->Write(kCallRequest + number_ + kRequestEnd);
    }

    void Answer() override {
        if (!call_ || phase_ != Phase::kRinging) return;
        call_->Write(std::string_view(&kAnswer, 1));
        phase_ = Phase::kConnected;
    }

    void HangUp() override { call_.reset(); }

    void Send(std::string_view data) override {
        if (call_ && phase_ == Phase::kConnected) call_->Write(data);
    }

    // ----- The I/O side's work

    static void SendEngaged(CallStream &stream) { stream.Write(std::string_view(&kEngaged, 1)); }

    void AcceptCallers(std::uint32_t now) {
        for (UniqueFd fd = listing_.Accept(); fd.Valid(); fd = listing_.Accept()) {
            WaitingCaller caller{CallStream(std::move(fd)), {}};
            if (waiting_.size() < kMaxWaitingCallers)
                waiting_.push_back(std::move(caller));
            else
                SendEngaged(caller.stream);
        }
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            std::string from;
            Request request = ReadRequest(*it, from);
            if (request == Request::kComing) {
                ++it;
                continue;
            }
            CallStream caller = std::move(it->stream);
            it = waiting_.erase(it);
            // A connection that closes without a request only looked
            // whether the number is in use.
            if (request == Request::kUseless) continue;
            caller.SetPeer(from);
            if (call_) {
                SendEngaged(caller);
                continue;
            }
            // The call is in place before the modem hears it ring: it may
            // answer at the first ring.
            call_.emplace(std::move(caller));
            phase_ = Phase::kRinging;
            if (!modem_.Ring(now)) {
                SendEngaged(*call_);
                call_.reset();
            }
        }
    }

    enum class Request { kComing, kComplete, kUseless };

    // Reads what has come of a caller's request; once it is complete,
    // from is the caller's number.  A connection that ended, or that sends
    // something else, is of no use.
    static Request ReadRequest(WaitingCaller &caller, std::string &from) {
        char c = 0;
        while (caller.stream.Read(&c, 1) == 1) {
            if (c == kRequestEnd) {
                from = caller.request.substr(1);
                return IsModemNumber(from) ? Request::kComplete : Request::kUseless;
            }
            caller.request += c;
            if (caller.request.front() != kCallRequest || caller.request.size() > kMaxRequest)
                return Request::kUseless;
        }
        return caller.stream.ended() ? Request::kUseless : Request::kComing;
    }

    // Whether the call's data can go on to the port now.
    bool PortTakesCallData() const {
        return !modem_.Online() || (modem_.Output().empty() && link().RxRoom() > 0);
    }

    void ServeCall(std::uint32_t now) {
        if (!call_) return;
        call_->Flush();
        char buffer[kBlock];
        while (call_) {
            std::size_t max = sizeof buffer;
            if (phase_ == Phase::kCalling) {
                // The answer alone: the call's data may follow it at once.
                max = 1;
            } else if (phase_ == Phase::kConnected && modem_.Online()) {
                if (!PortTakesCallData()) return;
                max = std::min(max, link().RxRoom());
            }
            std::size_t n = call_->Read(buffer, max);
            if (n == 0) {
                if (call_->ended()) {
                    call_.reset();
                    modem_.Ended();
                }
                return;
            }
            if (phase_ == Phase::kCalling) {
                if (buffer[0] == kAnswer) {
                    phase_ = Phase::kConnected;
                    modem_.Answered(now);
                } else if (buffer[0] == kEngaged) {
                    call_.reset();
                    modem_.Refused();
                }
            } else if (phase_ == Phase::kConnected) {
                modem_.FromLine({buffer, n});
            }
        }
    }

    bool TakesFromPort() const {
        return modem_.Output().size() < kMaxHeld && (!call_ || call_->Unsent() < kMaxHeld);
    }

    void TakeFromPort(std::uint32_t now) {
        if (!TakesFromPort()) return;
        std::uint8_t block[kBlock];
        std::size_t n = link().PeekTx(block, sizeof block);
        link().SentTx(n, 0);
        if (n > 0) modem_.FromTerminal({reinterpret_cast<const char *>(block), n}, now);
    }

    void DeliverToPort() {
        std::string &output = modem_.Output();
        if (output.empty()) return;
        std::size_t n = link().Receive(reinterpret_cast<const std::uint8_t *>(output.data()), output.size());
        output.erase(0, n);
    }

    void PublishStatus() {
        std::uint8_t status = MS_CTS_ON | MS_DSR_ON;
        if (modem_.Carrier()) status |= MS_RLSD_ON;
        if (modem_.RingIndicator()) status |= MS_RING_ON;
        if (status_.exchange(status) != status) NoteActivity();
    }

    void WaitForWork() {
        std::vector<pollfd> fds{{listing_.Fd(), POLLIN, 0}};
        for (const WaitingCaller &caller : waiting_) fds.push_back({caller.stream.Fd(), POLLIN, 0});
        if (call_) {
            short events = 0;
            if (PortTakesCallData()) events |= POLLIN;
            if (call_->Unsent() > 0) events |= POLLOUT;
            if (events != 0) fds.push_back({call_->Fd(), events, 0});
        }
        unsigned waitFor = 0;
        if (TakesFromPort()) waitFor |= kTxDue;
        // Room brings on the modem's own output, and the call's data that a
        // full queue held back.
        if (!modem_.Output().empty() || (call_ && !PortTakesCallData())) waitFor |= kRxRoom;

        WaitUntilTick(link(), fds, modem_.NextDeadline(), waitFor);
    }

    HayesModem modem_{*this};
    ModemListing listing_;
    std::optional<CallStream> call_;
    Phase phase_ = Phase::kCalling;
    std::vector<WaitingCaller> waiting_;
    std::string number_;
    std::atomic<bool> dtr_{false};
    std::atomic<std::uint32_t> speed_{9600};
    std::atomic<std::uint8_t> status_{MS_CTS_ON | MS_DSR_ON};
};

}  // namespace

int OpenModem(const LineSpec &spec, PortLink &link, std::unique_ptr<Backend> &backend) {
    if (!spec.hasTarget || !IsModemNumber(spec.target) || !spec.options.empty())
        return Refuse(spec, IE_DEFAULT, "write modem:NUMBER, with a number of 1 to 20 digits");
    auto modem = std::make_unique<ModemBackend>(link);
    std::string message;
    if (int result = modem->List(spec.target, message); result != 0) return Refuse(spec, result, message);
    backend = std::move(modem);
    return 0;
}

}  // namespace pelion::platform::comm
