// The parsers of the ANSI, VT100 and VT52 terminals.  A parser only
// decides: it is fed one character at a time, in any chunks, and says what
// the character means (show it, move back, or carry out a sequence); the
// emulation then does it.  A parser keeps its state between characters, so
// a sequence may arrive split anywhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pelion {

constexpr std::uint8_t kEsc = 27;

// What a character meant.
struct ParserAction {
    enum Kind : std::uint8_t {
        kNothing,          // taken into a sequence, or dropped
        kShow,             // show ch
        kCursorBack,       // one column left, erasing nothing (a backspace)
        kControlSequence,  // ESC [ text ch, ch its final character
        kEscapeSequence,   // ESC ch; for VT52's ESC Y, the two coordinates are the text
    };
    Kind kind = kNothing;
    std::uint8_t ch = 0;
};

// The text of a sequence: at most 49 characters, zero-terminated.  What
// comes beyond is dropped, and the sequence goes on to its final character.
class SequenceText {
public:
    static constexpr std::size_t kCapacity = 49;
    void clear() {
        length_ = 0;
        text_[0] = '\0';
    }
    void append(std::uint8_t ch);
    const char *c_str() const { return text_.data(); }

private:
    std::array<char, kCapacity + 1> text_{};
    std::size_t length_ = 0;
};

// The ANSI parser.  The loop's parser takes an ESC inside a sequence as a
// parameter character and ends a control sequence at the at sign too; the
// parser of the display function starts a new sequence at every ESC and
// ends control sequences only at letters.
class AnsiParser {
public:
    enum class Dialect { kLoop, kDisplay };
    explicit AnsiParser(Dialect dialect) : dialect_(dialect) {}
    ParserAction feed(std::uint8_t ch);
    bool inSequence() const { return state_ != State::kGround; }
    const char *text() const { return text_.c_str(); }

private:
    enum class State { kGround, kEscape, kControl };
    bool isFinal(std::uint8_t ch) const;

    Dialect dialect_;
    State state_ = State::kGround;
    SequenceText text_;
};

// The VT100 parser: an ESC starts a new sequence in every state, a
// backspace moves back without erasing, and ESC followed by anything but
// [ is an escape sequence of its own.
class Vt100Parser {
public:
    ParserAction feed(std::uint8_t ch);
    bool inSequence() const { return state_ != State::kGround; }
    const char *text() const { return text_.c_str(); }

private:
    enum class State { kGround, kEscape, kControl };
    State state_ = State::kGround;
    SequenceText text_;
};

// The VT52 parser: two-character escape sequences, and ESC Y with a row and
// a column character, which come as the text of the sequence Y.
class Vt52Parser {
public:
    ParserAction feed(std::uint8_t ch);
    bool inSequence() const { return state_ != State::kGround; }
    const char *text() const { return text_.c_str(); }

private:
    enum class State { kGround, kEscape, kRow, kColumn };
    State state_ = State::kGround;
    SequenceText text_;
};

}  // namespace pelion
