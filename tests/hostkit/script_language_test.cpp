// The script language: statements and expressions, and what they print.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pelion/platform/clock.h"
#include "script/values.h"
#include "script_run.h"

namespace pelion::script {
namespace {

using testing::ScriptRun;

// One script and everything it must print, down to blanks and line breaks.
struct Case {
    std::vector<std::string> lines;
    const char *printed;
};

// Gives the script a ScriptRun of its own, so that variables of one row cannot reach the next. The
// exit status that run() returns is left to QuitGivesTheExitStatus.
void expectPrinted(const Case &c)
{
    std::string shown;
    for (const std::string &line : c.lines)
        shown += line + " | ";
    SCOPED_TRACE(shown);
    ScriptRun run;
    try {
        run.run(c.lines);
    } catch (const ScriptError &e) {
        // A script error fails this row and names its place. Output printed before it is not
        // compared, and the caller's loop goes on.
        ADD_FAILURE() << "line " << e.position().line << ":" << e.position().column << ": "
                      << e.what();
        return;
    }
    EXPECT_EQ(run.output(), c.printed);
}

// Items after ? are printed with one blank between them, and numbers are shortened: 1 / 3 shows as
// 0.333333, and the rounding error of 0.1 + 0.2 does not show.
TEST(ScriptLanguage, Expressions)
{
    // <> and # are the opposite of =, so 'abc' # 'ab' is .F. because 'abc' begins with 'ab'. Read
    // from left to right, .T. .OR. .F. .AND. .F. would give .F.; the expected .T. shows that .AND.
    // goes first. The name nowhere is not defined, so its row would stop with an error if the
    // right side were evaluated.
    const Case cases[] = {
        {{"? 1 + 2 * 3, (1 + 2) * 3, 7 / 2, -2 - -3, +4"}, "7 9 3.5 1 4\n"},
        {{"? 10 / 4, 1 / 3, 0.1 + 0.2, .5, -0.25 * 2"}, "2.5 0.333333 0.3 0.5 -0.5\n"},
        {{"? 2 - 3 - 4, 24 / 4 / 2"}, "-5 3\n"}, // left to right
        {{"? 'ab' + \"cd\" + [ef]"}, "abcdef\n"},
        {{"? [say \"hi\"], \"it's\", '[x]'"}, "say \"hi\" it's [x]\n"},
        {{"? 1 < 2, 2 <= 2, 3 > 4, 4 >= 5, 'a' < 'b', 'b' < 'ab'"}, ".T. .T. .F. .F. .T. .F.\n"},
        // "=" of text holds when the left side begins with the right side.
        {{"? 'abc' = 'ab', 'ab' = 'abc', 'abc' = '', 'abc' == 'ab', 'ab' == 'ab'"},
         ".T. .F. .T. .F. .T.\n"},
        {{"? 'ab' <> 'abc', 'abc' # 'ab', 1 <> 2, 1 # 1, .T. = .T., .T. <> .F."},
         ".T. .F. .T. .F. .T. .T.\n"},
        {{"? .T. .AND. .F., .T. .OR. .F., .NOT. .T., .not. 1 > 2"}, ".F. .T. .F. .T.\n"},
        // .NOT. binds tighter than .AND., which binds tighter than .OR.
        {{"? .F. .AND. .F. .OR. .T., .NOT. .F. .AND. .F., .T. .OR. .F. .AND. .F."},
         ".T. .F. .T.\n"},
        {{"? 1 + 1 = 2 .AND. 'a' + 'b' == 'ab'"}, ".T.\n"},
        // The right side of .AND. and .OR. only when it decides.
        {{"? .F. .AND. nowhere, .T. .OR. nowhere"}, ".F. .T.\n"},
        {{"? upper('a') + Lower('B') + chr(65)"}, "AbA\n"}, // function names in any case
    };
    for (const Case &c : cases)
        expectPrinted(c);
}

TEST(ScriptLanguage, VariablesAndArrays)
{
    // Elements not yet assigned are .F., and one array can hold numbers and text side by side.
    // After a = 7 both elements are 7, hence 14. The size may be computed: with i = 2, a(i + 1)
    // declares three elements.
    const Case cases[] = {
        {{"n = 5", "n = n + 1", "? n"}, "6\n"},
        {{"Count = 1", "count = COUNT + 1", "? cOuNt"}, "2\n"}, // one variable in any case
        {{"s = 'a'", "s = s + 'b'", "? s, LEN(s)"}, "ab 2\n"},
        {{"ok = 1 < 2", "? ok, .NOT. ok"}, ".T. .F.\n"},
        {{"DIMENSION keys(3)", "keys(1) = 27", "keys(2) = 'x'", "? keys(1), keys(2), keys(3)"},
         "27 x .F.\n"},
        {{"DIMENSION a(2)", "a(2) = 9", "? a"}, ".F.\n"}, // the name alone: the first element
        {{"DIMENSION a(2)", "a = 7", "? a(1) + a(2)"}, "14\n"}, // every element gets it
        {{"DIMENSION a(2), b(1)", "a(2) = 5", "DIMENSION a(3)", "? a(2), a(3), b(1)"},
         "5 .F. .F.\n"}, // a larger array keeps its elements
        {{"i = 2", "DIMENSION a(i + 1)", "a(i + 1) = 'last'", "? a(3)"}, "last\n"},
        {{"exit = 1", "loop = exit + 1", "? loop"}, "2\n"}, // command words as variables
    };
    for (const Case &c : cases)
        expectPrinted(c);
}

TEST(ScriptLanguage, PrintingAndComments)
{
    const Case cases[] = {
        {{"? 'a'", "?? 'b'", "? 'c'"}, "ab\nc\n"},
        {{"?? 'a'", "?? 'b'", "?? 1, 2"}, "ab1 2\n"},
        {{"?", "? 'x'", "?"}, "\nx\n\n"},
        {{"? 'x'", "? ''", "? 'y'"}, "x\n\ny\n"},
        {{"* a comment", "  * an indented one", "? 1 && the rest", "? 'a && b' && c"},
         "1\na && b\n"},
        {{"= LEN('abc')", "= 1 + 2"}, ""}, // evaluated, nothing printed
        {{"? 1", "QUIT", "? 2"}, "1\n"},
        {{"", "x = 1", "   "}, ""},
    };
    for (const Case &c : cases)
        expectPrinted(c);
}

TEST(ScriptLanguage, IfAndDoWhile)
{
    // In the row with both EXIT and LOOP, 3 is skipped and 6 ends the loop, so s is 1 + 2 + 4 + 5
    // = 12. In the nested row the inner EXIT leaves j at 2 in both rounds, and 12 and 22 are
    // printed without a break.
    const Case cases[] = {
        {{"IF 1 < 2", "? 'yes'", "ELSE", "? 'no'", "ENDIF"}, "yes\n"},
        {{"if 1 > 2", "? 'yes'", "else", "? 'no'", "endif"}, "no\n"},
        {{"IF .F.", "? 'never'", "ENDIF", "? 'after'"}, "after\n"},
        {{"n = 3", "IF n > 1", "IF n > 2", "? 'big'", "ELSE", "? 'middle'", "ENDIF", "ELSE",
          "? 'small'", "ENDIF"},
         "big\n"},
        {{"i = 0", "DO WHILE i < 3", "i = i + 1", "?? i", "ENDDO"}, "123\n"},
        {{"DO WHILE .F.", "? 'never'", "ENDDO", "? 'done'"}, "done\n"},
        // EXIT leaves the loop, LOOP goes on with its next round.
        {{"i = 0", "s = 0", "DO WHILE .T.", "i = i + 1", "IF i > 5", "EXIT", "ENDIF",
          "IF i = 3", "LOOP", "ENDIF", "s = s + i", "ENDDO", "? s, i"},
         "12 6\n"},
        // EXIT and LOOP act on the innermost loop.
        {{"i = 0", "DO WHILE i < 2", "i = i + 1", "j = 0", "DO WHILE .T.", "j = j + 1",
          "IF j = 2", "EXIT", "ENDIF", "ENDDO", "?? i * 10 + j", "ENDDO"},
         "1222\n"},
        // QUIT leaves every loop.
        {{"DO WHILE .T.", "DO WHILE .T.", "? 'in'", "QUIT", "ENDDO", "ENDDO", "? 'out'"}, "in\n"},
    };
    for (const Case &c : cases)
        expectPrinted(c);
}

TEST(ScriptLanguage, ForAndDoCase)
{
    // STEP 0.25 reaches the end value itself: 0 + 0.25 + 0.5 + 0.75 + 1 is 2.5. Where the body
    // adds 4, i goes from 1 to 5, NEXT makes it 6, the body 10, and 11 is past the end. DO CASE is
    // no loop, so LOOP and EXIT inside it act on the FOR around it: 2 is skipped, 4 ends the loop,
    // and the digits 1 and 3 are printed.
    const Case cases[] = {
        {{"FOR i = 1 TO 3", "?? i", "NEXT"}, "123\n"},
        {{"FOR i = 10 TO 1 STEP -3", "?? STR(i, 3)", "NEXT i"}, " 10  7  4  1\n"},
        {{"s = 0", "for x = 0 to 1 step 0.25", "s = s + x", "endfor", "? s, x"}, "2.5 1.25\n"},
        // The counter is set once more past the end; a loop that never runs sets it to the start.
        {{"FOR i = 1 TO 3", "NEXT", "? i"}, "4\n"},
        {{"FOR i = 5 TO 1", "? 'never'", "NEXT", "? i"}, "5\n"},
        // The bounds and the step are taken once; the body may move the counter.
        {{"n = 3", "FOR i = 1 TO n", "n = 10", "NEXT", "? i, n"}, "4 10\n"},
        {{"FOR i = 1 TO 10", "i = i + 4", "?? i, ''", "NEXT"}, "5 10 \n"},
        {{"s = 0", "FOR i = 1 TO 10", "IF i = 3", "LOOP", "ENDIF", "IF i > 5", "EXIT", "ENDIF",
          "s = s + i", "NEXT", "? s, i"},
         "12 6\n"},
        {{"FOR i = 1 TO 2", "FOR j = 1 TO 2", "?? i * 10 + j, ''", "NEXT j", "NEXT i"}, "11 12 21 22 \n"},
        // The first CASE that holds, else OTHERWISE; comments may stand before the first CASE.
        {{"n = 2", "DO CASE", "* by count", "CASE n = 1", "? 'one'", "CASE n = 2", "? 'two'",
          "CASE n > 1", "? 'more'", "OTHERWISE", "? 'other'", "ENDCASE"},
         "two\n"},
        {{"n = 0", "DO CASE", "CASE n = 1", "? 'one'", "OTHERWISE", "? 'other'", "ENDCASE"}, "other\n"},
        {{"do case", "case .F.", "? 'no'", "endcase", "? 'after'"}, "after\n"},
        {{"FOR i = 1 TO 5", "DO CASE", "CASE i = 2", "LOOP", "CASE i = 4", "EXIT", "ENDCASE", "?? i",
          "NEXT"},
         "13\n"},
    };
    for (const Case &c : cases)
        expectPrinted(c);
}

// The procedures stand below the statements that call them, which works because a program is
// parsed whole before it runs.
TEST(ScriptLanguage, ProceduresAndFunctions)
{
    // In DO p WITH @a, a the same variable is passed twice: x changes a to 6, while y is a copy
    // and its 0 is lost. outer prints 5 because inner cannot see the LOCAL n and sets another one.
    // first(5) tries the squares 1, 4 and 9, and RETURN then leaves both loops with 3.
    const Case cases[] = {
        {{"? twice(4) + 1", "FUNCTION twice", "PARAMETERS n", "RETURN n * 2"}, "9\n"},
        {{"DO greet WITH 'you'", "DO Greet WITH 'me'", "PROCEDURE greet", "PARAMETERS who",
          "? 'hello ' + who"},
         "hello you\nhello me\n"},
        {{"? fact(6)", "FUNCTION fact", "PARAMETERS n", "IF n <= 1", "RETURN 1", "ENDIF",
          "RETURN n * fact(n - 1)"},
         "720\n"},
        // Arguments left out are .F.; PCOUNT() counts those given.
        {{"DO p WITH 1", "DO p", "PROCEDURE p", "PARAMETERS a, b", "? a, b, PCOUNT()"},
         "1 .F. 1\n.F. .F. 0\n"},
        // A procedure sees its callers' variables and may change them ...
        {{"n = 1", "DO p", "? n", "PROCEDURE p", "n = n + 1"}, "2\n"},
        // ... but its parameters and LOCAL variables hide theirs, and its
        // LOCAL ones are not seen by the procedures it calls.
        {{"a = 1", "DO p WITH 2", "? a", "PROCEDURE p", "PARAMETERS a", "a = a * 10", "? a"}, "20\n1\n"},
        {{"DO outer", "PROCEDURE outer", "LOCAL n", "? n", "n = 5", "DO inner", "? n",
          "PROCEDURE inner", "n = 7"},
         ".F.\n5\n"},
        // @name passes a variable, an array too, whose changes come back.
        {{"a = 1", "DO p WITH @a, a", "? a", "PROCEDURE p", "PARAMETERS x, y", "x = x + 5", "y = 0"},
         "6\n"},
        {{"DIMENSION k(2)", "k(1) = 1", "= fill(@k)", "? k(1), k(2)", "FUNCTION fill", "PARAMETERS arr",
          "arr(2) = 'set'"},
         "1 set\n"},
        // RETURN ends a procedure inside loops, and the program outside procedures.
        {{"? first(5)", "FUNCTION first", "PARAMETERS limit", "FOR i = 1 TO 100", "DO WHILE .T.",
          "IF i * i > limit", "RETURN i", "ENDIF", "EXIT", "ENDDO", "NEXT"},
         "3\n"},
        {{"? 1", "RETURN", "? 2"}, "1\n"},
        {{"? 'x' + nothing() + 'y'", "FUNCTION nothing", "RETURN ''"}, "xy\n"},
        {{"? f(2)", "DO p", "FUNCTION f", "PARAMETERS n", "RETURN n + 1", "ENDFUNC", "* between", "PROCEDURE p",
          "? 'p'", "ENDPROC"},
         "3\np\n"},
    };
    for (const Case &c : cases)
        expectPrinted(c);
}

TEST(ScriptLanguage, ResultCodesAndKeysByName)
{
    expectPrinted({{"? PLCTIMEDOUT, PLCSUCCESSFUL, plcinvalidparameter, KEY_ESC, key_f2, KEY_UP"},
                   "-492 0 -500 27 -1 5\n"});
    // The name stands for a plain number, so a result stored as -489 matches it.
    expectPrinted({{"r = -489", "IF r = PLCNOCARRIER", "? 'lost'", "ENDIF"}, "lost\n"});
}

TEST(ScriptLanguage, HelpPrintsTheReference)
{
    ScriptRun run;
    run.run({"HELP PLGETCD", "help plctimedout"});
    // Looks for a part of the text, so the rest of the reference can be reworded without touching
    // this test.
    EXPECT_NE(run.output().find("PLGETCD(port)\n  Tells whether the carrier"), std::string::npos) << run.output();
    EXPECT_NE(run.output().find("PLCTIMEDOUT = -492: "), std::string::npos) << run.output();
    ScriptRun index;
    index.run({"HELP"});
    EXPECT_NE(index.output().find("PLOPENCOM"), std::string::npos);
    // HELP fits the environment's width.
    ScriptRun narrow;
    // Has to come before run(), since the text is laid out while HELP runs.
    narrow.setWidth(40);
    narrow.run({"HELP PLRXSTRING"});
    std::istringstream lines(narrow.output());
    std::string signatureLine; // one word, however long
    std::getline(lines, signatureLine);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 40u) << line;
}

TEST(ScriptLanguage, ParametersReadTheScriptsArguments)
{
    ScriptRun run;
    // Set before the run, because PARAMETERS outside a procedure takes its values from here. They
    // arrive as text: b needs VAL before 1 can be added. The third name has no argument and is .F.
    run.interpreter().setArguments({"one", "2"});
    run.run({"PARAMETERS a, b, c", "? a, VAL(b) + 1, c, PCOUNT()"});
    EXPECT_EQ(run.output(), "one 3 .F. 2\n");
    setenv("PELION_TEST_VALUE", "from outside", 1);
    ScriptRun environment;
    environment.run({"? GETENV('PELION_TEST_VALUE') + '|' + GETENV('PELION_TEST_UNSET_VALUE') + '|'"});
    // Takes the variable out of the process again, so that later tests do not find it.
    unsetenv("PELION_TEST_VALUE");
    EXPECT_EQ(environment.output(), "from outside||\n");
}

TEST(ScriptLanguage, QuitGivesTheExitStatus)
{
    struct StatusCase {
        std::vector<std::string> lines;
        // Empty when the script ended without QUIT, which differs from the 0 of a plain QUIT.
        std::optional<int> status;
    };
    // The status may be computed, 2 * 2 in the fourth row. QUIT inside a function ends the whole
    // program, not just the call, so 'never' is not printed.
    const StatusCase cases[] = {
        {{"x = 1"}, std::nullopt},
        {{"QUIT"}, 0},
        {{"QUIT 3"}, 3},
        {{"n = 2", "DO WHILE .T.", "QUIT n * 2", "ENDDO"}, 4},
        {{"? f()", "? 'never'", "FUNCTION f", "FOR i = 1 TO 3", "QUIT 7", "NEXT"}, 7},
    };
    for (const StatusCase &c : cases) {
        ScriptRun run;
        EXPECT_EQ(run.run(c.lines), c.status) << c.lines.back();
    }
}

TEST(ScriptLanguage, TextFunctions)
{
    // STR without a width uses 10. STR(123.456, 5, 2) would need six characters for 123.46, so it
    // gives up one place and shows 123.5; 123456 has no place to give up. VAL skips leading
    // blanks, reads as far as the text is a number, and gives 0 if it does not begin with one. The
    // euro sign is not in code page 437 and becomes 63, the question mark.
    const Case cases[] = {
        {{"? CHR(65) + CHR(66), ASC('A'), ASC('abc'), ASC(''), ASC(CHR(200))"}, "AB 65 97 0 200\n"},
        {{"? LEN(''), LEN('four'), LEN(CHR(0) + 'a')"}, "0 4 2\n"},
        {{"? '[' + STR(12) + ']', '[' + STR(-7, 4) + ']'"}, "[        12] [  -7]\n"},
        {{"? STR(3.14159, 6, 2), STR(2.5), STR(-2.5, 3), STR(0.004, 5, 2)"},
         "  3.14          3  -3  0.00\n"}, // halves away from zero, no "-0"
        {{"? STR(123.456, 5, 2), STR(123456, 3)"}, "123.5 ***\n"}, // fewer places, then stars
        {{"? VAL('12'), VAL(' 12.5kg'), VAL('-3'), VAL('x1'), VAL(''), VAL('1.2.3')"},
         "12 12.5 -3 0 0 1.2\n"},
        {{"? '[' + LTRIM('  a b ') + ']', '[' + RTRIM('  a b ') + ']', '[' + ALLTRIM('  a b ') + ']'"},
         "[a b ] [  a b] [a b]\n"},
        {{"? '[' + ALLTRIM('   ') + ']'"}, "[]\n"},
        {{"? SUBSTR('hello', 2, 3), SUBSTR('hello', 4), SUBSTR('hello', 5, 9), SUBSTR('hi', 3) + '|'"},
         "ell lo o |\n"},
        {{"? UPPER('aBc1-z'), LOWER('AbC1-Z')"}, "ABC1-Z abc1-z\n"},
        {{"? LEN(UPPER(CHR(130))), ASC(UPPER(CHR(130)))"}, "1 130\n"}, // only ASCII letters change
        // Text in the script is UTF-8; the language holds it in code page 437.
        {{"? LEN('é'), ASC('é'), ASC('╔'), ASC('€')"}, "1 130 201 63\n"},
        {{"? 'CHR' + STR(ASC(chr(9)), 2)"}, "CHR 9\n"},
    };
    for (const Case &c : cases)
        expectPrinted(c);
}

TEST(ScriptLanguage, MoreTextFunctions)
{
    // PADR and PADL both keep the first characters of a text that is too long. AT counts from 1; 0
    // means not found, also for an empty search text. Matches of STRTRAN do not overlap: in 'aaa'
    // the first two letters become b and the last one stays.
    const Case cases[] = {
        {{"? REPLICATE('ab', 3), '[' + REPLICATE('x', 0) + ']', '[' + SPACE(3) + ']'"}, "ababab [] [   ]\n"},
        {{"? PADR('ab', 4) + '|', PADL('ab', 4, '*'), PADR('abcdef', 3), PADL('abcdef', 3), PADR('ab', 4, '-')"},
         "ab  | **ab abc def ab--\n"},
        {{"? AT('lo', 'hello'), AT('x', 'hello'), AT('', 'a'), AT('l', 'hello')"}, "4 0 0 3\n"},
        {{"? STRTRAN('a-b-c', '-', '+'), STRTRAN('a-b-c', '-'), STRTRAN('aaa', 'aa', 'b'), STRTRAN('ab', '', 'x')"},
         "a+b+c abc ba ab\n"},
        {{"? LEFT('hello', 2), RIGHT('hello', 3), LEFT('hi', 5), RIGHT('hi', 5), '[' + LEFT('hi', 0) + ']'"},
         "he llo hi hi []\n"},
    };
    for (const Case &c : cases)
        expectPrinted(c);
}

TEST(ScriptLanguage, NumberFunctions)
{
    // INT cuts toward zero, ROUND takes halves away from it. ROUND(1250, -2) works on hundreds:
    // 12.5 becomes 13, so 1300. MOD has the sign of the divisor: -7 is 3 * -3 + 2, giving 2, and 7
    // is -3 * -3 - 2, giving -2.
    const Case cases[] = {
        {{"? INT(3.7), INT(-3.7), INT(5)"}, "3 -3 5\n"},
        {{"? ROUND(2.5, 0), ROUND(-2.5, 0), ROUND(3.14159, 2), ROUND(1250, -2), ROUND(-0.4, 0)"},
         "3 -3 3.14 1300 0\n"},
        {{"? MOD(7, 3), MOD(-7, 3), MOD(7, -3), MOD(7.5, 2), MOD(6, 3)"}, "1 2 -2 1.5 0\n"},
        {{"? ABS(-2), ABS(2.5), MAX(1, 2), MIN(1, 2), MAX('a', 'b'), MIN(-1, -2)"}, "2 2.5 2 1 b -2\n"},
    };
    for (const Case &c : cases)
        expectPrinted(c);
}

TEST(ScriptLanguage, DateFunctions)
{
    // Subtracting dates gives days, so the distance from 28 February to 1 March is 2 in a leap
    // year and 1 otherwise. 01/01/50 comes before 12/31/49 because they are 1950 and 2049. DOW
    // runs from 1 for Sunday to 7 for Saturday.
    const Case cases[] = {
        {{"? DTOC(CTOD('02/29/2024')), CTOD('1/2/1999'), CTOD(' 12/31/2049 ')"}, "02/29/24 01/02/99 12/31/49\n"},
        // Two-digit years are 1950 to 2049: 2000 and 2024 are leap years, 1950 is not.
        {{"? CTOD('03/01/00') - CTOD('02/28/00'), CTOD('03/01/24') - CTOD('02/28/24'), CTOD('03/01/50') - CTOD('02/28/50')"},
         "2 2 1\n"},
        {{"? CTOD('01/01/50') < CTOD('12/31/49'), CTOD(DTOC(CTOD('07/04/2031'))) = CTOD('07/04/31')"}, ".T. .T.\n"},
        // 2 January 2027 is a Saturday.
        {{"d = CTOD('01/02/2027')", "? DOW(d), DOW(d + 1), DOW(d + 2), DOW(CTOD('01/01/0001'))"}, "7 1 2 2\n"},
        {{"? MAX(CTOD('01/02/27'), CTOD('01/01/27')), MIN(CTOD('01/02/27'), CTOD('01/01/27'))"}, "01/02/27 01/01/27\n"},
    };
    for (const Case &c : cases)
        expectPrinted(c);
}

TEST(ScriptLanguage, InkeyAsksTheEnvironmentForKeys)
{
    ScriptRun run;
    // Handed out in this order, one to a call; with the three used up, the fourth INKEY gives 0.
    run.pressKeys({5, -1, 27});
    run.run({"? INKEY(), INKEY(0), INKEY(2.5), INKEY()"});
    EXPECT_EQ(run.output(), "5 -1 27 0\n");
    // INKEY() reaches the environment as -1 and INKEY(0) as 0, so the two can be told apart. A
    // script cannot ask for -1 itself: INKEY(-1) is a Runtime error.
    EXPECT_EQ(run.waits(), (std::vector<double>{-1, 0, 2.5, -1}));
}

TEST(ScriptLanguage, ClockFunctionsReadThePlatformsClock)
{
    // Holds the clock at 13:05:09 and 50 hundredths. 13 * 3600 + 5 * 60 + 9 is 47109, and the
    // hundredths add 0.5.
    pelion::platform::SetTestClock(true, 0, {13, 5, 9, 50});
    ScriptRun run;
    run.run({"? TIME(), SECONDS(), SECONDS() - (13 * 3600 + 5 * 60 + 9)"});
    // Switched off before the checks, so that what follows does not run on the fixed time.
    pelion::platform::SetTestClock(false);
    EXPECT_EQ(run.output(), "13:05:09 47109.5 0.5\n");

    // Today's date as MM/DD/YY, and arithmetic on dates.
    const CalendarDate today = GetDate();
    char expected[64];
    std::snprintf(expected, sizeof expected, "%02d/%02d/%02d 1 .T.\n", today.month, today.day,
                  today.year % 100);
    ScriptRun dates;
    dates.run({"d = DATE()", "? d, (d + 1) - d, d - 1 < d"});
    EXPECT_EQ(dates.output(), expected);
}

TEST(ScriptLanguage, DatesCountDays)
{
    EXPECT_EQ(ScriptValue::date(2024, 2, 28).display(), "02/28/24");
    EXPECT_EQ(ScriptValue::date(ScriptValue::date(2024, 2, 28).asDay() + 1).display(), "02/29/24");
    EXPECT_EQ(ScriptValue::date(ScriptValue::date(2023, 12, 31).asDay() + 1).display(), "01/01/24");
    // 2000 is a leap year and 1900 is not, by the Gregorian rule for centuries, so their
    // Februaries have 29 and 28 days.
    EXPECT_EQ(ScriptValue::date(2000, 3, 1).asDay() - ScriptValue::date(2000, 2, 1).asDay(), 29);
    EXPECT_EQ(ScriptValue::date(1900, 3, 1).asDay() - ScriptValue::date(1900, 2, 1).asDay(), 28);
}

TEST(ScriptLanguage, FileTellsWhetherAFileExists)
{
    // An array, not a pointer to a literal, because mkdtemp writes the final name over the six X.
    char dir[] = "/tmp/pelion-file-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/data.txt";
    // The stream is a temporary and closes at the end of the statement, so the file is written
    // before the script looks for it.
    std::ofstream(path) << "x";
    std::string backslashed = path;
    for (char &c : backslashed)
        if (c == '/')
            c = '\\';
    ScriptRun run;
    run.run({"? FILE('" + path + "'), FILE('" + backslashed + "'), FILE('" + path + ".none'), FILE('" +
             std::string(dir) + "')"});
    EXPECT_EQ(run.output(), ".T. .T. .F. .F.\n"); // a directory is not a file
    // The file goes first, as rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir);
}

TEST(ScriptLanguage, VariablesLastFromOneRunToTheNext)
{
    // One object for the four runs: its interpreter keeps n, a and the function square, and
    // output() goes on collecting, which is why the last check still begins with 2 2.
    ScriptRun run;
    run.run({"n = 1", "DIMENSION a(2)"});
    run.run({"n = n + 1", "a(2) = n", "? n, a(2)"});
    EXPECT_EQ(run.output(), "2 2\n");
    // So do the procedures a run defines.
    run.run({"FUNCTION square", "PARAMETERS x", "RETURN x * x"});
    // n is still 2 from the second run, so this squares 3.
    run.run({"? square(n + 1)"});
    EXPECT_EQ(run.output(), "2 2\n9\n");
}

} // namespace
} // namespace pelion::script
