#include "support/line_player.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "pelion/platform/clock.h"
#include "pelion/platform/comm.h"
#include "pelion/platform/messages.h"
#include "pelion/platform/window.h"
#include "support/library_session.h"
#include "support/trace.h"

namespace pelion::fuzz {
namespace {

constexpr std::uint32_t kQuietStepMs = 100;
// How far the clock moves at each turn while the line is quiet.
constexpr std::uint32_t kQuietTurnMs = 10;
constexpr std::uint32_t kHangUpAfterMs = 3000;
// How long the far end waits for the cable's ends to meet, and for bytes
// still on their way when none has moved for a while: then the line is
// held (by a break, for instance).
constexpr auto kMeetLimit = std::chrono::seconds(2);
constexpr auto kStillLimit = std::chrono::milliseconds(5);
constexpr std::uint16_t kFarQueueSize = 16384;
constexpr std::uint32_t kTurnMessage = WM_USER + 1;

// The player the window procedure serves.
LinePlayer *playing = nullptr;

// Port 0's modem status lines.
std::uint8_t CarrierStatus() {
    const std::uint16_t *events = SetCommEventMask(LinePlayer::kNearPort, 0);
    return reinterpret_cast<const std::uint8_t *>(events)[kModemStatusOffset];
}

// Waits until done() holds or limit has passed; true when it holds.  The
// wait is on the real clock, so that the virtual one does not move
// meanwhile: bytes and lines crossing the cable's socket are, for a moment,
// where the platform's idle wait does not see them.
template <class Done>
bool WaitUntil(Done done, std::chrono::steady_clock::duration limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return true;
}

bool Before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

// Port 0 sees no line errors on a cable without faults, so reading its
// counts through GetCommError takes nothing from the library.
COMSTAT Counts(int id) {
    COMSTAT stat{};
    GetCommError(id, &stat);
    return stat;
}

}  // namespace

LinePlayer::LinePlayer(std::span<const std::uint8_t> script, std::uint16_t nearQueueSize)
    : script_(script), nearQueueSize_(nearQueueSize) {}

LinePlayer::~LinePlayer() {
    if (host_ != nullptr) host_->setServiceHook({});
    if (playing == this) playing = nullptr;
    if (window_ != 0) {
        // A turn still pending would be dispatched into the next input.
        Message message;
        while (pending_ && PeekMessage(&message, window_, kTurnMessage, kTurnMessage, PM_REMOVE)) pending_ = false;
        platform::DestroyNativeWindow(window_);
    }
    if (farId_ >= 0) CloseComm(farId_);
}

bool LinePlayer::start(hostkit::Host &host) {
    farId_ = OpenComm("COM2", kFarQueueSize, kFarQueueSize);
    if (farId_ < 0) return false;
    window_ = platform::CreateNativeWindow();
    SetWindowLong(window_, GWL_WNDPROC, reinterpret_cast<std::intptr_t>(&WindowProcedure));
    playing = this;
    host_ = &host;
    host.setServiceHook([this](hostkit::Host &, const hostkit::ServiceCall &, HostRequest &) {
        turn(false);
        keepTurnPending();
        return hostkit::HookResult::Continue;
    });
    // The ends meet and port 0 sees carrier before the receiver starts.
    if (!WaitUntil([] { return (CarrierStatus() & MS_RLSD_ON) != 0; }, kMeetLimit)) return false;
    keepTurnPending();
    return true;
}

std::intptr_t LinePlayer::WindowProcedure(Hwnd hwnd, std::uint32_t message, std::uint16_t, std::int32_t) {
    if (playing != nullptr && hwnd == playing->window_ && message == kTurnMessage) {
        playing->pending_ = false;
        playing->turn(true);
        playing->keepTurnPending();
    }
    return 0;
}

bool LinePlayer::wantsTurn() const {
    if (!heard_) return earlyTurns_ > 0;
    if (Before(GetTickCount(), quietUntil_)) return true;
    if (next_ >= script_.size()) return false;
    std::size_t piece = std::min<std::size_t>(script_[next_], script_.size() - next_ - 1);
    return nearRoom() >= piece;
}

void LinePlayer::keepTurnPending() {
    if (pending_ || !wantsTurn()) return;
    if (!heard_) --earlyTurns_;
    pending_ = PostMessage(window_, kTurnMessage, 0, 0);
}

bool LinePlayer::turn(bool waiting) {
    settle();
    hear();
    std::uint32_t now = GetTickCount();
    if (!heard_) return false;
    if (Before(now, quietUntil_)) {
        if (waiting) platform::AdvanceTestClock(std::min(quietUntil_ - now, kQuietTurnMs));
        return false;
    }
    if (next_ >= script_.size()) {
        if (!endedAt_) endedAt_ = now;
        if (!hungUp_ && (nearReceiveCount() == 0 || now - *endedAt_ >= kHangUpAfterMs)) {
            EscapeCommFunction(farId_, CLRDTR);
            hungUp_ = true;
        }
        return false;
    }
    std::uint8_t count = script_[next_];
    if (count == 0) {
        std::uint32_t steps = next_ + 1 < script_.size() ? script_[next_ + 1] + 1u : 1u;
        quietUntil_ = now + steps * kQuietStepMs;
        next_ = std::min(next_ + 2, script_.size());
        return false;
    }
    std::span<const std::uint8_t> piece =
        script_.subspan(next_ + 1).first(std::min<std::size_t>(count, script_.size() - next_ - 1));
    if (nearRoom() < piece.size()) return false;
    WriteComm(farId_, piece.data(), static_cast<int>(piece.size()));
    Trace("%6u ms ", GetTickCount() - kSessionStart);
    TraceBytes("sent", piece.data(), piece.size());
    next_ += 1 + piece.size();
    settle();
    return true;
}

void LinePlayer::settle() {
    auto onTheirWay = [this] { return Counts(kNearPort).cbOutQue + Counts(farId_).cbOutQue; };
    for (int before = onTheirWay(); before != 0;) {
        WaitUntil([&] { return onTheirWay() != before; }, kStillLimit);
        int now = onTheirWay();
        if (now == before) return;
        before = now;
    }
}

void LinePlayer::hear() {
    char buffer[1024];
    int n;
    while ((n = ReadComm(farId_, buffer, sizeof buffer)) > 0) {
        heard_ = true;
        Trace("%6u ms ", GetTickCount() - kSessionStart);
        TraceBytes("heard", buffer, static_cast<std::size_t>(n));
    }
}

std::uint16_t LinePlayer::nearReceiveCount() const { return Counts(kNearPort).cbInQue; }

std::size_t LinePlayer::nearRoom() const {
    std::uint16_t count = nearReceiveCount();
    return count < nearQueueSize_ ? nearQueueSize_ - count : 0;
}

}  // namespace pelion::fuzz
