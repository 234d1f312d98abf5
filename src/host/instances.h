// The registry of host instances and the current instance.
#pragma once

#include <cstdint>

#include "pelion/lck.h"

namespace pelion {

constexpr int kInstanceSlots = 16;

struct InstanceSlot {
    const HostRequest *id = nullptr;  // the host's request record; nullptr = free
    HandleTable *handleTable = nullptr;
    HostCallback callback = nullptr;
};

struct CurrentInstance {
    int index = -1;  // -1 before any instance was selected
    const HostRequest *id = nullptr;
    HandleTable *handleTable = nullptr;
};

InstanceSlot &SlotAt(int index);
const CurrentInstance &Current();

// Makes the first slot whose id is the given address current; when none
// holds it, shows the "Cannot find instance" box and keeps the current one.
void SelectInstance(const HostRequest *id);
// Takes the first free slot; false (after the "Too many instances" box)
// when all are taken.
bool RegisterInstance(const HostRequest *id, HostCallback callback, HandleTable *table);
// Frees the current instance's slot.
void UnregisterCurrent();
// The callback of the current instance, or nullptr when there is none.
HostCallback CurrentCallback();

}  // namespace pelion
