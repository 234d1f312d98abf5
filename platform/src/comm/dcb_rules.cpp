/*
 * Supplies the control block a port starts with and decides which settings are acceptable.
 * CheckDcb relies on BaudRateOf returning 0 for a field that names no rate, so a BaudRate of 0 is
 * refused just like an unknown code.
 */
#include "comm/dcb_rules.h"

#include <array>
#include <utility>

namespace pelion::platform::comm {
namespace {

constexpr std::uint16_t kFirstRateCode = 0xFF00;

constexpr std::array<std::pair<std::uint16_t, std::uint32_t>, 13> kRateCodes{{
    {CBR_110, 110},
    {CBR_300, 300},
    {CBR_600, 600},
    {CBR_1200, 1200},
    {CBR_2400, 2400},
    {CBR_4800, 4800},
    {CBR_9600, 9600},
    {CBR_14400, 14400},
    {CBR_19200, 19200},
    {CBR_38400, 38400},
    {CBR_56000, 56000},
    {CBR_128000, 128000},
    {CBR_256000, 256000},
}};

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
    // A queue of 4096 bytes gives limits of 1024; any size up to 65535 gives at most 16383, which
    // fits the 16-bit fields.
    dcb.XonLim = static_cast<std::uint16_t>(rxQueueSize / 4);
    dcb.XoffLim = static_cast<std::uint16_t>(rxQueueSize / 4);
    return dcb;
}

std::uint32_t BaudRateOf(std::uint16_t field) {
    // Below the code range the field is the rate itself: 9600 gives 9600 without a table lookup.
    if (field < kFirstRateCode) return field;
    for (const auto &[code, rate] : kRateCodes)
        if (code == field) return rate;
    return 0;
}

int CheckDcb(const DCB &dcb) {
    if (BaudRateOf(dcb.BaudRate) == 0) return IE_BAUDRATE;
    if (dcb.ByteSize < 5 || dcb.ByteSize > 8) return IE_BYTESIZE;
    if (dcb.Parity > SPACEPARITY || dcb.StopBits > TWOSTOPBITS) return IE_DEFAULT;
    return 0;
}

}  // namespace pelion::platform::comm
