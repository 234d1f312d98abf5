// The tokens of the script language and the lexer that makes them.
//
// The language is written one statement to a line.  A line whose first
// character (after blanks) is "*" is a comment, and "&&" starts a comment
// that runs to the end of the line.  Strings are written in '...', "..."
// or [...] and cannot span lines; their text is taken as UTF-8 and held in
// code page 437, as all host text is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "source.h"

namespace pelion::script {

enum class TokenKind {
    Name,
    Number,
    String,
    True,         // .T.
    False,        // .F.
    And,          // .AND.
    Or,           // .OR.
    Not,          // .NOT.
    Plus,
    Minus,
    Star,
    Slash,
    Equal,        // =
    ExactlyEqual, // ==
    NotEqual,     // <> or #
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    LeftParen,
    RightParen,
    Comma,
    At,           // @, a reference
    Question,     // ?
    TwoQuestions, // ??
    End,          // the end of the line
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;   // a name as written; a string's bytes
    double number = 0;  // a number's value
    Position position;
};

// The way a token is written, for messages: "'('", "a name", "the end of the line".
std::string describe(TokenKind kind);

// The tokens of one line, always ending with an End token (a comment line
// has only that one).  Throws ScriptError (Syntax).
std::vector<Token> tokenizeLine(std::string_view line, int lineNumber);

} // namespace pelion::script
