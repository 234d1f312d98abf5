/*
 * Supplies the settings a port opens with and vets a caller's block before SetCommState hands it
 * to the port, decoding BaudRate in one place.
 */
#include "comm/dcb_rules.h"

namespace pelion::platform::comm {
namespace {

constexpr std::uint16_t kFirstRateCode = 0xFF00;

}  // namespace

DCB DefaultDcb(int id, std::size_t rxQueueSize) {
    DCB dcb{};
    dcb.Id = static_cast<std::uint8_t>(id);
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.XonChar = 17;
    dcb.XoffChar = 19;
    // The division rounds down: a queue of 1023 bytes gives limits of 255.
    dcb.XonLim = static_cast<std::uint16_t>(rxQueueSize / 4);
    dcb.XoffLim = static_cast<std::uint16_t>(rxQueueSize / 4);
    return dcb;
}

std::uint32_t BaudRateOf(std::uint16_t field) {
    // A plain rate stands for itself, so 0 yields 0 and CheckDcb refuses it just as it does an
    // unlisted code.
    if (field < kFirstRateCode) return field;
    for (const RateCode &row : kRateCodes)
        if (row.code == field) return row.rate;
    return 0;
}

int CheckDcb(const DCB &dcb) {
    if (BaudRateOf(dcb.BaudRate) == 0) return IE_BAUDRATE;
    if (dcb.ByteSize < 5 || dcb.ByteSize > 8) return IE_BYTESIZE;
    if (dcb.Parity > SPACEPARITY || dcb.StopBits > TWOSTOPBITS) return IE_DEFAULT;
    return 0;
}

}  // namespace pelion::platform::comm
