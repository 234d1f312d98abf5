// The three sequence parsers.
#include "term/escape_parsers.h"

namespace pelion {
namespace {

constexpr std::uint8_t kBackspace = 8;

bool IsLetter(std::uint8_t ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

ParserAction Show(std::uint8_t ch) { return {ParserAction::kShow, ch}; }
ParserAction Control(std::uint8_t ch) { return {ParserAction::kControlSequence, ch}; }
ParserAction Escape(std::uint8_t ch) { return {ParserAction::kEscapeSequence, ch}; }
constexpr ParserAction kNothing{};
constexpr ParserAction kCursorBack{ParserAction::kCursorBack, kBackspace};

}  // namespace

void SequenceText::append(std::uint8_t ch) {
    // The array has one byte more than kCapacity, so at length 49 the zero sits in text_[49] and
    // nothing more fits.
    if (length_ == kCapacity) return;
    text_[length_++] = static_cast<char>(ch);
    text_[length_] = '\0';
}

bool AnsiParser::isFinal(std::uint8_t ch) const {
    return IsLetter(ch) || (ch == '@' && dialect_ == Dialect::kLoop);
}

ParserAction AnsiParser::feed(std::uint8_t ch) {
    // In the loop dialect an ESC inside a sequence falls through to the switch: after ESC ESC [
    // the parser is back in the ground state and the [ is shown.
    if (ch == kEsc && (state_ == State::kGround || dialect_ == Dialect::kDisplay)) {
        text_.clear();
        state_ = State::kEscape;
        return kNothing;
    }
    switch (state_) {
    case State::kGround:
        return Show(ch);
    case State::kEscape:
        // Only ESC [ goes on; the character after any other ESC is swallowed, so ESC M shows
        // nothing.
        state_ = ch == '[' ? State::kControl : State::kGround;
        return kNothing;
    case State::kControl:
        if (!isFinal(ch)) {
            text_.append(ch);
            return kNothing;
        }
        // text_ is left filled until the next ESC clears it, so the caller can still read the
        // parameters once feed has returned.
        state_ = State::kGround;
        return Control(ch);
    }
    return kNothing;
}

ParserAction Vt100Parser::feed(std::uint8_t ch) {
    if (ch == kEsc) {
        text_.clear();
        state_ = State::kEscape;
        return kNothing;
    }
    switch (state_) {
    case State::kGround:
        // A backspace counts as one only in the ground state; inside a control sequence it is
        // collected as text.
        return ch == kBackspace ? kCursorBack : Show(ch);
    case State::kEscape:
        if (ch == '[') {
            state_ = State::kControl;
            return kNothing;
        }
        state_ = State::kGround;
        return Escape(ch);
    case State::kControl:
        if (ch != '@' && !IsLetter(ch)) {
            text_.append(ch);
            return kNothing;
        }
        state_ = State::kGround;
        return Control(ch);
    }
    return kNothing;
}

ParserAction Vt52Parser::feed(std::uint8_t ch) {
    if (ch == kEsc) {
        text_.clear();
        state_ = State::kEscape;
        return kNothing;
    }
    switch (state_) {
    case State::kGround:
        return ch == kBackspace ? kCursorBack : Show(ch);
    case State::kEscape:
        if (ch == 'Y') {
            state_ = State::kRow;
            return kNothing;
        }
        state_ = State::kGround;
        return Escape(ch);
    case State::kRow:
        // The coordinate is kept as received, without a range check; only ESC cannot be one, since
        // it has already started a new sequence above. ESC Y ! # ends as Escape('Y') with the text
        // "!#".
        text_.append(ch);
        state_ = State::kColumn;
        return kNothing;
    case State::kColumn:
        text_.append(ch);
        state_ = State::kGround;
        return Escape('Y');
    }
    return kNothing;
}

}  // namespace pelion
