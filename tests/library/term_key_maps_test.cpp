// What each terminal loop sends for a key: the key maps of the ANSI, VT100
// and VT52 terminals, the cursor-key modes, and the keys sent unchanged.
#include <string>
#include <vector>

#include "support/term_fixture.h"

namespace pelion::testing {
namespace {

using namespace std::string_literals;

class TermKeyMapsTest : public TermTest {
protected:
    // The bytes a loop sends for one key (0: none), after the far end sent
    // before.
    std::string SentFor(const char *function, int key, const std::string &before = "") {
        std::vector<Step> script;
        if (!before.empty()) script.push_back(Receive(before));
        if (key != 0) script.push_back(Key(key));
        script.push_back(Key(45));
        EXPECT_EQ(Run(function, script), 45);
        return FarReceived();
    }
};

TEST_F(TermKeyMapsTest, EachKeySendsItsSequenceOrItsLowByte) {
    const struct {
        const char *function;
        int key;
        std::string sent;
    } cases[] = {
        {"PLANSITERM", 1, "\x1b[H"},
        {"PLANSITERM", 4, "\x1b[C"},
        {"PLANSITERM", 5, "\x1b[A"},
        {"PLANSITERM", 6, "\x1b[K"},
        {"PLANSITERM", 7, "\x7f"},
        {"PLANSITERM", 19, "\x1b[D"},
        {"PLANSITERM", 24, "\x1b[B"},
        {"PLANSITERM", 29, "\x1b[L"},
        {"PLANSITERM", 30, "\x1b[H\x1b[2J"},
        {"PLANSITERM", 31, "\x1b[M"},
        {"PLANSITERM", 28, "\x1c"},
        {"PLANSITERM", -1, "\xff"},
        {"PLANSITERM", 256, "\0"s},  // sent although its low byte is 0
        {"PLANSITERM", 300, ","},
        {"PLANSITERM", 127, "\b"},   // Delete reaches every emulation as backspace
        {"PLVT100TER", 1, "\x1b[H"},
        {"PLVT100TER", 4, "\x1b[C"},
        {"PLVT100TER", 5, "\x1b[A"},
        {"PLVT100TER", 6, "\x1b[K"},
        {"PLVT100TER", 19, "\x1b[D"},
        {"PLVT100TER", 24, "\x1b[B"},
        {"PLVT100TER", 28, "\x1bOP"},
        {"PLVT100TER", -1, "\x1bOQ"},
        {"PLVT100TER", -2, "\x1bOR"},
        {"PLVT100TER", -3, "\x1bOS"},
        {"PLVT100TER", 71, "4"},
        {"PLVT100TER", 74, "2"},
        {"PLVT100TER", 0x372A, "*"},
        {"PLVT100TER", 0x4A2D, "-"},
        {"PLVT100TER", 0x4C35, "5"},
        {"PLVT100TER", 0x4E2B, "+"},
        {"PLVT100TER", 0xE00D, "\r"},
        {"PLVT100TER", 7, "\x07"},
        {"PLVT100TER", 29, "\x1d"},
        {"PLVT100TER", 256, "\0"s},
        {"PLVT52TERM", -3, "\x1bS"},
        {"PLVT52TERM", -2, "\x1bR"},
        {"PLVT52TERM", -1, "\x1bQ"},
        {"PLVT52TERM", 1, "\x1bH"},
        {"PLVT52TERM", 4, "\x1bOC"},
        {"PLVT52TERM", 5, "\x1bOA"},
        {"PLVT52TERM", 19, "\x1bOD"},
        {"PLVT52TERM", 24, "\x1bOB"},
        {"PLVT52TERM", 7, "\x7f"},
        {"PLVT52TERM", 28, "\x1bP"},
        {"PLVT52TERM", 18, ""},  // toggles local echo and sends nothing
        {"PLVT52TERM", 6, "\x06"},
        {"PLVT52TERM", 0x4E2B, "+"},
        {"PLTTYTERM", 1, "\x01"},
        {"PLTTYTERM", 300, ","},
        {"PLTTYTERM", 256, ""},  // the TTY sends no zero byte
        {"PLTTYTERM", -1, "\xff"},
        {"PLTTYTERM", 127, "\b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.function) + " key " + std::to_string(c.key));
        EXPECT_EQ(SentFor(c.function, c.key), c.sent);
    }
}

TEST_F(TermKeyMapsTest, Vt100CursorKeysFollowTheSettingOnly) {
    const struct {
        int key;
        const char *normal;
        const char *application;
    } keys[] = {{4, "\x1b[C", "\x1bOC"}, {5, "\x1b[A", "\x1bOA"}, {19, "\x1b[D", "\x1bOD"}, {24, "\x1b[B", "\x1bOB"}};
    for (const auto &k : keys) {
        SCOPED_TRACE(k.key);
        Setting(9, 0);
        // The remote's cursor-key mode sequence does not change what they send.
        EXPECT_EQ(SentFor("PLVT100TER", k.key, "\x1b[?1h"), k.normal);
        // The setting is read at every key, in a window already open.
        Setting(9, 1);
        EXPECT_EQ(SentFor("PLVT100TER", k.key, "\x1b[?1l"), k.application);
    }
}

TEST_F(TermKeyMapsTest, Vt52CursorKeysFollowTheModeTheRemoteSets) {
    const struct {
        int key;
        const char *normal;
        const char *application;
    } keys[] = {{4, "\x1bOC", "\x1b" "C"}, {5, "\x1bOA", "\x1b" "A"}, {19, "\x1bOD", "\x1b" "D"}, {24, "\x1bOB", "\x1b" "B"}};
    for (const auto &k : keys) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(SentFor("PLVT52TERM", k.key, "\x1b="), k.application);
        // The mode stays with the window from one loop to the next.
        EXPECT_EQ(SentFor("PLVT52TERM", k.key), k.application);
        EXPECT_EQ(SentFor("PLVT52TERM", k.key, "\x1b>"), k.normal);
        // The VT100 sequences set the same flag.
        EXPECT_EQ(SentFor("PLVT100TER", 0, "\x1b[?1h"), "");
        EXPECT_EQ(SentFor("PLVT52TERM", k.key), k.application);
        EXPECT_EQ(SentFor("PLVT100TER", 0, "\x1b[?1l"), "");
        EXPECT_EQ(SentFor("PLVT52TERM", k.key), k.normal);
    }
}

TEST_F(TermKeyMapsTest, EchoShowsUnmappedKeysOnlyEachTheEmulationsWay) {
    host->call("PLSETTERM", {Arg::integer(1), Arg::logical(true)});
    const struct {
        const char *function;
        std::vector<int> keys;
        std::string row;
        CellPosition cursor;
    } cases[] = {
        {"PLTTYTERM", {'a', 'b', 8}, "a", {0, 1}},      // the TTY's backspace blanks
        {"PLANSITERM", {'a', 5, 'b', 8}, "a", {0, 1}},  // the mapped key is not shown
        {"PLVT100TER", {'a', 5, 'b', 8}, "ab", {0, 1}}, // the VT100 moves back only
        {"PLVT52TERM", {'a', 1, 'b', 8}, "ab", {0, 1}},
        {"PLTTYTERM", {'a', 'b', 13}, "ab", {0, 0}},    // CR without a line feed
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.function);
        Int("PLWINCTRL", {Arg::integer(kPort), Arg::integer(-1)});
        std::vector<Step> script;
        for (int key : c.keys) script.push_back(Key(key));
        script.push_back(Key(45));
        Run(c.function, script);
        EXPECT_EQ(Row(0), c.row);
        EXPECT_EQ(Cursor(), c.cursor);
        FarReceived();
    }
}

TEST_F(TermKeyMapsTest, Vt52KeyEighteenSwitchesEchoForTheWindow) {
    Say("PLSAYVT52", "");
    Run("PLVT52TERM", {Key('a'), Key(18), Key('b'), Key(45)});
    EXPECT_EQ(Row(0), "b");
    // The switched echo stays with the window for the next loop.
    Run("PLVT52TERM", {Key('c'), Key(18), Key('d'), Key(45)});
    EXPECT_EQ(Row(0), "bc");
    EXPECT_EQ(FarReceived(), "abcd");
    // A new window takes the setting again.
    Int("PLWINCTRL", {Arg::integer(kPort), Arg::integer(-1)});
    Run("PLVT52TERM", {Key('e'), Key(45)});
    EXPECT_EQ(Row(0), "");
}

}  // namespace
}  // namespace pelion::testing
