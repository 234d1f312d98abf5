// The command window's input line.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"
#include "console/line_editor.h"

namespace pelion::console {
namespace {

// Types a string as a terminal would send it and gives back the editor's answer to the last key.
// The editor keeps its state between calls, so a test can type in several pieces. The decoder is
// new in each call, so an escape sequence has to lie whole within one string.
LineEditor::Result type(LineEditor &editor, const std::string &bytes)
{
    KeyDecoder decoder;
    LineEditor::Result last = LineEditor::Result::Editing;
    for (const Key &k : decoder.feed(bytes))
        last = editor.key(k);
    // An Esc at the end of the string could still begin a sequence such as Left; flush() tells the
    // decoder that no more bytes follow. The "abc\x1b" case below needs this.
    for (const Key &k : decoder.flush())
        last = editor.key(k);
    return last;
}

TEST(LineEditor, EditsTheLineAtTheCursor)
{
    struct Case {
        const char *keys;
        const char *text;
        // Counts the characters before the cursor. In the first Ctrl-U case Left puts it at 4,
        // before the "d"; the four characters to its left go, and it ends at 0.
        std::size_t cursor;
    };
    const Case cases[] = {
        {"? 1", "? 1", 3},
        {"? 12\x7f", "? 1", 3},                  // Backspace
        {"? 12\x08", "? 1", 3},                  // Ctrl-H
        {"ac\x1b[Db", "abc", 2},                 // Left, then insert
        {"abc\x1b[H\x1b[3~", "bc", 0},           // Home, Del
        {"abc\x01x\x05y", "xabcy", 5},           // Ctrl-A, Ctrl-E
        {"abc\x1b[D\x1b[D\x1b[F!", "abc!", 4},   // End
        {"\x1b[D\x7f\x1b[3~x", "x", 1},          // nothing to delete or move over
        {"abc\x1b", "", 0},                      // Esc empties the line
        {"a\tb", "a b", 3},                     // Tab after no name: a blank
        {"ab cd\x1b[D\x15", "d", 0},             // Ctrl-U: all before the cursor
        {"\x15x", "x", 1},
    };
    const std::vector<std::string> none;
    for (const Case &c : cases) {
        // PrintToString writes control bytes as escapes, so the trace of a failing case stays
        // readable.
        SCOPED_TRACE(::testing::PrintToString(std::string(c.keys)));
        LineEditor editor(none);
        EXPECT_EQ(type(editor, c.keys), LineEditor::Result::Editing);
        EXPECT_EQ(editor.text(), c.text);
        EXPECT_EQ(editor.cursor(), c.cursor);
    }
}

TEST(LineEditor, TabCompletesTheNameBeforeTheCursor)
{
    const std::vector<std::string> names = {"PLGETCD", "PLGETCTS", "PLGETCOMER", "PLOPENCOM", "LEFT", "PAD_2"};
    // Upper-cases the prefix but not the names, so "plo" finds PLOPENCOM as long as the list
    // itself is in capitals.
    const LineEditor::Completer complete = [&](std::string_view prefix) {
        std::vector<std::string> found;
        for (const std::string &name : names) {
            // Ruling out names shorter than the prefix first keeps name[k] within the name.
            bool same = name.size() >= prefix.size();
            for (std::size_t k = 0; same && k < prefix.size(); ++k)
                same = name[k] == std::toupper(static_cast<unsigned char>(prefix[k]));
            if (same)
                found.push_back(name);
        }
        return found;
    };
    struct Case {
        const char *keys;
        const char *text;
        std::size_t cursor;
        std::vector<std::string> choices; // when Tab shows them
    };
    // "PLG" fits three names that agree as far as PLGETC, so Tab writes those six characters and
    // the cursor ends at 2 + 6 = 8. From "PLGETC" a Tab has nothing to add, and there the answer
    // is Choices. "PLGETCO" fits one name again.
    const Case cases[] = {
        {"? plo\t", "? PLOPENCOM", 11, {}},               // the one name that begins so
        {"x = LEFT(a, 1) + le\t(", "x = LEFT(a, 1) + LEFT(", 22, {}},
        {"= PLG\t", "= PLGETC", 8, {}},                   // as far as the names agree
        {"= PLGETC\t", "= PLGETC", 8, {"PLGETCD", "PLGETCTS", "PLGETCOMER"}},
        {"= PLGETCO\t", "= PLGETCOMER", 12, {}},
        {"plopen\x1b[D\x1b[D\t", "PLOPENCOMen", 9, {}}, // the name up to the cursor
        {"pad_\t", "PAD_2", 5, {}},
        {"? nothing\t", "? nothing", 9, {}},              // no such name: nothing happens
        {"? 12\t", "? 12 ", 5, {}},                       // a number is no name
    };
    const std::vector<std::string> none;
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.keys)));
        LineEditor editor(none, complete);
        EXPECT_EQ(type(editor, c.keys),
                  c.choices.empty() ? LineEditor::Result::Editing : LineEditor::Result::Choices);
        EXPECT_EQ(editor.text(), c.text);
        EXPECT_EQ(editor.cursor(), c.cursor);
        if (!c.choices.empty()) {
            EXPECT_EQ(editor.choices(), c.choices);
        }
    }
}

TEST(LineEditor, EnterEndsTheLineAndCtrlDTheInput)
{
    const std::vector<std::string> none;
    LineEditor editor(none);
    EXPECT_EQ(type(editor, "x = 1\r"), LineEditor::Result::Entered);
    EXPECT_EQ(editor.text(), "x = 1");
    LineEditor empty(none);
    EXPECT_EQ(type(empty, "\x04"), LineEditor::Result::EndOfInput);
    LineEditor typed(none);
    EXPECT_EQ(type(typed, "a\x04"), LineEditor::Result::Editing); // only on an empty line
}

TEST(LineEditor, UpAndDownGoThroughEarlierLines)
{
    const std::vector<std::string> history = {"first", "second"};
    LineEditor editor(history);
    type(editor, "new");
    type(editor, "\x1b[A");
    EXPECT_EQ(editor.text(), "second");
    // The first Up reaches "first"; the second finds nothing earlier and stays there.
    type(editor, "\x1b[A\x1b[A");
    EXPECT_EQ(editor.text(), "first");
    // Down moves on to "second" even though the recalled line has just been changed.
    type(editor, "!\x1b[B");
    EXPECT_EQ(editor.text(), "second");
    type(editor, "\x1b[B");
    EXPECT_EQ(editor.text(), "new"); // the line being typed comes back
    EXPECT_EQ(editor.cursor(), 3u);
}

} // namespace
} // namespace pelion::console
