// Statements of the script language and the parser of whole programs.
//
//   ? [expr, ...]        print on a new line        ?? expr, ...   print on the same line
//   = expr               evaluate, discard           NAME(args)     call, discard the result
//   name = expr          assign                      name(i) = expr assign an array element
//   DIMENSION a(n)[, b(m)...]
//   IF cond / ELSE / ENDIF      DO WHILE cond / ENDDO, with EXIT and LOOP
//   QUIT [status]
#pragma once

#include <string>
#include <vector>

#include "expressions.h"
#include "source.h"

namespace pelion::script {

struct Statement {
    enum class Kind {
        Print,         // ?: expressions
        PrintSameLine, // ??: expressions
        Evaluate,      // = expr, and a call on its own: expressions[0]
        Assign,        // target [subscript] = expressions[0]
        Dimension,     // arrays
        If,            // expressions[0]; body, otherwise
        While,         // expressions[0]; body
        Exit,
        Loop,
        Quit,          // expressions: the exit status, or none
    };
    struct Array {
        std::string name;
        ExpressionPtr size;
        Position position;
    };

    Kind kind = Kind::Evaluate;
    Position position;
    std::vector<ExpressionPtr> expressions;
    std::string target;
    ExpressionPtr subscript; // of an element assignment, else null
    std::vector<Array> arrays;
    std::vector<Statement> body;
    std::vector<Statement> otherwise; // ELSE branch
};

struct Program {
    std::vector<Statement> statements;
};

// Parses every line of source.  Throws ScriptError: Syntax, or Incomplete
// (at the IF or DO WHILE left open) when the text ends inside a block.
Program parseProgram(const Source &source);

} // namespace pelion::script
