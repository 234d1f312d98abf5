/*
 * Keeps a list of wake-ups, one per owner, and runs each when the clock reaches its tick.
 * SetTestAlarm replaces the owner's entry or, when the moment has come, wakes at once and stores
 * nothing; RingTestAlarms wakes and drops the due ones. A single mutex guards the list and stays
 * held while wake-ups run, so a wake-up must not call back into these functions.
 */
#include "test_alarms.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "pelion/platform/clock.h"

namespace pelion::platform {
namespace {

struct Alarm {
    const void *owner;
    std::uint32_t tick;
    std::function<void()> wake;
};

struct Alarms {
    std::mutex mutex;
    std::vector<Alarm> set;
};

// Never destroyed: I/O sides may clear their alarms while the process exits.
Alarms &TheAlarms() {
    static Alarms *alarms = new Alarms;
    return *alarms;
}

// Read as signed, so that a moment holds across a wrap of the counter.
bool Reached(std::uint32_t now, std::uint32_t tick) { return static_cast<std::int32_t>(now - tick) >= 0; }

void Remove(std::vector<Alarm> &set, const void *owner) {
    std::erase_if(set, [owner](const Alarm &alarm) { return alarm.owner == owner; });
}

}  // namespace

void SetTestAlarm(const void *owner, std::uint32_t tick, std::function<void()> wake) {
    Alarms &alarms = TheAlarms();
    std::lock_guard lock(alarms.mutex);
    Remove(alarms.set, owner);
    // The clock is read under the lock, so a ring for a later tick waits and then finds the stored
    // alarm.
    if (Reached(GetTickCount(), tick)) {
        wake();
        return;
    }
    alarms.set.push_back({owner, tick, std::move(wake)});
}

void ClearTestAlarm(const void *owner) {
    Alarms &alarms = TheAlarms();
    std::lock_guard lock(alarms.mutex);
    Remove(alarms.set, owner);
}

void RingTestAlarms(std::uint32_t now) {
    Alarms &alarms = TheAlarms();
    std::lock_guard lock(alarms.mutex);
    // Due alarms move to the back and wake in the order they were set, not by tick.
    auto due = std::stable_partition(alarms.set.begin(), alarms.set.end(),
                                     [now](const Alarm &alarm) { return !Reached(now, alarm.tick); });
    for (auto it = due; it != alarms.set.end(); ++it) it->wake();
    alarms.set.erase(due, alarms.set.end());
}

}  // namespace pelion::platform
