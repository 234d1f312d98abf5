// Queue figures: the primitives and the host's queue functions.
#include "comm/queues.h"

#include "comm/line_control.h"
#include "comm/port_table.h"
#include "comm/result_codes.h"
#include "host/functions.h"
#include "host/params.h"
#include "host/returns.h"
#include "pelion/platform/comm.h"

namespace pelion {
namespace {

constexpr int kFlushTransmit = 0;
constexpr int kFlushReceive = 1;

COMSTAT QueueStatus(int id) {
    COMSTAT status{};
    GetCommError(id, &status);
    return status;
}

// The queue sizes of the port whose number is id; none without a record.
struct QueueSizes {
    std::uint16_t rx = 0;
    std::uint16_t tx = 0;
};

QueueSizes SizesOf(int id) {
    const PortRecord *record = PortRecordAt(id);
    if (record == nullptr) return {};
    return {record->rxQueueSize, record->txQueueSize};
}

// The counts start at the queue sizes, so that when the driver fills
// nothing (it rejects the identifier) the queues read as full.
COMSTAT QueueStatusPresetFull(int id, const QueueSizes &sizes) {
    COMSTAT status{};
    status.cbInQue = sizes.rx;
    status.cbOutQue = sizes.tx;
    GetCommError(id, &status);
    return status;
}

std::uint16_t RxQueueSpace(int id) {
    QueueSizes sizes = SizesOf(id);
    return static_cast<std::uint16_t>(sizes.rx - QueueStatusPresetFull(id, sizes).cbInQue);
}

bool RxQueueFull(int id) {
    QueueSizes sizes = SizesOf(id);
    return QueueStatusPresetFull(id, sizes).cbInQue == sizes.rx;
}

int PortArgument(ParamBlock *block) { return PortCommId(Params(block).integer(0)); }

}  // namespace

std::uint16_t RxQueueCount(int id) { return QueueStatus(id).cbInQue; }
std::uint16_t TxQueueCount(int id) { return QueueStatus(id).cbOutQue; }
bool RxQueueEmpty(int id) { return RxQueueCount(id) == 0; }
bool TxQueueEmpty(int id) { return TxQueueCount(id) == 0; }

std::uint16_t TxQueueSpace(int id) {
    QueueSizes sizes = SizesOf(id);
    return static_cast<std::uint16_t>(sizes.tx - QueueStatusPresetFull(id, sizes).cbOutQue);
}

bool TxQueueFull(int id) {
    QueueSizes sizes = SizesOf(id);
    return QueueStatusPresetFull(id, sizes).cbOutQue == sizes.tx;
}

int FlushRxQueue(int id) { return FlushComm(id, kFlushReceive); }
int FlushTxQueue(int id) { return FlushComm(id, kFlushTransmit); }

void PLFLUSHRX(ParamBlock *block) { HostRetInt(MapCommError(FlushRxQueue(PortArgument(block)))); }
void PLFLUSHTX(ParamBlock *block) { HostRetInt(MapCommError(FlushTxQueue(PortArgument(block)))); }

// The port number goes to the driver as it is: no open test, no alert.
void PLGRXCOUNT(ParamBlock *block) { HostRetInt(RxQueueCount(Params(block).integer(0))); }

void PLGRXOVFLO(ParamBlock *block) {
    HostRetLogical((CommErrorFlags(PortArgument(block)) & CE_RXOVER) != 0);
}

void PLGRXSPACE(ParamBlock *block) { HostRetInt(RxQueueSpace(PortArgument(block))); }
void PLGTXCOUNT(ParamBlock *block) { HostRetInt(TxQueueCount(PortArgument(block))); }
void PLGTXSPACE(ParamBlock *block) { HostRetInt(TxQueueSpace(PortArgument(block))); }
void PLRXEMPTY(ParamBlock *block) { HostRetLogical(RxQueueEmpty(PortArgument(block))); }
void PLRXFULL(ParamBlock *block) { HostRetLogical(RxQueueFull(PortArgument(block))); }
void PLTXEMPTY(ParamBlock *block) { HostRetLogical(TxQueueEmpty(PortArgument(block))); }
void PLTXFULL(ParamBlock *block) { HostRetLogical(TxQueueFull(PortArgument(block))); }

}  // namespace pelion
