// The modem-control outputs (DTR, RTS, break) and the modem-status inputs
// (carrier, CTS, DSR, ring) of a port.
#pragma once

#include <cstdint>

namespace pelion {

// The driver's copy of the port's modem status register (MS_ bits), found
// past the port's event word.  Reading it sets the port's event mask to 0.
const std::uint8_t *ModemStatusByte(int id);
// 1 when the carrier-detect line is on, else 0.
int CarrierPresent(int id);
// Starts a break when on is not 0, else ends it; returns 1.
int SetBreakState(int id, int on);
// The driver's error flags (CE_ bits), cleared by the reading; none for a
// port that is not open, whose refusal is no mask.
std::uint16_t CommErrorFlags(int id);

}  // namespace pelion
