// The terminal loop of the ANSI, VT100 and VT52 terminals: keys go out by
// the emulation's key map, received characters go to its parser, and the
// loop ends on the exit key or, with carrier watch, when the carrier drops.
#pragma once

#include <cstdint>

#include "comm/port_table.h"

namespace pelion {

// What the loop needs of an emulation.
class Emulation {
public:
    virtual ~Emulation() = default;
    // Sends a key that is not the exit key, echoing it as the emulation does.
    virtual void key(PortRecord &record, std::int16_t key) = 0;
    // Gives a received character to the parser and carries out its decision.
    virtual void receive(PortRecord &record, std::uint8_t ch) = 0;
    // True while the parser is inside a sequence.
    virtual bool inSequence() const = 0;
};

// Sends a key no key map turns into a sequence, as its low 8 bits (0
// included); with local echo on it is shown too, a backspace moving the
// cursor back.
void SendPlainKey(PortRecord &record, std::int16_t key);

// The host function of an emulation: runs the loop on the terminal window
// of the port its argument names and hands back the key that ended it, or
// PLCNOCARRIER (PLCINVALIDPORT for a port the table has no record of).
// An exit key pressed in the middle of a sequence ends the loop when the
// sequence ends, or once a second passes without a character.  Between
// passes with nothing to do the loop gives the processor away; it
// dispatches no window messages.
void RunTerminal(ParamBlock *block, Emulation &emulation);

}  // namespace pelion
