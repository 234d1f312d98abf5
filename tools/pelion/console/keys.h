// Keys as the terminal sends them, and as the host's key codes.
//
// A terminal sends a key as a byte (letters, Ctrl keys), as UTF-8 (other
// characters) or as an escape sequence (arrows, F keys, Home, ...), in the
// forms of xterm, VT100/VT220 and the Linux console.  The decoder is fed
// bytes in any chunks; an ESC that nothing follows is the Esc key, which
// only a pause can tell, so the caller flushes it when no more bytes came.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pelion::console {

enum class KeyName {
    Character, // a byte: a character of code page 437, or a Ctrl key (1 to 31)
    Enter,
    Tab,
    Backspace,
    Escape,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
};

struct Key {
    KeyName name = KeyName::Character;
    std::uint8_t byte = 0; // of a Character

    static Key character(std::uint8_t byte) { return {KeyName::Character, byte}; }
    friend bool operator==(const Key &, const Key &) = default;
};

// The host's code for a key (13 Enter, 27 Esc, 127 Backspace, 5 Up, 24
// Down, 19 Left, 4 Right, 1 Home, 6 End, 18 PgUp, 3 PgDn, 22 Ins, 7 Del,
// 28 F1, -1 F2 ... -9 F10; a character by its byte).  Some keys share a
// code with a Ctrl key, as they do in the host language.
int hostKeyCode(const Key &key);

class KeyDecoder {
public:
    // The keys that the bytes complete, in order.
    std::vector<Key> feed(std::string_view bytes);
    // Whether bytes of an unfinished key are held.
    bool pending() const { return state_ != State::Ground || utf8Length_ > 0; }
    // Ends what is held: a lone ESC is the Esc key, the rest is dropped.
    std::vector<Key> flush();

private:
    enum class State { Ground, Escape, Csi, CsiBracket, Ss3 };

    void byte(std::uint8_t b, std::vector<Key> &out);
    void ground(std::uint8_t b, std::vector<Key> &out);
    void csiFinal(std::uint8_t final, std::vector<Key> &out);

    State state_ = State::Ground;
    std::vector<int> parameters_;
    bool inParameter_ = false;
    std::uint8_t utf8_[4] = {};
    std::size_t utf8Length_ = 0;
    std::size_t utf8Needed_ = 0;
};

} // namespace pelion::console
