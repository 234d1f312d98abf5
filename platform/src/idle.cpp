// Idling: the wait behind PeekMessage and the activity that ends it.
#include "idle.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "pelion/platform/clock.h"
#include "pelion/platform/messages.h"

namespace {

using namespace std::chrono_literals;

// How long an idle wait lasts when nothing happens: about a millisecond
// while the caller is busy, so that time-outs stay exact; when nothing has
// happened for a while, longer, up to kLongestSlice, because every wake-up
// costs processor time (over 1 % of a core at a millisecond each).  Events
// end a wait of any length at once through NoteActivity, so only the
// checking of the clock grows coarser, never the seeing of data.
constexpr auto kShortestSlice = 1ms;
constexpr auto kLongestSlice = 16ms;
// Quiet waits at the shortest slice before it starts doubling, and quiet
// waits between doublings.
constexpr int kShortSlices = 16;
constexpr int kWaitsPerDoubling = 8;
// The virtual clock's step per idle wait in test mode.
constexpr std::uint32_t kTestStepMs = 1;
// In test mode, how long an idle wait waits at most for busy I/O to settle
// before letting time pass anyway (a safety net for an I/O side that never
// settles; normally it settles in microseconds).
constexpr auto kSettleLimit = 1s;

struct IdleState {
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> activity{false};
    std::atomic<int> waiters{0};
    std::atomic<int> busyIo{0};
    // Idle waits in a row that ended with nothing having happened.
    std::atomic<int> quietWaits{0};

    std::chrono::milliseconds Slice() const {
        std::chrono::milliseconds slice = kShortestSlice;
        int quiet = quietWaits.load(std::memory_order_relaxed);
        for (int past = quiet - kShortSlices; past >= 0 && slice < kLongestSlice; past -= kWaitsPerDoubling)
            slice *= 2;
        return std::min(slice, kLongestSlice);
    }

    void WakeWaiters() {
        if (waiters.load() == 0) return;
        { std::lock_guard lock(mutex); }
        wake.notify_all();
    }
};

// Never destroyed: driver threads may note activity while the process exits.
IdleState &State() {
    static IdleState *state = new IdleState;
    return *state;
}

}  // namespace

namespace pelion::platform {

void NoteActivity() {
    IdleState &state = State();
    if (!state.activity.exchange(true)) state.WakeWaiters();
}

void NoteCallerIo() {
    IdleState &state = State();
    if (!state.activity.load(std::memory_order_relaxed)) state.activity.store(true, std::memory_order_relaxed);
}

void CountBusyIo(int delta) {
    IdleState &state = State();
    if (state.busyIo.fetch_add(delta) + delta == 0) state.WakeWaiters();
}

void IdleWait() {
    IdleState &state = State();
    if (state.activity.exchange(false)) {
        state.quietWaits.store(0, std::memory_order_relaxed);
        return;
    }
    bool testMode = TestClockActive();
    {
        std::unique_lock lock(state.mutex);
        state.waiters.fetch_add(1);
        if (testMode)
            state.wake.wait_for(lock, kSettleLimit,
                                [&] { return state.activity.load() || state.busyIo.load() == 0; });
        else
            state.wake.wait_for(lock, state.Slice(), [&] { return state.activity.load(); });
        state.waiters.fetch_sub(1);
    }
    // Something happened: the caller has work, and in test mode no time
    // passes for it.
    if (state.activity.exchange(false)) {
        state.quietWaits.store(0, std::memory_order_relaxed);
        return;
    }
    if (state.Slice() < kLongestSlice) state.quietWaits.fetch_add(1, std::memory_order_relaxed);
    if (testMode) AdvanceTestClock(kTestStepMs);
}

}  // namespace pelion::platform
