// What the ANSI and VT100 terminals do with a sequence their parser has
// decided on, shared by the terminal loops and the display functions.
#pragma once

#include <cstdint>

#include "comm/port_table.h"
#include "term/escape_parsers.h"

namespace pelion {

// Reads the parameter at the start of text into value and moves text past
// the next semicolon (or to its end); answers whether another parameter
// follows.  An empty text leaves value as it was, so that the caller's
// default stands.  A parameter is its leading digits with an optional
// sign, 0 without digits; numbers are 16-bit, so longer ones wrap.
bool NextParam(const char *&text, int &value);

// Carry out one complete control sequence ESC [ text final.
void AnsiDispatch(std::uint8_t final, const char *text, PortRecord &record);
void Vt100Dispatch(std::uint8_t final, const char *text, PortRecord &record);
// Carry out the VT100 escape sequence ESC final (7, 8, D, E, M, Z; any
// other is ignored).
void Vt100Escape(std::uint8_t final, PortRecord &record);

// Carry out what a parser decided.
void AnsiPerform(const ParserAction &action, const char *text, PortRecord &record);
void Vt100Perform(const ParserAction &action, const char *text, PortRecord &record);

}  // namespace pelion
