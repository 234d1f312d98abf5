// The library-wide terminal settings, read and set by number through
// PLSETTERM.  A terminal window takes the ones it keeps (exit key, echo,
// text attribute, place, carrier watch, ASCII end character, title) when it
// is created; the VT100 cursor-key mode is read at every key.
#pragma once

#include <cstdint>

namespace pelion {

// The option numbers of PLSETTERM.
enum TermOption : int {
    kTermExitKey = 0,
    kTermLocalEcho = 1,     // logical
    kTermTextAttr = 2,
    kTermWinBottom = 3,     // the window's place, in screen character cells
    kTermWinRight = 4,
    kTermWinTop = 5,
    kTermWinLeft = 6,
    kTermSpare7 = 7,        // stored and answered only
    kTermSpare8 = 8,
    kTermAppCursorKeys = 9, // nonzero: the VT100 cursor keys send ESCO sequences
    kTermRxEndChar = 10,    // the end character of an ASCII receive, -1 = none
    kTermCarrierWatch = 11, // logical
    kTermTitle = 20,
};

constexpr int kTermTitleLength = 64;

// The 16-bit value of an option from 0 to 11 (logicals are 1 or 0).
std::uint16_t TermSetting(TermOption option);
void SetTermSetting(TermOption option, std::uint16_t value);
// The title for new windows, at most kTermTitleLength characters.
const char *TermTitleSetting();
// Gives every option its initial value (library load).
void ResetTermSettings();

}  // namespace pelion
