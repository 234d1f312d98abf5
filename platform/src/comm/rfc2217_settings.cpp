/*
 * Translates in both directions between a DCB and the values the protocol carries, keeping no
 * state of its own. Going out, SettingsOf turns the block into a PortSettings, and SendSettings
 * queues on the client whatever differs from the previous one. Coming back, ApplyAnswers folds the
 * client's recorded answers into a DCB, leaving alone fields with no usable answer. The last two
 * functions turn notification bytes into the CE_ and MS_ bits.
 */
#include "comm/rfc2217_settings.h"

#include <optional>

#include "comm/dcb_rules.h"

namespace pelion::platform::comm::rfc2217 {
namespace {

constexpr char kStandardXon = 17;
constexpr char kStandardXoff = 19;

// The protocol's parity values are the DCB's plus one.
constexpr std::uint8_t kParityOffset = 1;

std::uint8_t StopSizeOf(std::uint8_t stopBits) {
    switch (stopBits) {
    case ONE5STOPBITS:
        return 3;
    case TWOSTOPBITS:
        return 2;
    default:
        return 1;
    }
}

std::optional<std::uint8_t> StopBitsOf(std::uint8_t stopSize) {
    switch (stopSize) {
    case 1:
        return ONESTOPBIT;
    case 2:
        return TWOSTOPBITS;
    case 3:
        return ONE5STOPBITS;
    default:
        return std::nullopt;
    }
}

// The BaudRate value the host would write for rate: the rate itself up to
// 9600, else its CBR_ code, else the rate itself if it is below the codes
// (57600 among them).
std::optional<std::uint16_t> BaudRateFieldOf(std::uint32_t rate) {
    constexpr std::uint32_t kLastPlainRate = 9600;
    constexpr std::uint32_t kFirstCode = 0xFF00;
    if (rate <= kLastPlainRate) return static_cast<std::uint16_t>(rate);
    for (const RateCode &row : kRateCodes)
        if (row.rate == rate) return row.code;
    // The table goes first, so a rate with a code gets that code. 57600 is 0xE100, below 0xFF00,
    // and fits as itself; a larger number could be read back as a code, so without a row it has no
    // field value.
    if (rate < kFirstCode) return static_cast<std::uint16_t>(rate);
    return std::nullopt;
}

}  // namespace

bool SettingsOf(const DCB &dcb, PortSettings &settings) {
    // Each sum counts the flags set for one direction. Both refusals come before the first write,
    // so settings is untouched on false.
    if (dcb.fOutxCtsFlow + dcb.fOutxDsrFlow + dcb.fOutX > 1 || dcb.fRtsflow + dcb.fDtrflow + dcb.fInX > 1)
        return false;
    if ((dcb.fOutX || dcb.fInX) && (dcb.XonChar != kStandardXon || dcb.XoffChar != kStandardXoff)) return false;
    settings.baudRate = BaudRateOf(dcb.BaudRate);
    settings.dataSize = dcb.ByteSize;
    // Even parity, 2 in the DCB, goes out as 3.
    settings.parity = static_cast<std::uint8_t>(dcb.Parity + kParityOffset);
    settings.stopSize = StopSizeOf(dcb.StopBits);
    settings.outboundFlow = dcb.fOutxCtsFlow ? kOutboundHardware
                            : dcb.fOutxDsrFlow ? kOutboundDsr
                            : dcb.fOutX        ? kOutboundXonXoff
                                               : kOutboundNone;
    settings.inboundFlow = dcb.fRtsflow ? kInboundHardware
                           : dcb.fDtrflow ? kInboundDtr
                           : dcb.fInX     ? kInboundXonXoff
                                          : kInboundNone;
    return true;
}

void SendSettings(const PortSettings &wanted, const PortSettings *sent, Rfc2217Client &client) {
    if (!sent || sent->baudRate != wanted.baudRate) client.SetBaudRate(wanted.baudRate);
    if (!sent || sent->dataSize != wanted.dataSize) client.SetDataSize(wanted.dataSize);
    if (!sent || sent->parity != wanted.parity) client.SetParity(wanted.parity);
    if (!sent || sent->stopSize != wanted.stopSize) client.SetStopSize(wanted.stopSize);
    // Both directions share SetControl; the value itself tells which one is meant.
    if (!sent || sent->outboundFlow != wanted.outboundFlow) client.SetControl(wanted.outboundFlow);
    if (!sent || sent->inboundFlow != wanted.inboundFlow) client.SetControl(wanted.inboundFlow);
}

void ApplyAnswers(const ServerAnswers &answers, DCB &dcb) {
    // Compares rates, not fields: a block holding a CBR_ code keeps it when the server confirms
    // the same speed.
    if (answers.baudRate && *answers.baudRate != BaudRateOf(dcb.BaudRate)) {
        if (auto field = BaudRateFieldOf(*answers.baudRate)) dcb.BaudRate = *field;
    }
    if (answers.dataSize && *answers.dataSize >= 5 && *answers.dataSize <= 8) dcb.ByteSize = *answers.dataSize;
    // The lower bound keeps an answer of 0 from wrapping to 255 in the subtraction.
    if (answers.parity && *answers.parity >= kParityOffset && *answers.parity <= SPACEPARITY + kParityOffset)
        dcb.Parity = static_cast<std::uint8_t>(*answers.parity - kParityOffset);
    if (answers.stopSize) {
        if (auto stopBits = StopBitsOf(*answers.stopSize)) dcb.StopBits = *stopBits;
    }
    if (answers.outboundFlow) {
        std::uint8_t flow = *answers.outboundFlow;
        // All three flags are rewritten, so at most one stays set; kOutboundNone clears them all.
        dcb.fOutxCtsFlow = flow == kOutboundHardware;
        dcb.fOutxDsrFlow = flow == kOutboundDsr;
        dcb.fOutX = flow == kOutboundXonXoff;
    }
    if (answers.inboundFlow) {
        std::uint8_t flow = *answers.inboundFlow;
        dcb.fRtsflow = flow == kInboundHardware;
        dcb.fDtrflow = flow == kInboundDtr;
        dcb.fInX = flow == kInboundXonXoff;
    }
}

std::uint16_t LineErrorsOf(std::uint8_t lineState) {
    std::uint16_t errors = 0;
    // For example, 0x12 gives CE_OVERRUN and CE_BREAK; bits outside these four add nothing.
    if (lineState & 0x02) errors |= CE_OVERRUN;
    if (lineState & 0x04) errors |= CE_RXPARITY;
    if (lineState & 0x08) errors |= CE_FRAME;
    if (lineState & 0x10) errors |= CE_BREAK;
    return errors;
}

std::uint8_t ModemStatusOf(std::uint8_t modemState) {
    // The line states sit at the same bits in both forms, so masking is enough; the change bits in
    // the low half drop out: 0xB1 becomes 0xB0.
    return modemState & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
}

}  // namespace pelion::platform::comm::rfc2217
