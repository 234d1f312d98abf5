// The host's key codes by name, as INKEY() gives them and as terminal
// loops and PLTERMEXIT take them.  Several keys share their code with a
// Ctrl key (Up is Ctrl-E, 5), as in the host language.
#pragma once

#include <span>
#include <string_view>

namespace pelion::reference {

struct KeyCodeInfo {
    std::string_view name; // KEY_UP
    int code;
    std::string_view key;  // "Up", for the reference
};

std::span<const KeyCodeInfo> keyCodes();
// The key of that name (any case), or nullptr.
const KeyCodeInfo *findKeyCode(std::string_view name);

} // namespace pelion::reference
