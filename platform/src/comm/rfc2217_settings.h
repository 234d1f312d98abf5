// A DCB's line settings in COM-PORT-OPTION terms, and back: what
// SetCommState sends to the server, what its answers change in the block
// GetCommState shows, and what its notifications mean to the driver.
#pragma once

#include <cstdint>

#include "comm/rfc2217_client.h"
#include "pelion/platform/comm.h"

namespace pelion::platform::comm::rfc2217 {

struct PortSettings {
    std::uint32_t baudRate = 0;
    std::uint8_t dataSize = 0;
    std::uint8_t parity = 0;
    std::uint8_t stopSize = 0;
    std::uint8_t outboundFlow = 0;
    std::uint8_t inboundFlow = 0;
};

// The settings dcb asks for (a block the driver has checked), or false
// when the protocol cannot ask for them: more than one flow control for
// one direction, or XON/XOFF with characters other than 17 and 19 (the
// protocol has no way to name them).
bool SettingsOf(const DCB &dcb, PortSettings &settings);

// Sends the settings of wanted that differ from sent (all of them when
// sent is null).
void SendSettings(const PortSettings &wanted, const PortSettings *sent, Rfc2217Client &client);

// Writes into dcb the settings the server answered it has taken; an answer
// the block cannot show (a speed with no BaudRate value) leaves the field
// as it was.
void ApplyAnswers(const ServerAnswers &answers, DCB &dcb);

// The CE_ bits of a NOTIFY-LINESTATE value: overrun, parity, framing and
// break errors.
std::uint16_t LineErrorsOf(std::uint8_t lineState);
// The mask that has the server report exactly those errors.
constexpr std::uint8_t kLineStateMask = 0x1E;

// The MS_ bits of a NOTIFY-MODEMSTATE value: CTS, DSR, ring and carrier.
std::uint8_t ModemStatusOf(std::uint8_t modemState);
// The mask that has the server report those four lines and every change
// of them (a state masked to zero would not be reported at all).
constexpr std::uint8_t kModemStateMask = 0xFF;

}  // namespace pelion::platform::comm::rfc2217
