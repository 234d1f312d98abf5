// The display functions' parsers, one for each emulation for the whole
// library: they keep their state from one call to the next, so that a
// sequence split over two calls is completed by the second.
#pragma once

namespace pelion {

// Puts the three parsers back in the ground state (library load).
void ResetDisplayParsers();

}  // namespace pelion
