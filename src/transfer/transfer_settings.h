// The library-wide options of every file transfer (XMODEM, YMODEM and
// ZMODEM), read and set one entry at a time by PLSETTRANS.  A transfer
// copies what it needs when it starts, so a change affects only transfers
// started afterwards.
#pragma once

#include <cstdint>

namespace pelion {

// Bits of TransferSettings::flags (options 1 and 2); the XMODEM and YMODEM
// transfers copy the word whole.
constexpr std::uint16_t kTransferWatchCarrier = 0x0001;  // end with PLCNOCARRIER when carrier drops
constexpr std::uint16_t kTransferNoKeyCancel = 0x0002;   // Ctrl-X is not polled

// The option numbers of PLSETTRANS.
enum TransferOption : std::uint16_t {
    kOptRetryLimit = 0,
    kOptWatchCarrier = 1,
    kOptNoKeyCancel = 2,
    kOptStatusWindow = 3,
    kOptSpare4 = 4,
    kOptSpare5 = 5,
    kOptSpare6 = 6,
    kOptWindowRow = 7,
    kOptWindowColumn = 8,
    kOptBlockCheck = 9,
    kOptHoldSeconds = 10,
    kOptCrashRecovery = 30,
    kOptCrc32 = 31,
    kOptRxTimeout = 32,
    kOptRxBufferSize = 33,
};

// Values of blockCheck (option 9).
constexpr std::int16_t kBlockCheckChecksum = 1;  // receivers start with checksum blocks
constexpr std::int16_t kBlockCheckAuto = 2;      // CRC-16 first, checksum as the fall-back

struct TransferSettings {
    std::int16_t retryLimit = 10;     // 0: tries allowed for one block (XMODEM) or in all (ZMODEM)
    std::uint16_t flags = 0;          // 1, 2: kTransferWatchCarrier, kTransferNoKeyCancel
    bool statusWindow = true;         // 3: show the progress window
    std::int16_t spare[3] = {};       // 4-6: kept, read by no transfer
    std::int16_t winRow = 5;          // 7: top row of the status window, character cells
    std::int16_t winCol = 5;          // 8: left column of the status window, character cells
    std::int16_t blockCheck = kBlockCheckAuto;  // 9: kBlockCheckChecksum or kBlockCheckAuto
    std::int16_t holdSeconds = 4;     // 10: seconds the status window stays after the end
    std::int16_t crashRecovery = 0;   // 30: nonzero = ZMODEM receiver continues a partial file
    std::int16_t crc32 = 1;           // 31: nonzero = ZMODEM frames carry 32-bit CRCs
    std::int16_t rxTimeout = 200;     // 32: ZMODEM ticks (55 ms) allowed per expected character
    std::int16_t rxBufferSize = 0;    // 33: buffer size the ZMODEM receiver announces
};

// The one block, shared by every port and instance.  Transfers read it
// once, when they start; only PLSETTRANS writes it.
const TransferSettings &CurrentTransferSettings();

// Puts every entry back to its initial value (library load).
void ResetTransferSettings();

}  // namespace pelion
