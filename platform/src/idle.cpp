// Idling: the wait behind PeekMessage and the activity that ends it.
#include "idle.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "comm/caller_io.h"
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
// Lines a wait watches at most (the first open ports that offer it).
constexpr std::size_t kMaxWatchedLines = 32;

// A wait on real time watches the lines the caller reads itself and a wake
// descriptor that activity from other threads writes; a wait on the test
// clock waits on the condition variable for in-process I/O to settle.
struct IdleState {
    std::mutex mutex;
    std::condition_variable wake;
    const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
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
        const std::uint64_t one = 1;
        while (write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
};

// Never destroyed: driver threads may note activity while the process exits.
IdleState &State() {
    static IdleState *state = new IdleState;
    return *state;
}

// Waits a slice of real time for activity or input on the caller's lines,
// and reads what those hold into their queues (which notes activity).
void WaitOnLines(IdleState &state) {
    std::array<pollfd, kMaxWatchedLines + 1> fds{};
    std::array<int, kMaxWatchedLines> ports{};
    std::size_t lines = pelion::platform::comm::CallerWatch(fds.data() + 1, ports.data(), kMaxWatchedLines);
    fds[0] = pollfd{state.wakeFd, POLLIN, 0};
    // Counted as waiting before the last look at the flag, so that a note
    // made meanwhile writes the wake descriptor.  Activity noted meanwhile
    // ends the wait at once, but the lines just leased are looked at all the
    // same: only a wait that reads them holds them from the port's threads.
    state.waiters.fetch_add(1);
    int timeout = state.activity.load() ? 0 : static_cast<int>(state.Slice().count());
    int ready = timeout > 0 || lines > 0 ? poll(fds.data(), lines + 1, timeout) : 0;
    state.waiters.fetch_sub(1);
    if (ready <= 0) return;
    if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        while (read(state.wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
    pelion::platform::comm::CallerServe(fds.data() + 1, ports.data(), lines);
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
    if (testMode) {
        std::unique_lock lock(state.mutex);
        state.waiters.fetch_add(1);
        state.wake.wait_for(lock, kSettleLimit, [&] { return state.activity.load() || state.busyIo.load() == 0; });
        state.waiters.fetch_sub(1);
    } else {
        WaitOnLines(state);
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
