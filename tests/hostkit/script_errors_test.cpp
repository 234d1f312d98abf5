// The script language's errors: what they say, and where.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/source.h"
#include "script/statements.h"
#include "script_run.h"

namespace pelion::script {
namespace {

using Kind = ScriptError::Kind;

// One faulty script and the single error it must give. A row may need several lines, because the
// fault can depend on an earlier one, such as an ENDDO inside an open IF.
struct ErrorCase {
    std::vector<std::string> lines;
    // Incomplete means that the script ended while a block or procedure was still open, Syntax
    // that the text is wrong as it stands, and Runtime that a statement was read and then failed
    // when it ran.
    Kind kind;
    int line;
    // Counted from 1, in bytes: in "? 'é' + ¤" the é fills columns 4 and 5, so the ¤ stands at 10
    // although it is the ninth character.
    int column;
    const char *message;
};

void expectError(const ErrorCase &c)
{
    // Names the row in a failure by its last line. A row therefore needs at least one line: back()
    // of an empty vector is undefined.
    SCOPED_TRACE(c.lines.back());
    const std::optional<ScriptError> e = testing::errorOf(c.lines);
    // Fatal, since the lines below read through e. It returns from this function only, so the
    // caller's loop still reaches the remaining rows.
    ASSERT_TRUE(e.has_value()) << "no error";
    EXPECT_EQ(e->kind(), c.kind);
    // The outer parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(e->position(), (Position{c.line, c.column}));
    EXPECT_EQ(std::string(e->what()), c.message);
}

// Errors inside a single token. Text without its closing mark is placed at the mark that opens it,
// a stray character at itself.
TEST(ScriptErrors, Tokens)
{
    // In "? 12ab" the digits fill columns 3 and 4, and the letter that cannot belong to the number
    // gives column 5. The message for an unknown character shows both bytes of ¤ together, not
    // half a character.
    const ErrorCase cases[] = {
        {{"x = 'abc"}, Kind::Syntax, 1, 5, "the string has no closing '"},
        {{"x = [abc"}, Kind::Syntax, 1, 5, "the string has no closing ]"},
        {{"? .X."}, Kind::Syntax, 1, 3, "expected .T., .F., .AND., .OR. or .NOT."},
        {{"? 1 .AN 2"}, Kind::Syntax, 1, 5, "expected .T., .F., .AND., .OR. or .NOT."},
        {{"? 12ab"}, Kind::Syntax, 1, 5, "unexpected character in a number"},
        {{"? 1", "? 2 $ 3"}, Kind::Syntax, 2, 5, "unexpected character '$'"},
        {{"? 'é' + ¤"}, Kind::Syntax, 1, 10, "unexpected character '¤'"},
    };
    for (const ErrorCase &c : cases)
        expectError(c);
}

// Errors in the form of one statement. The place is usually the token that does not fit; where a
// line ends too early, it is the column just after its last byte.
TEST(ScriptErrors, Statements)
{
    const ErrorCase cases[] = {
        {{"? 1 +"}, Kind::Syntax, 1, 6, "expected an expression, found the end of the line"},
        {{"? 1 2"}, Kind::Syntax, 1, 5, "expected the end of the statement, found a number"},
        {{"? (1"}, Kind::Syntax, 1, 5, "expected ')', found the end of the line"},
        {{"x"}, Kind::Syntax, 1, 1, "x is not a statement of this language"},
        // Commands of other languages are named at their place.
        {{"CLEAR"}, Kind::Syntax, 1, 1, "CLEAR is not a statement of this language"},
        {{"? 1", "  USE customers"}, Kind::Syntax, 2, 3, "USE is not a statement of this language"},
        {{"SET TALK OFF"}, Kind::Syntax, 1, 1, "SET is not a statement of this language"},
        {{"WAIT 'press a key'"}, Kind::Syntax, 1, 1, "WAIT is not a statement of this language"},
        {{"n == 5"}, Kind::Syntax, 1, 3, "expected '=' or '(' after n"},
        {{"n + 1"}, Kind::Syntax, 1, 3, "expected '=' or '(' after n"},
        {{"1 + 2"}, Kind::Syntax, 1, 1, "expected a statement, found a number"},
        {{"PLX(1) + 2"}, Kind::Syntax, 1, 1,
         "an expression is not a statement: write ? or = before it"},
        {{"PLX(1 2)"}, Kind::Syntax, 1, 7,
         "expected ',' or ')' in the arguments of PLX, found a number"},
        {{"PLX(1,)"}, Kind::Syntax, 1, 7, "expected an expression, found ')'"},
        {{"PLX(@)"}, Kind::Syntax, 1, 6, "expected a variable name after @"},
        {{"? @x"}, Kind::Syntax, 1, 3, "a reference (@name) can only be an argument of a function"},
        {{"? 1 < 2 < 3"}, Kind::Syntax, 1, 9, "comparisons do not chain: use .AND. between them"},
        {{"DIMENSION a(2, 3)"}, Kind::Syntax, 1, 14, "arrays have one dimension"},
        {{"DIMENSION"}, Kind::Syntax, 1, 10, "expected a name, found the end of the line"},
        {{"DO 1"}, Kind::Syntax, 1, 4, "expected WHILE, CASE or a procedure's name after DO"},
        {{"FOR i = 1", "NEXT"}, Kind::Syntax, 1, 10, "expected TO in FOR, found the end of the line"},
        {{"FOR i TO 3", "NEXT"}, Kind::Syntax, 1, 7, "expected '=', found a name"},
        {{"DO p WITH 1,"}, Kind::Syntax, 1, 13, "expected an expression, found the end of the line"},
        {{"DO p WITH @"}, Kind::Syntax, 1, 12, "expected a variable name after @"},
        {{"PARAMETERS"}, Kind::Syntax, 1, 11, "expected a name, found the end of the line"},
        {{"LOCAL a b"}, Kind::Syntax, 1, 9, "expected the end of the statement, found a name"},
        {{"PROCEDURE"}, Kind::Syntax, 1, 10, "expected a name, found the end of the line"},
        {{"PROCEDURE p", "PROCEDURE P"}, Kind::Syntax, 2, 1, "P is defined twice"},
        {{"HELP 1"}, Kind::Syntax, 1, 6, "expected the end of the statement, found a number"},
        {{"?? "}, Kind::Syntax, 1, 4, "expected an expression, found the end of the line"},
    };
    for (const ErrorCase &c : cases)
        expectError(c);
}

// Blocks left open, closed by the wrong word or used out of place. A block still open at the end
// is placed at the line that opened it, a word that does not fit at that word.
TEST(ScriptErrors, Blocks)
{
    const ErrorCase cases[] = {
        {{"? 1", "IF .T.", "? 2"}, Kind::Incomplete, 2, 1, "IF without ENDIF"},
        {{"DO WHILE .T.", "IF .T.", "ENDIF"}, Kind::Incomplete, 1, 1, "DO WHILE without ENDDO"},
        {{"ENDIF"}, Kind::Syntax, 1, 1, "ENDIF without IF"},
        {{"? 1", "  ELSE"}, Kind::Syntax, 2, 3, "ELSE without IF"},
        {{"ENDDO"}, Kind::Syntax, 1, 1, "ENDDO without DO WHILE"},
        {{"IF .T.", "ELSE", "ELSE", "ENDIF"}, Kind::Syntax, 3, 1, "a second ELSE in one IF"},
        {{"IF .T.", "ENDDO"}, Kind::Syntax, 2, 1, "ENDDO where IF needs its ENDIF"},
        {{"DO WHILE .T.", "ENDIF"}, Kind::Syntax, 2, 1, "ENDIF where DO WHILE needs its ENDDO"},
        {{"DO WHILE .T.", "ELSE"}, Kind::Syntax, 2, 1, "ELSE without IF"},
        {{"EXIT"}, Kind::Syntax, 1, 1, "EXIT outside DO WHILE and FOR"},
        {{"IF .T.", "  LOOP", "ENDIF"}, Kind::Syntax, 2, 3, "LOOP outside DO WHILE and FOR"},
        {{"DO WHILE .T.", "DO p", "ENDDO", "PROCEDURE p", "EXIT"}, Kind::Syntax, 5, 1,
         "EXIT outside DO WHILE and FOR"}, // a procedure is not inside its caller's loop
        {{"FOR i = 1 TO 3"}, Kind::Incomplete, 1, 1, "FOR without NEXT"},
        {{"NEXT"}, Kind::Syntax, 1, 1, "NEXT without FOR"},
        {{"FOR i = 1 TO 3", "NEXT j"}, Kind::Syntax, 2, 6, "NEXT j where FOR i needs its NEXT"},
        {{"FOR i = 1 TO 2", "ENDDO"}, Kind::Syntax, 2, 1, "ENDDO where FOR needs its NEXT"},
        {{"DO WHILE .T.", "NEXT"}, Kind::Syntax, 2, 1, "NEXT where DO WHILE needs its ENDDO"},
        {{"DO CASE", "CASE .T."}, Kind::Incomplete, 1, 1, "DO CASE without ENDCASE"},
        {{"DO CASE", "? 1", "CASE .T.", "ENDCASE"}, Kind::Syntax, 2, 1, "expected CASE after DO CASE"},
        {{"CASE .T."}, Kind::Syntax, 1, 1, "CASE without DO CASE"},
        {{"IF .T.", "OTHERWISE"}, Kind::Syntax, 2, 1, "OTHERWISE without DO CASE"},
        {{"ENDCASE"}, Kind::Syntax, 1, 1, "ENDCASE without DO CASE"},
        {{"DO CASE", "OTHERWISE", "CASE .T.", "ENDCASE"}, Kind::Syntax, 3, 1, "CASE after OTHERWISE"},
        {{"DO CASE", "OTHERWISE", "OTHERWISE", "ENDCASE"}, Kind::Syntax, 3, 1,
         "a second OTHERWISE in one DO CASE"},
        {{"DO CASE", "CASE .T.", "ENDDO"}, Kind::Syntax, 3, 1, "ENDDO where DO CASE needs its ENDCASE"},
        {{"DO CASE", "CASE", "ENDCASE"}, Kind::Syntax, 2, 5, "expected an expression, found the end of the line"},
        {{"IF .T.", "  FUNCTION f"}, Kind::Syntax, 2, 3, "FUNCTION where IF needs its ENDIF"},
        {{"ENDPROC"}, Kind::Syntax, 1, 1, "ENDPROC without PROCEDURE or FUNCTION"},
        {{"FUNCTION f", "IF .T.", "endfunc"}, Kind::Syntax, 3, 1, "ENDFUNC where IF needs its ENDIF"},
        {{"PROCEDURE p", "ENDPROC", "* a comment", "? 1"}, Kind::Syntax, 4, 1,
         "a statement after ENDPROC outside any procedure"},
        {{"IF .T.", "ENDIF x"}, Kind::Syntax, 2, 7, "expected the end of the statement, found a name"},
    };
    for (const ErrorCase &c : cases)
        expectError(c);
}

// Scripts that parse and then fail while running. Operands that cannot be combined are reported at
// the operator, a wrong argument of a function at that argument, and a wrong number of them at the
// function's name.
TEST(ScriptErrors, Running)
{
    const ErrorCase cases[] = {
        {{"? y"}, Kind::Runtime, 1, 3, "variable y is not defined"},
        {{"? 1 + 'a'"}, Kind::Runtime, 1, 5, "'+' cannot combine a number and text"},
        {{"? 'a' - 'b'"}, Kind::Runtime, 1, 7, "'-' cannot combine text and text"},
        {{"? 'a' < 1"}, Kind::Runtime, 1, 7, "'<' cannot combine text and a number"},
        {{"? .T. < .F."}, Kind::Runtime, 1, 7, "'<' cannot combine a logical and a logical"},
        {{"? -'a'"}, Kind::Runtime, 1, 3, "'-' needs a number, not text"},
        {{"? .NOT. 1"}, Kind::Runtime, 1, 3, "'.NOT.' needs a logical, not a number"},
        {{"? 1 .AND. .T."}, Kind::Runtime, 1, 3, "'.AND.' needs logicals, not a number"},
        {{"? .F. .OR. 'x'"}, Kind::Runtime, 1, 12, "'.OR.' needs logicals, not text"},
        {{"? 1 / 0"}, Kind::Runtime, 1, 5, "division by zero"},
        {{"IF 1", "ENDIF"}, Kind::Runtime, 1, 4, "IF needs a logical condition, not a number"},
        {{"DO WHILE 'x'", "ENDDO"}, Kind::Runtime, 1, 10,
         "DO WHILE needs a logical condition, not text"},
        {{"DIMENSION a(2)", "? a(3)"}, Kind::Runtime, 2, 5, "subscript 3 is outside a(1 to 2)"},
        {{"DIMENSION a(2)", "a(0) = 1"}, Kind::Runtime, 2, 3, "subscript 0 is outside a(1 to 2)"},
        {{"DIMENSION a(2)", "a(1.5) = 1"}, Kind::Runtime, 2, 3, "subscript 1.5 is outside a(1 to 2)"},
        {{"DIMENSION a(2)", "? a('x')"}, Kind::Runtime, 2, 5, "a subscript must be a number, not text"},
        {{"DIMENSION a(2)", "? a(1, 2)"}, Kind::Runtime, 2, 3, "arrays have one dimension: a(i)"},
        {{"x(1) = 2"}, Kind::Runtime, 1, 1, "x is not an array: DIMENSION it first"},
        {{"DIMENSION a(0)"}, Kind::Runtime, 1, 13, "an array has 1 to 65535 elements"},
        {{"QUIT 'a'"}, Kind::Runtime, 1, 6, "QUIT takes an exit status from 0 to 255"},
        {{"QUIT 256"}, Kind::Runtime, 1, 6, "QUIT takes an exit status from 0 to 255"},
        {{"? NOSUCH(1)"}, Kind::Runtime, 1, 3, "no function NOSUCH (no library is loaded)"},
        {{"? LEN()"}, Kind::Runtime, 1, 3, "LEN takes 1 argument(s), 0 given"},
        {{"? SUBSTR('a', 1, 2, 3)"}, Kind::Runtime, 1, 3, "SUBSTR takes 2 to 3 argument(s), 4 given"},
        {{"? SUBSTR('abc', 'x')"}, Kind::Runtime, 1, 17,
         "SUBSTR: argument 2 must be a number, not text"},
        {{"? SUBSTR('abc', 0)"}, Kind::Runtime, 1, 17,
         "SUBSTR: argument 2 must be a whole number from 1 to 65535, not 0"},
        {{"? CHR(256)"}, Kind::Runtime, 1, 7, "CHR: argument 1 must be a whole number from 0 to 255, not 256"},
        {{"? CHR(1.5)"}, Kind::Runtime, 1, 7, "CHR: argument 1 must be a whole number from 0 to 255, not 1.5"},
        {{"? LEN(5)"}, Kind::Runtime, 1, 7, "LEN: argument 1 must be text, not a number"},
        {{"? INKEY(-1)"}, Kind::Runtime, 1, 9, "INKEY: argument 1 must not be negative"},
        {{"x = 1", "? LEN(@x)"}, Kind::Runtime, 2, 7, "LEN takes no reference (@x)"},
        {{"DO x"}, Kind::Runtime, 1, 1, "no procedure x"},
        {{"FOR i = 'a' TO 3", "NEXT"}, Kind::Runtime, 1, 9, "FOR's start needs a number, not text"},
        {{"FOR i = 1 TO .T.", "NEXT"}, Kind::Runtime, 1, 14, "TO needs a number, not a logical"},
        {{"FOR i = 1 TO 3 STEP 0", "NEXT"}, Kind::Runtime, 1, 21, "STEP must not be 0"},
        {{"FOR i = 1 TO 3", "i = 'x'", "NEXT"}, Kind::Runtime, 1, 1, "FOR needs i to stay a number"},
        {{"DO CASE", "CASE 1", "ENDCASE"}, Kind::Runtime, 2, 6, "CASE needs a logical condition, not a number"},
        // A procedure's own variables are gone when it returns.
        {{"DO p", "? x", "PROCEDURE p", "x = 1"}, Kind::Runtime, 2, 3, "variable x is not defined"},
        {{"DO p WITH 1, 2", "PROCEDURE p", "PARAMETERS a"}, Kind::Runtime, 1, 1, "p takes 1 argument(s), 2 given"},
        {{"DO p WITH @nothing", "PROCEDURE p"}, Kind::Runtime, 1, 11, "variable nothing is not defined"},
        {{"? f(1)", "FUNCTION f", "PARAMETERS a", "RETURN a + 'x'"}, Kind::Runtime, 4, 10,
         "'+' cannot combine a number and text"},
        {{"? f()", "FUNCTION f", "RETURN f()"}, Kind::Runtime, 3, 8,
         "procedures call each other too deep (200 calls)"},
        {{"PLCTIMEDOUT = 1"}, Kind::Runtime, 1, 1, "PLCTIMEDOUT is the name of a constant and cannot be assigned"},
        {{"FOR key_up = 1 TO 2", "NEXT"}, Kind::Runtime, 1, 1, "key_up is the name of a constant and cannot be assigned"},
        {{"HELP PLNOTHING"}, Kind::Runtime, 1, 1, "the reference has no function, result code or key called PLNOTHING"},
        {{"? MOD(1, 0)"}, Kind::Runtime, 1, 10, "MOD: argument 2 must not be 0"},
        {{"? ROUND(1.5)"}, Kind::Runtime, 1, 3, "ROUND takes 2 argument(s), 1 given"},
        {{"? MAX(1, 'a')"}, Kind::Runtime, 1, 10, "MAX: argument 2 must be a number as argument 1 is, not text"},
        {{"? MIN(.T., .F.)"}, Kind::Runtime, 1, 7, "MIN: argument 1 must be a number, a date or text, not a logical"},
        {{"? CTOD('13/01/2024')"}, Kind::Runtime, 1, 8, "CTOD: argument 1 is no day of the calendar: '13/01/2024'"},
        {{"? CTOD('02/30/24')"}, Kind::Runtime, 1, 8, "CTOD: argument 1 is no day of the calendar: '02/30/24'"},
        {{"? CTOD('1.2.2024')"}, Kind::Runtime, 1, 8,
         "CTOD: argument 1 must be a date as MM/DD/YY or MM/DD/YYYY, not '1.2.2024'"},
        {{"? CTOD('01/02/123')"}, Kind::Runtime, 1, 8,
         "CTOD: argument 1 must be a date as MM/DD/YY or MM/DD/YYYY, not '01/02/123'"},
        {{"? DOW('x')"}, Kind::Runtime, 1, 7, "DOW: argument 1 must be a date, not text"},
        {{"? DTOC(1)"}, Kind::Runtime, 1, 8, "DTOC: argument 1 must be a date, not a number"},
        {{"? PADR('a', -1)"}, Kind::Runtime, 1, 13, "PADR: argument 2 must be a whole number from 0 to 65535, not -1"},
        {{"? PADL('a', 3, '')"}, Kind::Runtime, 1, 16, "PADL: argument 3 must hold the fill character"},
        {{"? REPLICATE('ab', 40000)"}, Kind::Runtime, 1, 19, "REPLICATE: argument 2 makes a text longer than 65535 characters"},
        {{"? GETENV(1)"}, Kind::Runtime, 1, 10, "GETENV: argument 1 must be text, not a number"},
        // The error is where it happens, also inside blocks and loops.
        {{"i = 0", "DO WHILE i < 5", "  i = i + 1", "  IF i = 3", "    ? i + 'x'", "  ENDIF",
          "ENDDO"},
         Kind::Runtime, 5, 9, "'+' cannot combine a number and text"},
    };
    for (const ErrorCase &c : cases)
        expectError(c);
}

// Lines typed one by one: a procedure is read up to its ENDPROC or ENDFUNC.
TEST(ScriptErrors, ATypedProcedureWaitsForItsEnd)
{
    // The function has its RETURN but no ENDFUNC. Whether that is an error depends on the second
    // argument of parseProgram.
    const Source open{"-e", {"FUNCTION f", "RETURN 1"}};
    try {
        // With true, a procedure must be closed by its own word, because the next typed line could
        // still belong to it.
        parseProgram(open, true);
        FAIL() << "parsed";
    } catch (const ScriptError &e) {
        // Incomplete tells whoever reads typed lines that the function is still being written; a
        // wrong line would be Syntax.
        EXPECT_EQ(e.kind(), Kind::Incomplete);
        EXPECT_EQ(e.position(), (Position{1, 1}));
        EXPECT_STREQ(e.what(), "FUNCTION without ENDFUNC");
    }
    EXPECT_EQ(parseProgram(open).procedures.size(), 1u); // a file's procedure ends with the file
    const Source closed{"-e", {"FUNCTION f", "RETURN 1", "ENDFUNC"}};
    EXPECT_EQ(parseProgram(closed, true).procedures.size(), 1u);
}

// A Runtime error stops the script at its statement and does not take back what was printed
// before. The name missing is not assigned, so the second line throws and the third does not run.
TEST(ScriptErrors, StatementsBeforeAnErrorHaveRun)
{
    testing::ScriptRun run;
    EXPECT_THROW(run.run({"? 'first'", "? missing", "? 'never'"}), ScriptError);
    // The line begun by ? is ended with a line break although the run failed.
    EXPECT_EQ(run.output(), "first\n");
}

// Follows one error from the text of a script to the printed report: fromText cuts the text into
// lines, running the parsed program throws the error with its position, and describe joins that
// position with the source line.
TEST(ScriptErrors, MessagesNameTheScriptLineAndColumnAndShowTheLine)
{
    // The two lines end differently, and the text closes with a line break. That must give two
    // lines, without an empty third one.
    const Source source = Source::fromText("demo.prg", "x = 1\r\n? 'é' + x\n");
    ASSERT_EQ(source.lines.size(), 2u);
    try {
        testing::ScriptRun run;
        // Parses this source directly, so that the position in the error belongs to the same
        // Source that describe gets.
        run.interpreter().run(parseProgram(source));
        FAIL() << "ran";
    } catch (const ScriptError &e) {
        // The column counts bytes; the message counts characters.
        EXPECT_EQ(e.position(), (Position{2, 8}));
        // The + is byte 8 but character 7, because é takes two bytes, so the report says 2:7. The
        // caret follows the indent of four blanks and six more, right under the +.
        EXPECT_EQ(describe(e, source), "demo.prg:2:7: '+' cannot combine text and a number\n"
                                       "    ? 'é' + x\n"
                                       "          ^\n");
    }
    const ScriptError tabbed(ScriptError::Kind::Syntax, {1, 3}, "here");
    // The caret's line repeats the two tabs instead of writing blanks, so the caret stays under
    // the x however wide a tab is shown. In the column number a tab counts as one character.
    EXPECT_EQ(describe(tabbed, {"-e", {"\t\tx"}}), "-e:1:3: here\n    \t\tx\n    \t\t^\n");
}

} // namespace
} // namespace pelion::script
