// PLSAYVT100's screens against an independent terminal emulator, pyte
// (Debian's python3-pyte), fed the same bytes: for the sequences both
// implement the same way the screens and cursors must agree, and for those
// where this library is defined to differ they must not.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_tree.h"
#include "support/term_fixture.h"

namespace pelion::testing {
namespace {

constexpr const char *kPython = "/usr/bin/python3";

// Reads one case per line (the bytes in hex) and writes, per case, the 25
// lines of an 80 by 25 screen and then the cursor's row and column.
constexpr const char *kReference = R"(
import sys
import pyte
for line in open(sys.argv[1]):
    screen = pyte.Screen(80, 25)
    stream = pyte.ByteStream(screen)
    stream.use_utf8 = False
    stream.feed(bytes.fromhex(line.strip()))
    for row in screen.display:
        print("|" + row.rstrip())
    print(screen.cursor.y, screen.cursor.x)
)";

struct Screen {
    std::vector<std::string> rows;
    CellPosition cursor{0, 0};
    friend bool operator==(const Screen &, const Screen &) = default;
};

std::ostream &operator<<(std::ostream &out, const Screen &screen) {
    for (const std::string &row : screen.rows)
        if (!row.empty()) out << "\n  |" << row;
    return out << "\n  cursor " << screen.cursor;
}

std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

std::string Repeat(const std::string &text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Twenty numbered lines, to have something to erase, insert and delete.
std::string Filled() {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "line " + std::to_string(i) + " abcdefghijklmnopqrstuvwxyz\r\n";
    return text;
}

class TermReferenceTest : public TermTest {
protected:
    void SetUp() override {
        TermTest::SetUp();
        if (access(kPython, X_OK) != 0) GTEST_SKIP() << kPython << " is not installed";
    }

    // pyte's screens for the inputs; empty when pyte cannot be run.
    std::vector<Screen> Reference(const std::vector<std::string> &inputs) {
        tree.makeFile("reference.py", kReference);
        std::string lines;
        for (const std::string &input : inputs) lines += Hex(input) + "\n";
        tree.makeFile("inputs", lines);
        ChildProcess python({kPython, tree.path("reference.py"), tree.path("inputs")},
                            {.directory = "", .outputPath = tree.path("screens")});
        std::optional<int> status = python.wait(std::chrono::seconds(60));
        std::istringstream out(python.output());
        if (status != 0) {
            ADD_FAILURE() << "pyte did not run (is python3-pyte installed?):\n" << python.output();
            return {};
        }
        std::vector<Screen> screens(inputs.size());
        for (Screen &screen : screens) {
            std::string line;
            for (int r = 0; r < 25 && std::getline(out, line); ++r) screen.rows.push_back(line.substr(1));
            out >> screen.cursor.row >> screen.cursor.column;
            std::getline(out, line);
        }
        return screens;
    }

    // PLSAYVT100's screen for the input, in a fresh window.
    Screen Ours(const std::string &input) {
        Int("PLWINCTRL", {Arg::integer(kPort), Arg::integer(-1)});
        Say("PLSAYVT100", input);
        return {Rows(), Cursor()};
    }

    TempTree tree;
};

TEST_F(TermReferenceTest, ScreensAgreeWhereBothTerminalsAgree) {
    const std::string filled = Filled();
    const struct {
        const char *what;
        std::string input;
    } cases[] = {
        {"printing", "Hello, world"},
        {"carriage return and line feed", "abc\r\ndef\r\nghi"},
        {"carriage return alone", "abcdef\rXY"},
        {"line feed keeps the column", "abc\ndef\nghi"},
        {"wrap past the last column", Repeat("0123456789", 8) + "abcde"},
        {"wrap on the last line scrolls", "\x1b[25;1H" + Repeat("0123456789", 8) + "abc"},
        {"scrolling", Repeat("0123456789\r\n", 30) + "end"},
        {"line feed on the last line", "\x1b[25;5Hx\ny\nz"},
        {"backspace", "abc\b\bX\b\b\bY"},
        {"tabs", "a\tb\tc\x1b[2;70Hd\te\x1b[3;78H\t"},
        {"cursor addressing", "\x1b[5;10HA\x1b[1;1HB\x1b[12;40HC\x1b[HD\x1b[;7HE\x1b[3H" "F\x1b[8;8f" "G"},
        {"relative moves", "\x1b[10;10H\x1b[3AU\x1b[2BD\x1b[5CR\x1b[4DL\x1b[AA\x1b[BB\x1b[CC\x1b[DD"},
        {"moves stop at the edges", "\x1b[5;5H\x1b[99Aa\x1b[99Bb\x1b[99C\x1b[2Dc\x1b[99Dd\x1b[99C"},
        {"next line keeps the column", "abc\x1b" "Ex"},
        {"save and restore", "\x1b[7;9Hx\x1b" "7\x1b[20;20Hy\x1b" "8z"},
        {"erase to end of line", filled + "\x1b[3;8H\x1b[K"},
        {"erase to start of line", filled + "\x1b[3;8H\x1b[1K"},
        {"erase the line", filled + "\x1b[3;8H\x1b[2K"},
        {"erase to end of screen", filled + "\x1b[5;8H\x1b[J"},
        {"erase to start of screen", filled + "\x1b[5;8H\x1b[1J"},
        {"erase the screen", filled + "\x1b[5;8H\x1b[2J"},
        {"insert lines", filled + "\x1b[3;1H\x1b[2L"},
        {"insert more lines than are left", filled + "\x1b[18;1H\x1b[30L"},
        {"delete lines", filled + "\x1b[3;1H\x1b[4M"},
        {"delete more lines than are left", filled + "\x1b[18;1H\x1b[30M"},
        {"insert characters", filled + "\x1b[2;4H\x1b[3@"},
        {"delete characters", filled + "\x1b[2;4H\x1b[3P"},
        {"insert and delete at the last column", filled + "\x1b[1;78H\x1b[5@\x1b[2;78H\x1b[5P"},
        {"index", "\x1b[24;3Hx\x1b" "Dy\x1b" "Dz"},
        {"backspace at column 0", "\x1b[3;1H\bq"},
    };
    std::vector<std::string> inputs;
    for (const auto &c : cases) inputs.push_back(c.input);
    std::vector<Screen> reference = Reference(inputs);
    ASSERT_EQ(reference.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(Ours(inputs[i]), reference[i]);
    }
}

// Where this library is defined to differ from a VT100 (and so from pyte).
TEST_F(TermReferenceTest, ScreensDifferWhereThisTerminalIsDefinedToDiffer) {
    const std::string filled = Filled();
    const struct {
        const char *what;
        std::string input;
        bool screensAgree;  // only the cursor differs
    } cases[] = {
        // The wrap comes as soon as the last column is written.
        {"cursor after a full line", Repeat("0123456789", 8), true},
        // Insert and delete lines leave the cursor's column alone.
        {"insert lines off column 0", filled + "\x1b[3;5H\x1b[L", true},
        // A count of 0 moves nothing; addressing does not clamp.
        {"a count of 0", "\x1b[5;5H\x1b[0Ax", false},
        {"addressing beyond the window", "\x1b[30;90Hx\x1b[Hy", false},
        // Next line never scrolls.
        {"next line on the last line", filled + "\x1b[25;1Hx\x1b" "Ey", false},
        // Shown text has no reverse index.
        {"reverse index", "\x1b[5;5Hx\x1bMy", false},
        // Form feed clears the window and homes the cursor.
        {"form feed", "abc\fx", false},
        // Vertical tab is ignored.
        {"vertical tab", "abc\x0bx", false},
        // Scroll margins are accepted and ignored.
        {"scroll margins", "\x1b[3;3H\x1b[5;10rx", false},
    };
    std::vector<std::string> inputs;
    for (const auto &c : cases) inputs.push_back(c.input);
    std::vector<Screen> reference = Reference(inputs);
    ASSERT_EQ(reference.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        Screen ours = Ours(inputs[i]);
        EXPECT_NE(ours, reference[i]);
        if (cases[i].screensAgree) {
            EXPECT_EQ(ours.rows, reference[i].rows);
        }
    }
}

}  // namespace
}  // namespace pelion::testing
