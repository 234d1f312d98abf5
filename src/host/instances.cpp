/*
 * Keeps a fixed array of host instances, each found by the address of its request record, and a
 * copy of the one in use. Registering or selecting an instance fills that copy, which the handle
 * functions and the service callback path then read. One of the two must therefore come before any
 * use of handles or services.
 */
#include "host/instances.h"

#include "pelion/platform/window.h"

namespace pelion {
namespace {

InstanceSlot slots[kInstanceSlots];
CurrentInstance current;

void SystemModalBox(const char *text) { MessageBox(0, text, nullptr, MB_SYSTEMMODAL); }

void MakeCurrent(int index) {
    current.index = index;
    current.id = slots[index].id;
    current.handleTable = slots[index].handleTable;
}

}  // namespace

InstanceSlot &SlotAt(int index) { return slots[index]; }
const CurrentInstance &Current() { return current; }

void SelectInstance(const HostRequest *id) {
    for (int i = 0; i < kInstanceSlots; ++i) {
        // Free slots hold a null id, so without the null test a null argument would match the
        // first free slot.
        if (id != nullptr && slots[i].id == id) {
            MakeCurrent(i);
            return;
        }
    }
    SystemModalBox("Cannot find instance");
}

bool RegisterInstance(const HostRequest *id, HostCallback callback, HandleTable *table) {
    for (int i = 0; i < kInstanceSlots; ++i) {
        if (slots[i].id == nullptr) {
            slots[i] = InstanceSlot{id, table, callback};
            MakeCurrent(i);
            return true;
        }
    }
    SystemModalBox("Too many instances");
    return false;
}

void UnregisterCurrent() {
    if (current.index < 0) return;
    slots[current.index] = InstanceSlot{};
    // This puts the index back to -1, so a second call returns at once and CurrentCallback gives
    // nullptr.
    current = CurrentInstance{};
}

HostCallback CurrentCallback() {
    if (current.index < 0) return nullptr;
    return slots[current.index].callback;
}

}  // namespace pelion
