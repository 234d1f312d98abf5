// The transfer options block and PLSETTRANS, which reads and sets it one
// option at a time and answers the value as it was before the call.
#include "transfer/transfer_settings.h"

#include "host/functions.h"
#include "host/params.h"
#include "host/returns.h"

namespace pelion {
namespace {

TransferSettings settings;

// The 16-bit entry an integer option lives in; nullptr for the options
// that are not plain integers and for numbers that name no option.
std::int16_t *IntegerEntry(std::uint16_t option) {
    switch (option) {
    case kOptRetryLimit: return &settings.retryLimit;
    case kOptSpare4:
    case kOptSpare5:
    case kOptSpare6: return &settings.spare[option - kOptSpare4];
    case kOptWindowRow: return &settings.winRow;
    case kOptWindowColumn: return &settings.winCol;
    case kOptHoldSeconds: return &settings.holdSeconds;
    case kOptCrashRecovery: return &settings.crashRecovery;
    case kOptCrc32: return &settings.crc32;
    case kOptRxTimeout: return &settings.rxTimeout;
    case kOptRxBufferSize: return &settings.rxBufferSize;
    default: return nullptr;
    }
}

}  // namespace

const TransferSettings &CurrentTransferSettings() { return settings; }

void ResetTransferSettings() { settings = TransferSettings{}; }

void PLSETTRANS(ParamBlock *block) {
    Params params(block);
    // The number is taken as unsigned 16 bits, so a negative one names no option.
    auto option = static_cast<std::uint16_t>(params.integer(0));
    bool store = params.count() == 2;

    if (std::int16_t *entry = IntegerEntry(option)) {
        std::int16_t before = *entry;
        if (store) *entry = static_cast<std::int16_t>(params.integer(1));
        HostRetInt(before);
        return;
    }
    switch (option) {
    case kOptWatchCarrier:
    case kOptNoKeyCancel: {
        std::uint16_t bit = option == kOptWatchCarrier ? kTransferWatchCarrier : kTransferNoKeyCancel;
        bool before = (settings.flags & bit) != 0;
        if (store) {
            if (params.logical(1))
                settings.flags |= bit;
            else
                settings.flags &= static_cast<std::uint16_t>(~bit);
        }
        HostRetLogical(before);
        return;
    }
    case kOptStatusWindow: {
        bool before = settings.statusWindow;
        if (store) {
            std::int32_t value = params.integer(1);
            if (value == 0 || value == 1) settings.statusWindow = value == 1;
        }
        HostRetInt(before ? 1 : 0);
        return;
    }
    case kOptBlockCheck: {
        // The answer tells whether checksum blocks are selected.
        bool checksum = settings.blockCheck != kBlockCheckAuto;
        if (store) settings.blockCheck = params.integer(1) == 1 ? kBlockCheckChecksum : kBlockCheckAuto;
        HostRetInt(checksum ? 1 : 0);
        return;
    }
    default: HostRetInt(-1);
    }
}

}  // namespace pelion
