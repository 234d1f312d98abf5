/*
 * Turns a key press into the bytes to send for the chosen emulation. keyBytes works in stages:
 * keys that are the same everywhere, then cursor keys, F1 to F4 and the editing keys, returning as
 * soon as one has an answer. The order matters, because the later stages rely on Tty, and then
 * Vt52, having been dealt with.
 */
#include "term_keys.h"

namespace pelion::cli {

using console::Key;
using console::KeyName;

Emulation emulationNamed(const std::string &name)
{
    if (name == "tty")
        return Emulation::Tty;
    if (name == "vt100")
        return Emulation::Vt100;
    if (name == "vt52")
        return Emulation::Vt52;
    // Any other name, a misspelt one included, gives Ansi and not an error.
    return Emulation::Ansi;
}

namespace {

// The final letter of a cursor key's sequence, or 0.
char cursorLetter(KeyName name)
{
    switch (name) {
    case KeyName::Up:
        return 'A';
    case KeyName::Down:
        return 'B';
    case KeyName::Right:
        return 'C';
    case KeyName::Left:
        return 'D';
    default:
        return 0;
    }
}

// F1 to F4: the PF keys of the VT terminals.
char pfLetter(KeyName name)
{
    switch (name) {
    case KeyName::F1:
        return 'P';
    case KeyName::F2:
        return 'Q';
    case KeyName::F3:
        return 'R';
    case KeyName::F4:
        return 'S';
    default:
        return 0;
    }
}

} // namespace

std::string keyBytes(const Key &key, Emulation emulation, bool applicationCursorKeys)
{
    switch (key.name) {
    case KeyName::Character:
        return std::string(1, static_cast<char>(key.byte));
    case KeyName::Enter:
        return "\r";
    case KeyName::Tab:
        return "\t";
    case KeyName::Backspace:
        return "\x7f";
    case KeyName::Escape:
        return "\x1b";
    default:
        break;
    }
    // From here on the answers are mostly escape sequences, so a Tty sends nothing for the
    // remaining keys.
    if (emulation == Emulation::Tty)
        return {};
    const std::string esc = "\x1b";
    if (const char letter = cursorLetter(key.name)) {
        if (emulation == Emulation::Vt52)
            return esc + letter;
        // Up gives ESC [ A, or ESC O A for a VT100 in application mode; a VT52 has already
        // returned ESC A.
        return esc + (emulation == Emulation::Vt100 && applicationCursorKeys ? "O" : "[") + letter;
    }
    if (const char letter = pfLetter(key.name))
        return emulation == Emulation::Vt52 ? esc + letter : esc + "O" + letter;
    // Keeps the ESC [ sequences below from a VT52.
    if (emulation == Emulation::Vt52)
        return key.name == KeyName::Delete ? "\x7f" : "";
    switch (key.name) {
    case KeyName::Home:
        return esc + "[H";
    case KeyName::End:
        return esc + "[F";
    case KeyName::Insert:
        return esc + "[2~";
    case KeyName::Delete:
        return esc + "[3~";
    case KeyName::PageUp:
        return esc + "[5~";
    case KeyName::PageDown:
        return esc + "[6~";
    default:
        return {};
    }
}

} // namespace pelion::cli
