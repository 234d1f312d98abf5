/*
 * Turns one call line into a CallLine by recursive descent. line() fixes the order of the parts,
 * and each helper reads one of them, moving the shared position at_ past what it accepted. Bad
 * input gives no partial result: fail throws, and the column it reports is at_ counted from 1. A
 * helper that has already moved therefore puts at_ back when the error belongs to the start of its
 * token.
 */
#include "call_line.h"

#include <cctype>
#include <cstdint>
#include <limits>

namespace pelion::cli {

namespace {

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    CallLine line()
    {
        CallLine result;
        skipSpace();
        const bool print = take('?');
        skipSpace();
        result.name = name("a function name");
        skipSpace();
        // Only a line that ends after the name prints a variable: "? X" is PrintVariable, "? X()"
        // is PrintCall, and "X" alone fails at the missing parenthesis.
        if (print && atEnd()) {
            result.kind = CallLine::Kind::PrintVariable;
            return result;
        }
        result.kind = print ? CallLine::Kind::PrintCall : CallLine::Kind::Call;
        expect('(');
        skipSpace();
        if (!take(')')) {
            do {
                skipSpace();
                // A comma must be followed by another argument, so "F(1,)" fails here, at the
                // closing parenthesis.
                result.args.push_back(argument());
                skipSpace();
            } while (take(','));
            expect(')');
        }
        skipSpace();
        if (!atEnd())
            fail("unexpected text after the call");
        return result;
    }

private:
    bool atEnd() const { return at_ >= text_.size(); }
    // The null character stands for the end of the text, so the loops over digits and name
    // characters stop there without a bounds check of their own.
    char peek() const { return atEnd() ? '\0' : text_[at_]; }
    [[noreturn]] void fail(const std::string &what) const { throw CallLineError(what, at_ + 1); }

    void skipSpace()
    {
        while (!atEnd() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
    }

    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++at_;
        return true;
    }

    void expect(char c)
    {
        if (!take(c))
            fail(std::string("expected '") + c + "'");
    }

    static bool nameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
    static bool namePart(char c) { return nameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

    std::string name(const char *what)
    {
        if (!nameStart(peek()))
            fail(std::string("expected ") + what);
        std::size_t start = at_;
        while (namePart(peek()))
            ++at_;
        return std::string(text_.substr(start, at_ - start));
    }

    hostkit::Arg argument()
    {
        const char c = peek();
        if (c == '@') {
            ++at_;
            return hostkit::Arg::ref(name("a variable name after @"));
        }
        if (c == '\'' || c == '"')
            return hostkit::Arg::text(quoted(c));
        if (c == '.')
            return hostkit::Arg::logical(logical());
        if (c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c)))
            return hostkit::Arg::integer(integer());
        fail("expected an argument: a number, a string, .T., .F. or @variable");
    }

    std::string quoted(char quote)
    {
        // There are no escapes: the string runs to the next quote of the same kind, and the other
        // kind can stand inside it.
        const std::size_t start = at_++;
        const std::size_t end = text_.find(quote, at_);
        if (end == std::string_view::npos) {
            at_ = start;
            fail("the string has no closing " + std::string(1, quote));
        }
        std::string bytes(text_.substr(at_, end - at_));
        at_ = end + 1;
        return bytes;
    }

    bool logical()
    {
        // at_ moves only on success, so an error is reported at the first dot.
        if (at_ + 3 <= text_.size() && text_[at_ + 2] == '.') {
            const char v = static_cast<char>(std::toupper(static_cast<unsigned char>(text_[at_ + 1])));
            if (v == 'T' || v == 'F') {
                at_ += 3;
                return v == 'T';
            }
        }
        fail("expected .T. or .F.");
    }

    std::int32_t integer()
    {
        const std::size_t start = at_;
        const bool negative = peek() == '-';
        if (peek() == '-' || peek() == '+')
            ++at_;
        if (!std::isdigit(static_cast<unsigned char>(peek())))
            fail("expected digits");
        std::int64_t magnitude = 0;
        while (std::isdigit(static_cast<unsigned char>(peek()))) {
            magnitude = magnitude * 10 + (text_[at_++] - '0');
            // The limit is one above the largest value so that -2147483648 gets through;
            // 2147483648 without the minus is refused after the loop. Testing at each digit also
            // keeps magnitude from overflowing on a long run of digits.
            if (magnitude > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) {
                at_ = start;
                fail("the number does not fit in 32 bits");
            }
        }
        const std::int64_t value = negative ? -magnitude : magnitude;
        if (value > std::numeric_limits<std::int32_t>::max()) {
            at_ = start;
            fail("the number does not fit in 32 bits");
        }
        if (namePart(peek()))
            fail("unexpected character in a number");
        return static_cast<std::int32_t>(value);
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

CallLine parseCallLine(std::string_view line) { return Parser(line).line(); }

} // namespace pelion::cli
