// Expressions of the script language: their syntax tree and their parser.
//
// From the loosest binding to the tightest:
//   .OR.   .AND.   .NOT.   comparisons (= == <> # < > <= >=)   + -   * /
//   unary + and -   literals, names, calls, (parentheses)
// A call's argument may be a reference, @name.  NAME(...) is an array
// element, a built-in function or a library function, which only running
// it tells apart.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "source.h"
#include "tokens.h"
#include "values.h"

namespace pelion::script {

struct Expression;
using ExpressionPtr = std::unique_ptr<Expression>;

struct Expression {
    enum class Kind {
        Literal,   // value
        Variable,  // name
        Call,      // name(arguments)
        Reference, // @name, only as an argument
        Unary,     // op operand
        Binary,    // left op right
    };
    Kind kind = Kind::Literal;
    Position position; // where it starts; an operator's own place for Unary and Binary
    ScriptValue value;
    std::string name;
    std::vector<ExpressionPtr> arguments;
    TokenKind op = TokenKind::End;
    ExpressionPtr left;  // the operand of Unary
    ExpressionPtr right;
};

// Reads the tokens of one line, for the expression and statement parsers.
class TokenCursor {
public:
    explicit TokenCursor(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    const Token &peek(std::size_t ahead = 0) const;
    bool at(TokenKind kind, std::size_t ahead = 0) const { return peek(ahead).kind == kind; }
    // A name token spelling word, in any case.
    bool atWord(std::string_view word, std::size_t ahead = 0) const;
    const Token &take();
    bool takeIf(TokenKind kind);
    const Token &expect(TokenKind kind);
    [[noreturn]] void fail(const std::string &message) const;
    // Fails unless the line has ended.
    void expectEnd();

private:
    std::vector<Token> tokens_;
    std::size_t at_ = 0;
};

// Throws ScriptError (Syntax).
ExpressionPtr parseExpression(TokenCursor &tokens);

} // namespace pelion::script
