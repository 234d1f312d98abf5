// Idling: the wait behind PeekMessage and the activity that ends it.
#include "idle.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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
// Ready descriptors one wait takes in at most; the set reports the others
// to the next wait.
constexpr int kMaxReadyPerWait = 33;
// What the wait set holds for the wake descriptor, in place of a port's
// identifier.
constexpr std::uint64_t kWakeTag = ~std::uint64_t{0};

// The set a wait on real time waits on: the wake descriptor and the lines
// of WatchLine.
int MakeWaitSet(int wakeFd) {
    int set = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeTag;
    epoll_ctl(set, EPOLL_CTL_ADD, wakeFd, &event);
    return set;
}

// A wait on real time watches the lines the caller reads itself and a wake
// descriptor that activity from other threads writes; a wait on the test
// clock waits on the condition variable for in-process I/O to settle.
struct IdleState {
    std::mutex mutex;
    std::condition_variable wake;
    const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const int waitSet = MakeWaitSet(wakeFd);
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

    // Wakes the waits on the test clock, which wait on the condition
    // variable: in-process I/O settling concerns those only.
    void WakeTestClockWaits() {
        if (waiters.load() == 0) return;
        { std::lock_guard lock(mutex); }
        wake.notify_all();
    }

    void WakeWaiters() {
        if (waiters.load() == 0) return;
        WakeTestClockWaits();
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
    bool lines = pelion::platform::comm::CallerWatch();
    // Counted as waiting before the last look at the flag, so that a note
    // made meanwhile writes the wake descriptor.  Activity noted meanwhile
    // ends the wait at once, but the lines just leased are looked at all the
    // same: only a wait that reads them holds them from the port's threads.
    state.waiters.fetch_add(1);
    int timeout = state.activity.load() ? 0 : static_cast<int>(state.Slice().count());
    std::array<epoll_event, kMaxReadyPerWait> ready;
    int count = timeout > 0 || lines ? epoll_wait(state.waitSet, ready.data(), kMaxReadyPerWait, timeout) : 0;
    state.waiters.fetch_sub(1);
    for (int i = 0; i < count; ++i) {
        if (ready[i].data.u64 != kWakeTag) {
            pelion::platform::comm::CallerServe(static_cast<int>(ready[i].data.u64));
            continue;
        }
        std::uint64_t signals = 0;
        while (read(state.wakeFd, &signals, sizeof signals) < 0 && errno == EINTR) {
        }
    }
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

bool WatchLine(int fd, int id) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = static_cast<std::uint64_t>(id);
    return epoll_ctl(State().waitSet, EPOLL_CTL_ADD, fd, &event) == 0;
}

void UnwatchLine(int fd) { epoll_ctl(State().waitSet, EPOLL_CTL_DEL, fd, nullptr); }

void CountBusyIo(int delta) {
    IdleState &state = State();
    // A port's thread going back to sleep is no reason to end a wait on real
    // time (it does so at each end of the caller's lease, while the caller
    // waits).
    if (state.busyIo.fetch_add(delta) + delta == 0) state.WakeTestClockWaits();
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
