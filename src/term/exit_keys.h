// The list of exit keys that PLTERMEXIT loads: any of them ends a terminal
// loop in a window created after the list was loaded.  One list for the
// library, shared by every port.
#pragma once

#include <cstdint>

namespace pelion {

constexpr int kExitKeyCapacity = 32;

// True when key, compared as 16 bits, is one of the loaded entries.
bool IsListedExitKey(std::int16_t key);
// True once PLTERMEXIT has loaded a list: new windows then read their keys
// with ReadTermKeyExitList.
bool ExitKeyListLoaded();
// Empties the list and goes back to the plain key reader (library load).
void ResetExitKeys();

}  // namespace pelion
