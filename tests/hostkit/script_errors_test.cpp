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

// A script and the one error it must end in. Lines and columns count from 1, and the column counts
// bytes, not characters. The message is compared whole, so any change of wording in the language
// has to be repeated in these tables.
struct ErrorCase {
    std::vector<std::string> lines;
    Kind kind;
    int line;
    int column;
    const char *message;
};

// Runs or parses the lines through errorOf and compares kind, position and text. The lines must
// not be empty, since the last one labels the failure.
void expectError(const ErrorCase &c)
{
    SCOPED_TRACE(c.lines.back());
    const std::optional<ScriptError> e = testing::errorOf(c.lines);
    // Must come before e is dereferenced. ASSERT returns from this helper only, so the caller's
    // loop still goes on to its next case.
    ASSERT_TRUE(e.has_value()) << "no error";
    EXPECT_EQ(e->kind(), c.kind);
    EXPECT_EQ(e->position(), (Position{c.line, c.column}));
    // Made a std::string so that the characters are compared; EXPECT_EQ on two const char pointers
    // would compare addresses.
    EXPECT_EQ(std::string(e->what()), c.message);
}

TEST(ScriptErrors, Tokens)
{
    // An unclosed string is reported at its opening quote, not at the end of the line. In "12ab"
    // the position is the first letter, column 5. In the last case é takes two bytes, which moves
    // ¤ from the ninth character to column 10, while the message still quotes it as one whole
    // character.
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

TEST(ScriptErrors, Statements)
{
    const ErrorCase cases[] = {
        {{"? 1 +"}, Kind::Syntax, 1, 6, "expected an expression, found the end of the line"},
        {{"? 1 2"}, Kind::Syntax, 1, 5, "expected the end of the statement, found a number"},
        {{"? (1"}, Kind::Syntax, 1, 5, "expected ')', found the end of the line"},
        {{"x"}, Kind::Syntax, 1, 2, "expected '=' or '(' after x"},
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
        {{"DO x"}, Kind::Syntax, 1, 4, "expected WHILE after DO"},
        {{"?? "}, Kind::Syntax, 1, 4, "expected an expression, found the end of the line"},
    };
    for (const ErrorCase &c : cases)
        expectError(c);
}

TEST(ScriptErrors, Blocks)
{
    // Incomplete is kept for text that ends with a block still open, which further lines could
    // close; it points to the line that opened the block. A closing word that does not fit is a
    // Syntax error at that word, since nothing added later could mend it. An IF does not count as
    // a loop, so LOOP inside one is still outside DO WHILE. Indentation counts in the column.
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
        {{"EXIT"}, Kind::Syntax, 1, 1, "EXIT outside DO WHILE"},
        {{"IF .T.", "  LOOP", "ENDIF"}, Kind::Syntax, 2, 3, "LOOP outside DO WHILE"},
        {{"IF .T.", "ENDIF x"}, Kind::Syntax, 2, 7, "expected the end of the statement, found a name"},
    };
    for (const ErrorCase &c : cases)
        expectError(c);
}

TEST(ScriptErrors, Running)
{
    // The position tells which part is at fault. A binary operator with unsuitable operands is
    // reported at the operator, but .AND. and .OR. at the offending operand: in "? .F. .OR. 'x'"
    // the left side does not settle the result, so 'x' at column 12 is examined. A bad subscript
    // or argument value is reported at that value, a wrong number of them at the name. Unknown
    // functions and variables are found only when the line runs.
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
        // The error is where it happens, also inside blocks and loops.
        {{"i = 0", "DO WHILE i < 5", "  i = i + 1", "  IF i = 3", "    ? i + 'x'", "  ENDIF",
          "ENDDO"},
         Kind::Runtime, 5, 9, "'+' cannot combine a number and text"},
    };
    for (const ErrorCase &c : cases)
        expectError(c);
}

TEST(ScriptErrors, StatementsBeforeAnErrorHaveRun)
{
    // EXPECT_THROW swallows the exception, so the output can still be read afterwards: the line
    // before the error is there, ended by its newline, and the line after it is not.
    testing::ScriptRun run;
    EXPECT_THROW(run.run({"? 'first'", "? missing", "? 'never'"}), ScriptError);
    EXPECT_EQ(run.output(), "first\n");
}

TEST(ScriptErrors, MessagesNameTheScriptLineAndColumnAndShowTheLine)
{
    // One line ends in CR LF and one in LF. Neither ending may stay in the text, and the final
    // newline must not make a third line.
    const Source source = Source::fromText("demo.prg", "x = 1\r\n? 'é' + x\n");
    ASSERT_EQ(source.lines.size(), 2u);
    try {
        testing::ScriptRun run;
        run.interpreter().run(parseProgram(source));
        // Reached only if the run throws nothing; without it the test would pass when the error is
        // missing.
        FAIL() << "ran";
    } catch (const ScriptError &e) {
        // The column counts bytes; the message counts characters.
        EXPECT_EQ(e.position(), (Position{2, 8}));
        // é is two bytes, so the plus sign is byte 8 but character 7. The caret follows the
        // character count: four spaces of indentation and six more.
        EXPECT_EQ(describe(e, source), "demo.prg:2:7: '+' cannot combine text and a number\n"
                                       "    ? 'é' + x\n"
                                       "          ^\n");
    }
    // The error is built by hand, since only its position matters. Tabs before the column are
    // repeated in the caret line, which keeps the caret under x at any tab width; in the column
    // each tab counts as one.
    const ScriptError tabbed(ScriptError::Kind::Syntax, {1, 3}, "here");
    EXPECT_EQ(describe(tabbed, {"-e", {"\t\tx"}}), "-e:1:3: here\n    \t\tx\n    \t\t^\n");
}

} // namespace
} // namespace pelion::script
