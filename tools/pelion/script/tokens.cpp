/*
 * Turns one line of a script into tokens that carry their positions, ending with an End token even
 * when the line is blank or a comment. The lexer walks the bytes once with a single offset,
 * choosing the kind of token from its first character and, where needed, one more. Command words
 * come out as plain names, and telling them apart is left to the parser. Text that fits no token
 * is thrown as a syntax error at its place.
 */
#include "tokens.h"

#include <cctype>
#include <cstdlib>

#include "text/cp437.h"

namespace pelion::script {

namespace {

// The casts matter: where char is signed, a byte above 127 is negative, which the cctype functions
// do not accept.
bool nameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool namePart(char c) { return nameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }
bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::string upper(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Holds a view of the line, so the text must outlive the lexer; the tokens own copies of their
// text.
class Lexer {
public:
    Lexer(std::string_view line, int lineNumber) : line_(line), lineNumber_(lineNumber) {}

    std::vector<Token> tokens()
    {
        skipBlanks();
        // A star is a comment only as the first character after any blanks; later in the line it
        // multiplies.
        if (peek() == '*')
            return {make(TokenKind::End, at_)};
        std::vector<Token> out;
        for (;;) {
            skipBlanks();
            // "&&" starts a comment that runs to the end of the line. Inside a string it is
            // ordinary text, because string() consumes the whole literal before this test runs
            // again. A single '&' goes to next() and is refused there.
            if (atEnd() || (peek() == '&' && peek(1) == '&')) {
                out.push_back(make(TokenKind::End, at_));
                return out;
            }
            out.push_back(next());
        }
    }

private:
    bool atEnd() const { return at_ >= line_.size(); }
    char peek(std::size_t ahead = 0) const
    {
        // Past the end this gives a null character, which matches no test for a letter, digit or
        // sign, so callers can look ahead without checking the length.
        return at_ + ahead < line_.size() ? line_[at_ + ahead] : '\0';
    }
    // Offsets count from 0 and columns from 1, both in bytes.
    Position position(std::size_t at) const { return {lineNumber_, static_cast<int>(at) + 1}; }
    Token make(TokenKind kind, std::size_t start) const
    {
        Token t;
        t.kind = kind;
        t.position = position(start);
        return t;
    }
    [[noreturn]] void fail(std::size_t at, const std::string &message) const
    {
        throw ScriptError(ScriptError::Kind::Syntax, position(at), message);
    }

    void skipBlanks()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t'))
            ++at_;
    }

    // Expects to stand on a character that is neither blank nor the end, as tokens() ensures.
    Token next()
    {
        const std::size_t start = at_;
        const char c = peek();
        if (nameStart(c)) {
            while (namePart(peek()))
                ++at_;
            Token t = make(TokenKind::Name, start);
            t.text = std::string(line_.substr(start, at_ - start));
            return t;
        }
        // Tested before the dotted words, so that ".5" is a number while ".T." goes on to
        // dotted().
        if (digit(c) || (c == '.' && digit(peek(1))))
            return number();
        if (c == '.')
            return dotted();
        if (c == '\'' || c == '"' || c == '[')
            return string(c == '[' ? ']' : c);
        // Steps past the first character, so the peek() calls below see the second one. The longer
        // sign is tried first: "<=" is one token, not '<' and '='.
        ++at_;
        switch (c) {
        case '+':
            return make(TokenKind::Plus, start);
        case '-':
            return make(TokenKind::Minus, start);
        case '*':
            return make(TokenKind::Star, start);
        case '/':
            return make(TokenKind::Slash, start);
        case '(':
            return make(TokenKind::LeftParen, start);
        case ')':
            return make(TokenKind::RightParen, start);
        case ',':
            return make(TokenKind::Comma, start);
        case '@':
            return make(TokenKind::At, start);
        case '#':
            return make(TokenKind::NotEqual, start);
        case '?':
            if (peek() == '?') {
                ++at_;
                return make(TokenKind::TwoQuestions, start);
            }
            return make(TokenKind::Question, start);
        case '=':
            if (peek() == '=') {
                ++at_;
                return make(TokenKind::ExactlyEqual, start);
            }
            return make(TokenKind::Equal, start);
        case '<':
            if (peek() == '>') {
                ++at_;
                return make(TokenKind::NotEqual, start);
            }
            if (peek() == '=') {
                ++at_;
                return make(TokenKind::LessEqual, start);
            }
            return make(TokenKind::Less, start);
        case '>':
            if (peek() == '=') {
                ++at_;
                return make(TokenKind::GreaterEqual, start);
            }
            return make(TokenKind::Greater, start);
        default:
            break;
        }
        std::string shown;
        // Decodes the whole UTF-8 character, so that the message does not show half of one; if
        // that fails, the single byte is shown.
        std::size_t from = start;
        if (std::optional<char32_t> u = text::decodeUtf8(line_, from))
            text::appendUtf8(shown, *u);
        else
            shown = c;
        fail(start, "unexpected character '" + shown + "'");
    }

    Token number()
    {
        const std::size_t start = at_;
        while (digit(peek()))
            ++at_;
        // The point belongs to the number only when a digit follows. "1.AND.2" therefore gives 1,
        // .AND. and 2, since the character after the first point is a letter.
        if (peek() == '.' && digit(peek(1))) {
            ++at_;
            while (digit(peek()))
                ++at_;
        }
        // "12ab" is refused at the 'a' rather than split into a number and a name; exponents such
        // as "1e5" are refused in the same way.
        if (namePart(peek()))
            fail(at_, "unexpected character in a number");
        Token t = make(TokenKind::Number, start);
        // Copied into a string first, because strtod() needs a terminating null, which a piece of
        // the line does not have.
        t.number = std::strtod(std::string(line_.substr(start, at_ - start)).c_str(), nullptr);
        return t;
    }

    // .T., .F., .AND., .OR., .NOT.
    Token dotted()
    {
        const std::size_t start = at_;
        // Scans with its own index and moves at_ only on a match. The letters are compared in
        // upper case, so ".and." is accepted too.
        std::size_t end = start + 1;
        while (end < line_.size() && std::isalpha(static_cast<unsigned char>(line_[end])))
            ++end;
        if (end < line_.size() && line_[end] == '.') {
            const std::string word = upper(line_.substr(start + 1, end - start - 1));
            const struct {
                const char *word;
                TokenKind kind;
            } words[] = {{"T", TokenKind::True},
                         {"F", TokenKind::False},
                         {"AND", TokenKind::And},
                         {"OR", TokenKind::Or},
                         {"NOT", TokenKind::Not}};
            for (const auto &w : words) {
                if (word == w.word) {
                    at_ = end + 1;
                    return make(w.kind, start);
                }
            }
        }
        fail(start, "expected .T., .F., .AND., .OR. or .NOT.");
    }

    Token string(char close)
    {
        // at_ moves past the opening mark first; otherwise find() would take a quote as its own
        // end.
        const std::size_t start = at_++;
        // The first closing mark ends the string, as there are no escapes. A string that contains
        // one kind of quote must be written with another, as in "it's".
        const std::size_t end = line_.find(close, at_);
        if (end == std::string_view::npos)
            fail(start, std::string("the string has no closing ") + close);
        Token t = make(TokenKind::String, start);
        // Only string contents are converted to code page 437. Positions still count the bytes of
        // the original line, since at_ is set from the unconverted text.
        t.text = text::utf8ToCp437(line_.substr(at_, end - at_));
        at_ = end + 1;
        return t;
    }

    std::string_view line_;
    int lineNumber_;
    std::size_t at_ = 0;
};

} // namespace

std::string describe(TokenKind kind)
{
    switch (kind) {
    case TokenKind::Name:
        return "a name";
    case TokenKind::Number:
        return "a number";
    case TokenKind::String:
        return "a string";
    case TokenKind::True:
        return "'.T.'";
    case TokenKind::False:
        return "'.F.'";
    case TokenKind::And:
        return "'.AND.'";
    case TokenKind::Or:
        return "'.OR.'";
    case TokenKind::Not:
        return "'.NOT.'";
    case TokenKind::Plus:
        return "'+'";
    case TokenKind::Minus:
        return "'-'";
    case TokenKind::Star:
        return "'*'";
    case TokenKind::Slash:
        return "'/'";
    case TokenKind::Equal:
        return "'='";
    case TokenKind::ExactlyEqual:
        return "'=='";
    // '#' gives the same kind of token, so messages show it as '<>' too.
    case TokenKind::NotEqual:
        return "'<>'";
    case TokenKind::Less:
        return "'<'";
    case TokenKind::Greater:
        return "'>'";
    case TokenKind::LessEqual:
        return "'<='";
    case TokenKind::GreaterEqual:
        return "'>='";
    case TokenKind::LeftParen:
        return "'('";
    case TokenKind::RightParen:
        return "')'";
    case TokenKind::Comma:
        return "','";
    case TokenKind::At:
        return "'@'";
    case TokenKind::Question:
        return "'?'";
    case TokenKind::TwoQuestions:
        return "'?" "?'"; // apart, not a trigraph
    case TokenKind::End:
        break;
    }
    return "the end of the line";
}

std::vector<Token> tokenizeLine(std::string_view line, int lineNumber)
{
    return Lexer(line, lineNumber).tokens();
}

} // namespace pelion::script
