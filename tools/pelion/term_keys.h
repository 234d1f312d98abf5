// The bytes a key sends in a terminal session, as the emulated terminal
// sends them.
#pragma once

#include <string>

#include "console/keys.h"

namespace pelion::cli {

enum class Emulation { Tty, Ansi, Vt100, Vt52 };

Emulation emulationNamed(const std::string &name); // tty, ansi, vt100 or vt52

// What key sends; empty for a key the terminal has none for.  With
// applicationCursorKeys (a VT100 mode the far end sets) the cursor keys
// send their application sequences.
std::string keyBytes(const console::Key &key, Emulation emulation, bool applicationCursorKeys = false);

} // namespace pelion::cli
