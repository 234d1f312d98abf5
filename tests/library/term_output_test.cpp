// The display functions PLSAYANSI, PLSAYVT100 and PLSAYVT52: library-wide
// parsers that carry a sequence from one call to the next, and how their
// parsers differ from the loops'.
#include <string>

#include "support/term_fixture.h"

namespace pelion::testing {
namespace {

using TermOutputTest = TermTest;

TEST_F(TermOutputTest, ASequenceSplitOverTwoCallsIsCompletedByTheSecond) {
    Say("PLSAYANSI", "text\x1b[2");
    EXPECT_EQ(Row(0), "text");
    Say("PLSAYANSI", "J");
    EXPECT_EQ(Row(0), "");
    EXPECT_EQ(Cursor(), (CellPosition{0, 0}));
    Say("PLSAYVT52", "\x1bY*");
    Say("PLSAYVT52", "4hi");
    EXPECT_EQ(Row(10), std::string(20, ' ') + "hi");
    Say("PLSAYVT100", "\x1b[3;");
    Say("PLSAYVT100", "4Hx");
    EXPECT_EQ(Row(2), "   x");
}

TEST_F(TermOutputTest, EachFunctionHasItsOwnParserSharedByAllPorts) {
    Say("PLSAYANSI", "\x1b[", kPort);
    Say("PLSAYVT100", "5H", kPort);  // the VT100's parser is in the ground state
    EXPECT_EQ(Row(0), "5H");
    Say("PLSAYANSI", "2;3Hz", 2);  // another port's window ends the sequence
    EXPECT_EQ(Row(1), "  z");
}

TEST_F(TermOutputTest, TheParsersStartAgainWhenTheLibraryIsLoadedAgain) {
    Say("PLSAYANSI", "\x1b[");
    host->unload();
    ASSERT_FALSE(host->load().failed());
    Say("PLSAYANSI", "J");
    EXPECT_EQ(Row(0), "J");
}

TEST_F(TermOutputTest, TheAnsiDisplayTakesTheAtSignAsAParameterAndRestartsAtEveryEsc) {
    Say("PLSAYANSI", "\x1b[6;1H\x1b[1@");
    Say("PLSAYANSI", "2A");  // ends ESC [ 1 @ 2 A: up one line
    EXPECT_EQ(Cursor(), (CellPosition{4, 0}));
    EXPECT_EQ(Row(4), "");
    Say("PLSAYANSI", "\x1b[12\x1b[3;4H");
    EXPECT_EQ(Cursor(), (CellPosition{2, 3}));
    Say("PLSAYANSI", "a\x1b\x1b[Hb");
    EXPECT_EQ(Row(0), "b");
    EXPECT_EQ(Row(2), "   a");
    Say("PLSAYANSI", "\x1bXc");  // ESC and the character after it are dropped
    EXPECT_EQ(Row(0), "bc");
}

TEST_F(TermOutputTest, TheVt100DisplayTakesReverseIndexAndDoesNothing) {
    Say("PLSAYVT100", "\x1b[3;5Hx\x1bMy");
    EXPECT_EQ(Row(2), "    xy");
    EXPECT_EQ(Cursor(), (CellPosition{2, 6}));
    EXPECT_TRUE(Scrolls().empty());
}

TEST_F(TermOutputTest, BytesFrom128UpAreShownAndEndNoSequence) {
    Say("PLSAYANSI", "\x80\xC9\xFF");
    EXPECT_EQ(Row(0), "\x80\xC9\xFF");
    Say("PLSAYANSI", "\x1b[2\xC1J");  // the byte is a parameter character
    EXPECT_EQ(Row(0), "");
    Say("PLSAYVT52", "\x1bY\xA0\xA0");
    EXPECT_EQ(Cursor(), (CellPosition{24, 79}));
}

TEST_F(TermOutputTest, AnyPortOfTheTableWorksWithoutAnAlertAndOthersDoNothing) {
    EXPECT_EQ(Int("PLSAYVT52", {Arg::integer(3), Arg::text("ok")}), 0);
    EXPECT_EQ(Row(0), "ok");
    EXPECT_TRUE(host->alerts().empty());
    std::size_t windows = host->windows().all().size();
    EXPECT_EQ(Int("PLSAYANSI", {Arg::integer(300), Arg::text("no")}), 0);
    EXPECT_EQ(Int("PLSAYANSI", {Arg::integer(-1), Arg::text("no")}), 0);
    EXPECT_EQ(host->windows().all().size(), windows);
}

}  // namespace
}  // namespace pelion::testing
