// The terminal's library-wide state: the settings, the exit-key list and
// the display functions' parsers.  It lives from library load to unload.
#pragma once

namespace pelion {

// Gives it its state at load.
void ResetTerminalState();

}  // namespace pelion
