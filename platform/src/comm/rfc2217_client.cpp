/*
 * Keeps one end of the conversation as plain state. Requests are encoded into output_ for
 * TakeOutput, while bytes given to Receive pass through decoder_, which calls back Negotiate for
 * options and Subnegotiation for COM-PORT reports. A setter for a setting drops its stored answer
 * and counts one more awaited, and Report stores an answer only when that count is back at zero.
 * There is no lock here, so callers on several threads must serialise their calls.
 */
#include "comm/rfc2217_client.h"

#include <array>

namespace pelion::platform::comm::rfc2217 {
namespace {

using telnet::TelnetOptions;

bool IsOutboundFlow(std::uint8_t value) {
    return value == kOutboundNone || value == kOutboundXonXoff || value == kOutboundHardware ||
           value == kOutboundDcd || value == kOutboundDsr;
}

bool IsInboundFlow(std::uint8_t value) {
    return value == kInboundNone || value == kInboundXonXoff || value == kInboundHardware || value == kInboundDtr;
}

// Counts an answer off the requests awaiting one: true when it answers the
// last request sent, or none (a report the server makes of itself).
bool IsLatest(int &awaited) {
    // With two requests out, the first answer takes the count from 2 to 1 and is stale; the second
    // reaches 0 and is kept. At 0 nothing is subtracted, so an unasked report passes too.
    if (awaited > 0) --awaited;
    return awaited == 0;
}

}  // namespace

Rfc2217Client::Rfc2217Client()
    : options_({telnet::kBinary, telnet::kSuppressGoAhead, telnet::kComPort},
               {telnet::kBinary, telnet::kSuppressGoAhead}) {
    options_.Request(output_);
}

Rfc2217Client::Negotiation Rfc2217Client::State() const {
    using Side = TelnetOptions::Side;
    // An agreed COM-PORT-OPTION still reads as pending until the other options settle. If it is
    // neither enabled nor being asked for, the server has refused it.
    if (options_.Enabled(Side::kLocal, telnet::kComPort))
        return options_.Settled() ? Negotiation::kAccepted : Negotiation::kPending;
    return options_.Asking(Side::kLocal, telnet::kComPort) ? Negotiation::kPending : Negotiation::kRefused;
}

std::size_t Rfc2217Client::Receive(std::span<const std::uint8_t> in, std::uint8_t *data) {
    return decoder_.Decode(in, data, *this);
}

void Rfc2217Client::TakeOutput(std::vector<std::uint8_t> &out) {
    // Appends rather than replaces, since the caller's buffer may still hold bytes the socket has
    // not taken.
    out.insert(out.end(), output_.begin(), output_.end());
    output_.clear();
}

void Rfc2217Client::EncodeData(std::span<const std::uint8_t> data, std::vector<std::uint8_t> &out) {
    telnet::AppendEscaped(data, out);
}

void Rfc2217Client::SetBaudRate(std::uint32_t rate) {
    answers_.baudRate.reset();
    ++awaited_.baudRate;
    // Most significant byte first: 9600 is 0x2580 and goes out as 0, 0, 0x25, 0x80.
    const std::array<std::uint8_t, 4> value{static_cast<std::uint8_t>(rate >> 24), static_cast<std::uint8_t>(rate >> 16),
                                            static_cast<std::uint8_t>(rate >> 8), static_cast<std::uint8_t>(rate)};
    Command(kSetBaudRate, value);
}

void Rfc2217Client::SetDataSize(std::uint8_t bits) {
    answers_.dataSize.reset();
    ++awaited_.dataSize;
    Command(kSetDataSize, {&bits, 1});
}

void Rfc2217Client::SetParity(std::uint8_t parity) {
    answers_.parity.reset();
    ++awaited_.parity;
    Command(kSetParity, {&parity, 1});
}

void Rfc2217Client::SetStopSize(std::uint8_t size) {
    answers_.stopSize.reset();
    ++awaited_.stopSize;
    Command(kSetStopSize, {&size, 1});
}

void Rfc2217Client::SetControl(std::uint8_t value) {
    // Only flow-control values have an answer to keep; DTR, RTS and break values match neither
    // test and leave the counts alone.
    if (IsOutboundFlow(value)) {
        answers_.outboundFlow.reset();
        ++awaited_.outboundFlow;
    }
    if (IsInboundFlow(value)) {
        answers_.inboundFlow.reset();
        ++awaited_.inboundFlow;
    }
    Command(kSetControl, {&value, 1});
}

void Rfc2217Client::SetLineStateMask(std::uint8_t mask) { Command(kSetLineStateMask, {&mask, 1}); }

void Rfc2217Client::SetModemStateMask(std::uint8_t mask) { Command(kSetModemStateMask, {&mask, 1}); }

void Rfc2217Client::PurgeData(std::uint8_t which) { Command(kPurgeData, {&which, 1}); }

std::uint8_t Rfc2217Client::TakeLineState() {
    std::uint8_t bits = lineState_;
    lineState_ = 0;
    return bits;
}

void Rfc2217Client::Negotiate(std::uint8_t verb, std::uint8_t option) { options_.Receive(verb, option, output_); }

void Rfc2217Client::Subnegotiation(std::uint8_t option, std::span<const std::uint8_t> body) {
    // Codes below kServer are not a server's and are ignored; 101 becomes 1, which is
    // kSetBaudRate.
    if (option != telnet::kComPort || body.empty() || body[0] < kServer) return;
    Report(static_cast<std::uint8_t>(body[0] - kServer), body.subspan(1));
}

void Rfc2217Client::Command(std::uint8_t command, std::span<const std::uint8_t> value) {
    std::vector<std::uint8_t> body{command};
    body.insert(body.end(), value.begin(), value.end());
    telnet::AppendSubnegotiation(telnet::kComPort, body, output_);
}

void Rfc2217Client::Report(std::uint8_t command, std::span<const std::uint8_t> value) {
    if (command == kFlowControlSuspend || command == kFlowControlResume) {
        if (value.empty()) suspended_ = command == kFlowControlSuspend;
        return;
    }
    if (command == kSetBaudRate) {
        if (value.size() == 4) {
            // Widened before the shift, as a byte promoted to int and moved up 24 bits could reach
            // the sign bit.
            std::uint32_t rate = std::uint32_t(value[0]) << 24 | std::uint32_t(value[1]) << 16 |
                                 std::uint32_t(value[2]) << 8 | value[3];
            if (rate != 0 && IsLatest(awaited_.baudRate)) answers_.baudRate = rate;
        }
        return;
    }
    // Every other report carries one byte.
    if (value.size() != 1) return;
    std::uint8_t byte = value[0];
    switch (command) {
    case kSetDataSize:
        if (byte != 0 && IsLatest(awaited_.dataSize)) answers_.dataSize = byte;
        break;
    case kSetParity:
        if (byte != 0 && IsLatest(awaited_.parity)) answers_.parity = byte;
        break;
    case kSetStopSize:
        if (byte != 0 && IsLatest(awaited_.stopSize)) answers_.stopSize = byte;
        break;
    case kSetControl:
        // The two sets of values do not overlap, so one answer settles at most one direction.
        if (IsOutboundFlow(byte) && IsLatest(awaited_.outboundFlow)) answers_.outboundFlow = byte;
        if (IsInboundFlow(byte) && IsLatest(awaited_.inboundFlow)) answers_.inboundFlow = byte;
        break;
    case kNotifyLineState:
        // Bits add up until TakeLineState, so an error survives a later report without it; the
        // modem state is a level, where the newest value replaces the last.
        lineState_ |= byte;
        break;
    case kNotifyModemState:
        modemState_ = byte;
        break;
    default:  // answers to masks and purges, and what this end does not know
        break;
    }
}

}  // namespace pelion::platform::comm::rfc2217
