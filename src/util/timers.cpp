// Countdown timers.  Nothing runs in the background: a timer is charged
// with the time that passed only when the table is brought up to date,
// which happens when a timer is read.
#include "util/timers.h"

#include <array>
#include <cstdint>

#include "comm/result_codes.h"
#include "comm/waiting.h"
#include "host/functions.h"
#include "host/params.h"
#include "host/returns.h"
#include "pelion/platform/clock.h"
#include "pelion/platform/tasks.h"

namespace pelion {
namespace {

struct TimerSlot {
    std::uint16_t running = 0;      // 1 = counting down; 0 = stopped, or free
    Task owner = 0;                 // the task that created it; 0 = free
    std::int32_t remainingMs = 0;
    std::uint32_t lastUpdate = 0;   // GetTickCount at the last update of the table
};

constexpr int kTimerSlots = 50;
using TimerTable = std::array<TimerSlot, kTimerSlots>;

TimerTable timerTable;

// The slot a function names, or nullptr for a number outside the table.
TimerSlot *SlotNamed(ParamBlock *block) {
    std::int32_t slot = Params(block).integer(0);
    if (slot < 0 || slot >= kTimerSlots) return nullptr;
    return &timerTable[static_cast<std::size_t>(slot)];
}

// Durations come in ticks and are kept in milliseconds, as a 32-bit product.
std::int32_t DurationMs(std::int32_t ticks) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ticks) * kTickMilliseconds);
}

// Charges every running timer with the time since the table's previous
// update, and moves every slot's lastUpdate on, so that time a timer spends
// stopped across an update is never charged.
void UpdateTimers() {
    std::uint32_t now = GetTickCount();
    for (TimerSlot &slot : timerTable) {
        if (slot.running == 1 && slot.remainingMs != 0) {
            // Unsigned difference: right also when the counter has wrapped.
            std::uint32_t elapsed = now - slot.lastUpdate;
            if (std::int64_t{elapsed} > slot.remainingMs)
                slot.remainingMs = 0;
            else
                slot.remainingMs -= static_cast<std::int32_t>(elapsed);
        }
        slot.lastUpdate = now;
    }
}

void Free(TimerSlot &slot) {
    slot.running = 0;
    slot.owner = 0;
    slot.remainingMs = 0;
}

}  // namespace

void ClearTimerTable() { timerTable = TimerTable(); }

void PLCRTTIMER(ParamBlock *block) {
    TimerSlot *slot = SlotNamed(block);
    if (slot == nullptr) return HostRetInt(PLCINVALIDPARAMETER);
    // Only a running slot is taken; a stopped one may be created again by
    // any task.
    if (slot->running == 1) return HostRetInt(PLCNOMEMORY);
    slot->remainingMs = DurationMs(Params(block).integer(1));
    slot->lastUpdate = GetTickCount();
    slot->running = 1;
    slot->owner = GetCurrentTask();
    HostRetInt(0);
}

void PLGTIMER(ParamBlock *block) {
    TimerSlot *slot = SlotNamed(block);
    if (slot == nullptr) return HostRetInt(PLCINVALIDPARAMETER);
    UpdateTimers();
    HostRetInt(slot->remainingMs);
}

void PLSTOPTM(ParamBlock *block) {
    TimerSlot *slot = SlotNamed(block);
    if (slot == nullptr) return HostRetInt(PLCINVALIDPARAMETER);
    slot->running = 0;
    HostRetInt(0);
}

void PLRESUMETM(ParamBlock *block) {
    TimerSlot *slot = SlotNamed(block);
    if (slot == nullptr) return HostRetInt(PLCINVALIDPARAMETER);
    slot->running = 1;
    HostRetInt(0);
}

void PLRESTRTTM(ParamBlock *block) {
    TimerSlot *slot = SlotNamed(block);
    if (slot == nullptr) return HostRetInt(PLCINVALIDPARAMETER);
    if (slot->owner != GetCurrentTask()) return HostRetInt(PLCNOMEMORY);
    // lastUpdate stays: the next update charges the new duration with the
    // time since the table's previous update.
    slot->running = 0;
    slot->remainingMs = DurationMs(Params(block).integer(1));
    slot->running = 1;
    HostRetInt(0);
}

void PLDSYTIMER(ParamBlock *block) {
    TimerSlot *slot = SlotNamed(block);
    if (slot == nullptr) return HostRetInt(PLCINVALIDPARAMETER);
    if (slot->owner == GetCurrentTask()) Free(*slot);
    HostRetInt(0);
}

void PLDALTIMER(ParamBlock *) {
    Task task = GetCurrentTask();
    for (TimerSlot &slot : timerTable)
        if (slot.owner == task) Free(slot);
    HostRetInt(0);
}

}  // namespace pelion
