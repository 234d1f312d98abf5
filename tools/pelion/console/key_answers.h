// What the program answers when the library asks for a key while one of
// its functions runs.
//
// The host's key codes give a cursor key the code of a Ctrl key (Down and
// Ctrl-X are both 24).  Where that would mislead the function running,
// the answer tells them apart:
//  - in a terminal loop a Ctrl key typed as such is 256 + its code (the
//    loops compare 16-bit codes and send the low byte), while cursor and
//    function keys keep their codes, which the loops turn into sequences;
//  - in a transfer Ctrl-X is 24, its cancel key, and a cursor or function
//    key is no key at all.
// Elsewhere (and for INKEY) a key has its host code.
#pragma once

#include <optional>
#include <string_view>

#include "console/keys.h"

namespace pelion::console {

enum class KeyContext {
    Host,         // any other function
    TerminalLoop, // a terminal loop, or an ASCII transfer in a terminal window
    Transfer,     // an XMODEM, YMODEM or ZMODEM transfer
};

// The context a library function runs its key polls in.
KeyContext keyContextOf(std::string_view function);
// Whether the function is one of the terminal loops that send keys to the
// far end (there Ctrl-C is a key for the far end too).
bool sendsKeysToFarEnd(std::string_view function);

// Ctrl-], the program's own way out of a terminal loop.
constexpr std::uint8_t kLeaveSessionByte = 0x1D;

// The code to answer for key in context; none for a key the function must
// not see.  leaveCode, when given, is answered for Ctrl-] in a terminal
// loop (the exit key in effect, so that the loop ends).
std::optional<int> answerKey(const Key &key, KeyContext context, std::optional<int> leaveCode = {});

} // namespace pelion::console
