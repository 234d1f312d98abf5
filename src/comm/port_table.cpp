#include "comm/port_table.h"

#include <new>

#include "pelion/platform/comm.h"
#include "pelion/platform/memory.h"

namespace pelion {
namespace {

GlobalHandle tableHandle = 0;
PortRecord *table = nullptr;
int highest = -1;

}  // namespace

PortRecord *PortRecordAt(int port) {
    if (table == nullptr || port < 0 || port > highest) return nullptr;
    return &table[port];
}

bool PortIsOpen(int port) {
    PortRecord *record = PortRecordAt(port);
    return record != nullptr && record->commId != -1;
}

int PortCommId(int port) {
    PortRecord *record = PortRecordAt(port);
    if (!PortIsOpen(port)) {
        HostAlertOk("\r\nYou have requested an operation\r\non a port that is not open!");
        return -1;
    }
    return record->commId;
}

int HighestPort() { return highest; }

int ReleasePort(PortRecord &record) {
    GlobalUnlock(record.rxWorkHandle);
    GlobalFree(record.rxWorkHandle);
    record.rxWorkHandle = 0;
    record.rxWork = nullptr;
    // CloseComm needs the identifier, so it is overwritten only afterwards, and whatever the
    // driver answered.
    int result = CloseComm(record.commId);
    record.commId = -1;
    return result;
}

bool CreatePortTable(int highestPort) {
    // Ports run from 0 to highestPort inclusive: 3 gives four records.
    std::uint32_t count = static_cast<std::uint32_t>(highestPort) + 1;
    tableHandle = GlobalAlloc(GMEM_DDESHARE | GMEM_ZEROINIT, count * sizeof(PortRecord));
    if (tableHandle == 0) return false;
    void *memory = GlobalLock(tableHandle);
    table = static_cast<PortRecord *>(memory);
    // Zeroed memory is not yet a closed port, since a commId of 0 would read as open; the
    // constructor sets -1.
    for (std::uint32_t i = 0; i < count; ++i) new (&table[i]) PortRecord();
    highest = highestPort;
    return true;
}

void FreePortTable() {
    if (table == nullptr) return;
    for (int i = 0; i <= highest; ++i) table[i].~PortRecord();
    GlobalUnlock(tableHandle);
    GlobalFree(tableHandle);
    tableHandle = 0;
    table = nullptr;
    highest = -1;
}

}  // namespace pelion
