/*
 * Turns the bytes a terminal sends into keys, and keys into the host's codes. feed() runs each
 * byte through a state machine whose state, parameters and partial UTF-8 sequence stay in the
 * decoder, so a key may be split across calls. Plain bytes and UTF-8 are settled in ground(); an
 * ESC leads on to the Escape, Csi, CsiBracket and Ss3 states, where a final byte is looked up as a
 * key. A sequence with no known key gives nothing. A held ESC needs flush() after a pause, since
 * otherwise it waits for another byte.
 */
#include "keys.h"

#include <string>

#include "text/cp437.h"

namespace pelion::console {

int hostKeyCode(const Key &key)
{
    switch (key.name) {
    case KeyName::Character:
        return key.byte;
    case KeyName::Enter:
        return 13;
    case KeyName::Tab:
        return 9;
    case KeyName::Backspace:
        return 127;
    case KeyName::Escape:
        return 27;
    case KeyName::Up:
        return 5;
    case KeyName::Down:
        return 24;
    case KeyName::Left:
        return 19;
    case KeyName::Right:
        return 4;
    case KeyName::Home:
        return 1;
    case KeyName::End:
        return 6;
    case KeyName::PageUp:
        return 18;
    case KeyName::PageDown:
        return 3;
    case KeyName::Insert:
        return 22;
    case KeyName::Delete:
        return 7;
    case KeyName::F1:
        return 28;
    // Relies on F1 to F10 being the last enumerators, in order: F3 is two after F1 and gives -2. A
    // name added after F10 would land here and get a code as well.
    default:
        // F2 to F10 are -1 to -9.
        return -(static_cast<int>(key.name) - static_cast<int>(KeyName::F1));
    }
}

namespace {

// Needs F1 to F10 to be consecutive in KeyName. n is not checked, so callers limit it first.
KeyName functionKey(int n) // n from 1 to 10
{
    return static_cast<KeyName>(static_cast<int>(KeyName::F1) + n - 1);
}

// The keys of "ESC [ n ~".
std::optional<KeyName> tildeKey(int n)
{
    switch (n) {
    case 1:
    case 7:
        return KeyName::Home;
    case 2:
        return KeyName::Insert;
    case 3:
        return KeyName::Delete;
    case 4:
    case 8:
        return KeyName::End;
    case 5:
        return KeyName::PageUp;
    case 6:
        return KeyName::PageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return functionKey(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        // The numbers skip 16, so the offset is one more than above: 15 gave F5, and 17 gives 17 -
        // 11 = 6, F6.
        return functionKey(n - 11);
    default:
        return std::nullopt;
    }
}

// The final letters shared by "ESC [" and "ESC O".
std::optional<KeyName> letterKey(std::uint8_t final)
{
    switch (final) {
    case 'A':
        return KeyName::Up;
    case 'B':
        return KeyName::Down;
    case 'C':
        return KeyName::Right;
    case 'D':
        return KeyName::Left;
    case 'H':
        return KeyName::Home;
    case 'F':
        return KeyName::End;
    case 'P':
        return KeyName::F1;
    case 'Q':
        return KeyName::F2;
    case 'R':
        return KeyName::F3;
    case 'S':
        return KeyName::F4;
    default:
        return std::nullopt;
    }
}

} // namespace

std::vector<Key> KeyDecoder::feed(std::string_view bytes)
{
    std::vector<Key> out;
    for (char c : bytes)
        byte(static_cast<std::uint8_t>(c), out);
    return out;
}

std::vector<Key> KeyDecoder::flush()
{
    std::vector<Key> out;
    if (state_ == State::Escape)
        out.push_back({KeyName::Escape, 0});
    // parameters_ may keep old values here, because entering Csi clears them.
    state_ = State::Ground;
    utf8Length_ = 0;
    return out;
}

void KeyDecoder::byte(std::uint8_t b, std::vector<Key> &out)
{
    switch (state_) {
    case State::Ground:
        ground(b, out);
        return;
    case State::Escape:
        if (b == '[') {
            state_ = State::Csi;
            parameters_.clear();
            inParameter_ = false;
        } else if (b == 'O') {
            state_ = State::Ss3;
        } else {
            // Esc, then whatever came after it (Alt and a key, or Esc twice).
            out.push_back({KeyName::Escape, 0});
            // The state goes back before ground() runs, because ground() may set it again: of two
            // ESC bytes, the first becomes the Esc key and the second starts a new sequence.
            state_ = State::Ground;
            ground(b, out);
        }
        return;
    case State::Csi:
        // Once a parameter has begun, '[' counts as a final byte instead, one that gives no key.
        if (b == '[' && parameters_.empty() && !inParameter_) {
            state_ = State::CsiBracket; // the Linux console's F1 to F5
        } else if (b >= '0' && b <= '9') {
            if (!inParameter_)
                parameters_.push_back(0);
            inParameter_ = true;
            // Builds the number digit by digit: "15" is 1, then 1 * 10 + 5. The cap that follows
            // keeps a long run of digits from overflowing the int.
            parameters_.back() = parameters_.back() * 10 + (b - '0');
            if (parameters_.back() > 9999)
                parameters_.back() = 9999;
        } else if (b == ';') {
            // An empty parameter is stored as 0 so that later ones keep their places: ";5" gives 0
            // and 5.
            if (!inParameter_)
                parameters_.push_back(0);
            inParameter_ = false;
        } else if (b >= 0x20 && b <= 0x3F) {
            // other parameter and intermediate bytes: ignored
        } else {
            state_ = State::Ground;
            if (b >= 0x40 && b <= 0x7E)
                csiFinal(b, out);
        }
        return;
    case State::CsiBracket:
        state_ = State::Ground;
        // The letters count up from F1: 'C' - 'A' + 1 is 3, F3.
        if (b >= 'A' && b <= 'E')
            out.push_back({functionKey(b - 'A' + 1), 0});
        return;
    case State::Ss3:
        state_ = State::Ground;
        // The keypad's Enter in application mode, which letterKey() does not know.
        if (b == 'M')
            out.push_back({KeyName::Enter, 0});
        else if (std::optional<KeyName> k = letterKey(b))
            out.push_back({*k, 0});
        return;
    }
}

// Only the first parameter chooses a '~' key, so "3;5~" is Delete just as "3~" is. A '~' without
// parameters gives no key.
void KeyDecoder::csiFinal(std::uint8_t final, std::vector<Key> &out)
{
    if (final == '~') {
        if (!parameters_.empty())
            if (std::optional<KeyName> k = tildeKey(parameters_.front()))
                out.push_back({*k, 0});
        return;
    }
    // Letters, with or without modifiers ("ESC [ 1 ; 5 A" is Ctrl-Up):
    // the key without its modifiers.
    if (std::optional<KeyName> k = letterKey(final))
        out.push_back({*k, 0});
}

void KeyDecoder::ground(std::uint8_t b, std::vector<Key> &out)
{
    // A length above 0 means a UTF-8 sequence is being collected. utf8Needed_ is then 2 to 4, so
    // utf8_ cannot overflow.
    if (utf8Length_ > 0) {
        if ((b & 0xC0) == 0x80) {
            utf8_[utf8Length_++] = b;
            if (utf8Length_ < utf8Needed_)
                return;
            std::size_t at = 0;
            const std::string_view sequence(reinterpret_cast<const char *>(utf8_), utf8Length_);
            utf8Length_ = 0;
            // A sequence that does not decode, or a character without a code page 437 byte, gives
            // no key.
            if (std::optional<char32_t> c = text::decodeUtf8(sequence, at))
                if (std::optional<std::uint8_t> byte = text::cp437Byte(*c))
                    out.push_back(Key::character(*byte));
            return;
        }
        utf8Length_ = 0; // a broken sequence: dropped, and b read afresh
    }
    if (b >= 0x80) {
        // The lead byte's high bits give the length: 0xC3 begins two bytes, 0xE2 three. A stray
        // continuation byte such as 0x80 matches none, gives 0 and is dropped.
        utf8Needed_ = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (utf8Needed_ > 0) {
            utf8_[0] = b;
            utf8Length_ = 1;
        }
        return;
    }
    switch (b) {
    case 0x1B:
        state_ = State::Escape;
        return;
    case '\r':
        out.push_back({KeyName::Enter, 0});
        return;
    case '\t':
        out.push_back({KeyName::Tab, 0});
        return;
    case 0x7F:
        out.push_back({KeyName::Backspace, 0});
        return;
    case 0x00: // Ctrl-Space: its code would read as "no key"
        return;
    // Ctrl keys not handled above also pass here as characters, so Ctrl-D arrives as byte 4.
    default:
        out.push_back(Key::character(b));
        return;
    }
}

} // namespace pelion::console
