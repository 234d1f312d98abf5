// Statements of the script language and the parser of whole programs.
//
//   ? [expr, ...]        print on a new line        ?? expr, ...   print on the same line
//   = expr               evaluate, discard           NAME(args)     call, discard the result
//   name = expr          assign                      name(i) = expr assign an array element
//   DIMENSION a(n)[, b(m)...]
//   IF cond / ELSE / ENDIF      DO WHILE cond / ENDDO, with EXIT and LOOP
//   FOR i = a TO b [STEP c] / NEXT [i] (or ENDFOR), with EXIT and LOOP
//   DO CASE / CASE cond / ... / OTHERWISE / ENDCASE
//   QUIT [status]                HELP [NAME]
//   PROCEDURE name / FUNCTION name: the lines up to ENDPROC (ENDFUNC),
//   the next one or the end are its body, with PARAMETERS a, b, LOCAL c, d
//   and RETURN [expr];
//   DO name [WITH args] calls it, and so does name(args) in an expression.
//   PARAMETERS outside a procedure takes the script's arguments.
#pragma once

#include <memory>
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
        For,           // target = expressions[0] TO expressions[1] [STEP expressions[2]]; body
        Case,          // branches, otherwise
        Call,          // DO target WITH expressions (references among them)
        Return,        // expressions: the value, or none
        Parameters,    // names
        Local,         // names
        Help,          // target: the topic, or empty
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
    std::vector<Statement> otherwise; // ELSE branch, OTHERWISE of a DO CASE
    struct Branch {
        ExpressionPtr condition;
        std::vector<Statement> body;
    };
    std::vector<Branch> branches; // the CASEs of a DO CASE
    std::vector<std::string> names;
};

struct Procedure {
    std::string name; // as written
    bool isFunction = false;
    Position position;
    std::vector<Statement> body;
};

struct Program {
    std::vector<Statement> statements;
    // Shared, so that an interpreter keeps them after the program is gone.
    std::vector<std::shared_ptr<Procedure>> procedures;
};

// Parses every line of source.  Throws ScriptError: Syntax, or Incomplete
// (at the block left open) when the text ends inside a block, and with
// closedProcedures (lines typed one by one) inside a procedure that has
// no ENDPROC or ENDFUNC yet.
Program parseProgram(const Source &source, bool closedProcedures = false);

} // namespace pelion::script
