// What the VT52 terminal does with a sequence its parser has decided on,
// shared by the terminal loop and the display function.
#pragma once

#include <cstdint>

#include "comm/port_table.h"
#include "term/escape_parsers.h"

namespace pelion {

// Carry out the escape sequence ESC final; for ESC Y, text holds the row
// and the column character.
void Vt52Dispatch(std::uint8_t final, const char *text, PortRecord &record);
// Carry out what the parser decided.
void Vt52Perform(const ParserAction &action, const char *text, PortRecord &record);

}  // namespace pelion
