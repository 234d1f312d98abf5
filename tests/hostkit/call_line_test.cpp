// The call lines of the pelion program.
#include <gtest/gtest.h>

#include <sstream>

#include "call_line.h"

namespace pelion::cli {
namespace {

using hostkit::Value;

// An argument written as text, to compare lines in one expression.
std::string show(const hostkit::Arg &a)
{
    // byValue is asked only of an argument that is not a reference; a reference is shown as @ and
    // its variable's name.
    if (a.isReference())
        return "@" + a.variable();
    std::ostringstream out;
    // The type word and the literal, such as integer 1 or logical .T., come from the value's own
    // stream output, so a change to that format breaks the expected strings below.
    out << a.byValue();
    return out.str();
}

// Flattens kind, name and arguments into one string, so that a single comparison covers the whole
// line and a failure prints both sides in full.
std::string show(const CallLine &line)
{
    // The last branch takes whatever is neither Call nor PrintCall, so a further kind would need a
    // branch of its own here.
    std::string out = line.kind == CallLine::Kind::Call          ? "call "
                      : line.kind == CallLine::Kind::PrintCall ? "print call "
                                                               : "print variable ";
    out += line.name;
    for (const hostkit::Arg &a : line.args)
        out += " | " + show(a);
    return out;
}

TEST(CallLine, ParsesCallsPrintsAndArguments)
{
    struct Case {
        const char *line;
        const char *parsed;
    };
    // Function names keep the case they were typed in, while .f. comes out as .F.; +1024 and -0
    // lose their signs. -2147483648 is the smallest 32-bit integer and must still be accepted.
    const Case cases[] = {
        {"PLASYNCREV()", "call PLASYNCREV"},
        {"  ? plasyncver ( 1 )  ", "print call plasyncver | integer 1"},
        {"?PLOPENCOM(0,1024,+1024,-0)",
         "print call PLOPENCOM | integer 0 | integer 1024 | integer 1024 | integer 0"},
        {"PLSETBAUD(0, -2147483648)", "call PLSETBAUD | integer 0 | integer -2147483648"},
        {"PLTXSTRING(0, 'say \"hi\"')", "call PLTXSTRING | integer 0 | text \"say \\x22hi\\x22\""},
        {"PLTXSTRING(0, \"it's\")", "call PLTXSTRING | integer 0 | text \"it's\""},
        {"PLTXSTRING(0, '')", "call PLTXSTRING | integer 0 | text \"\""},
        {"PLSDTRDSRF(0, .T.)", "call PLSDTRDSRF | integer 0 | logical .T."},
        {"PLSDTRDSRF(0, .f.)", "call PLSDTRDSRF | integer 0 | logical .F."},
        {"PLRXSTRING(0, @cLine, 80)", "call PLRXSTRING | integer 0 | @cLine | integer 80"},
        {"? cLine", "print variable cLine"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(show(parseCallLine(c.line)), c.parsed);
    }
}

TEST(CallLine, ErrorsNameTheColumn)
{
    struct Case {
        const char *line;
        // Columns count from 1. A missing character is reported where it was due: PLASYNCREV has
        // ten characters, so its '(' is missed at 11. An unclosed string is reported at its
        // opening quote.
        std::size_t column;
        const char *message;
    };
    // 2147483648 and -2147483649 lie just outside the 32-bit range on either side; their column is
    // that of the number's first character, sign included.
    const Case cases[] = {
        {"", 1, "expected a function name"},
        {"PLASYNCREV", 11, "expected '('"},
        {"1PL()", 1, "expected a function name"},
        {"PLX(1,)", 7, "expected an argument: a number, a string, .T., .F. or @variable"},
        {"PLX(1 2)", 7, "expected ')'"},
        {"PLX('abc)", 5, "the string has no closing '"},
        {"PLX(.X.)", 5, "expected .T. or .F."},
        {"PLX(2147483648)", 5, "the number does not fit in 32 bits"},
        {"PLX(-2147483649)", 5, "the number does not fit in 32 bits"},
        {"PLX(12ab)", 7, "unexpected character in a number"},
        {"PLX(@)", 6, "expected a variable name after @"},
        {"PLX() x", 7, "unexpected text after the call"},
        {"? x y", 5, "expected '('"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        try {
            parseCallLine(c.line);
            // Reached only when nothing was thrown; without it a line accepted by mistake would
            // pass unnoticed.
            ADD_FAILURE() << "parsed";
        } catch (const CallLineError &e) {
            EXPECT_EQ(e.column(), c.column);
            EXPECT_EQ(std::string(e.what()),
                      "column " + std::to_string(c.column) + ": " + c.message);
        }
    }
}

} // namespace
} // namespace pelion::cli
