// The ANSI and VT100 sequences beyond cursor and screen operations: the
// colour rule and its two colour slots, the identify answers, and
// parameter texts too long for the buffer.
#include <string>
#include <utility>
#include <vector>

#include "support/term_fixture.h"

namespace pelion::testing {
namespace {

// A colour given to the host: slot (-1 for written text, 0 for the
// window's blanks) and attribute.
using Colour = std::pair<int, int>;

class TermAnsiVt100Test : public TermTest {
protected:
    // The colours set while the function shows bytes, in a fresh window.
    std::vector<Colour> ColoursOf(const char *function, const std::string &bytes) {
        Int("PLWINCTRL", {Arg::integer(kPort), Arg::integer(-1)});
        Say(function, "");
        host->clearServiceLog();
        Say(function, bytes);
        std::vector<Colour> colours;
        for (const hostkit::ServiceCall &call : host->services(LCK_SVC_WIN_SET_COLOR))
            colours.push_back({lck_s16(call.a), lck_u16(call.b)});
        return colours;
    }
};

TEST_F(TermAnsiVt100Test, TheColourRuleChangesTheAttributeParameterByParameter) {
    const struct {
        const char *function;
        const char *bytes;
        std::vector<Colour> colours;
    } cases[] = {
        // 1 means nothing here; 31 sets bright red for text only, 44 a blue
        // background for both.
        {"PLSAYANSI", "\x1b[1;31;44m", {{-1, 0x0C}, {-1, 0x1C}, {0, 0x1C}}},
        {"PLSAYANSI", "\x1b[7m", {{-1, 0xF0}, {0, 0xF0}}},
        {"PLSAYANSI", "\x1b[7m\x1b[7m", {{-1, 0xF0}, {0, 0xF0}, {-1, 0x0F}, {0, 0x0F}}},
        {"PLSAYANSI", "\x1b[44;7m", {{-1, 0x1F}, {0, 0x1F}, {-1, 0xF1}, {0, 0xF1}}},
        {"PLSAYANSI", "\x1b[m", {{-1, 0x0F}, {0, 0x0F}}},
        {"PLSAYANSI", "\x1b[31;0m", {{-1, 0x0C}, {-1, 0x0F}, {0, 0x0F}}},
        {"PLSAYANSI", "\x1b[8m", {{-1, 0x80}, {0, 0x80}}},
        {"PLSAYANSI", "\x1b[36;45m", {{-1, 0x0B}, {-1, 0x5B}, {0, 0x5B}}},
        {"PLSAYANSI", "\x1b[30;37m", {{-1, 0x08}, {-1, 0x0F}}},
        {"PLSAYANSI", "\x1b[44;40m", {{-1, 0x1F}, {0, 0x1F}, {-1, 0x0F}, {0, 0x0F}}},
        {"PLSAYANSI", "\x1b[41;47m", {{-1, 0x4F}, {0, 0x4F}, {-1, 0xFF}, {0, 0xFF}}},
        {"PLSAYANSI", "\x1b[8;44m", {{-1, 0x80}, {0, 0x80}, {-1, 0x90}, {0, 0x90}}},
        {"PLSAYANSI", "\x1b[38;39;48;49;5;1m", {}},
        // The VT100 knows normal and reverse only.
        {"PLSAYVT100", "\x1b[7m", {{-1, 0xF0}, {0, 0xF0}}},
        {"PLSAYVT100", "\x1b[31;44;1m", {}},
        {"PLSAYVT100", "\x1b[7;0m", {{-1, 0xF0}, {0, 0xF0}, {-1, 0x0F}, {0, 0x0F}}},
        {"PLSAYVT100", "\x1b[m", {{-1, 0x0F}, {0, 0x0F}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + (c.bytes + 1));
        EXPECT_EQ(ColoursOf(c.function, c.bytes), c.colours);
    }
}

TEST_F(TermAnsiVt100Test, TextTakesTheAttributeAndTheWindowKeepsItAcrossCalls) {
    Say("PLSAYANSI", "\x1b[1;31;44mx\x1b[K");
    EXPECT_EQ(Window().cell(0, 0).attribute, 0x1C);
    EXPECT_EQ(Window().cell(0, 1).attribute, 0x1C);  // blanked in the window's colour
    Say("PLSAYANSI", "\x1b[7my");  // reverses 0x1C, as the window keeps it
    EXPECT_EQ(Window().cell(0, 1).attribute, 0xC1);
    Run("PLANSITERM", {Receive("\x1b[7mz"), Key(45)});
    EXPECT_EQ(Window().cell(0, 2).attribute, 0x1C);  // and back, bit 7 left as it was
}

TEST_F(TermAnsiVt100Test, IdentifyAnswersGoToTheLine) {
    const struct {
        const char *function;
        const char *bytes;
        const char *answer;
    } cases[] = {
        {"PLSAYVT100", "\x1bZ", "\x1b[?1;2c"},
        {"PLSAYVT100", "\x1b[c", "\x1b[?1;2c"},
        {"PLSAYVT100", "\x1b[0c", "\x1b[?1;2c"},
        {"PLSAYVT100", "\x1b[>5;6c", "\x1b[?1;2c"},
        {"PLSAYVT52", "\x1bZ", "\x1b/Z"},
        {"PLSAYANSI", "\x1b[c", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + (c.bytes + 1));
        Say(c.function, c.bytes);
        EXPECT_EQ(FarReceived(), c.answer);
    }
    EXPECT_EQ(Run("PLVT100TER", {Receive("\x1bZ\x1b[c"), Key(45)}), 45);
    EXPECT_EQ(Run("PLVT52TERM", {Receive("\x1bZ"), Key(45)}), 45);
    EXPECT_EQ(FarReceived(), "\x1b[?1;2c\x1b[?1;2c\x1b/Z");
}

TEST_F(TermAnsiVt100Test, AParameterTextKeepsItsFirst49CharactersAndRunsToItsFinal) {
    // 25 zeros in 49 characters, then a 7 that would reverse the colour.
    std::string parameters;
    for (int i = 0; i < 25; ++i) parameters += i == 0 ? "0" : ";0";
    ASSERT_EQ(parameters.size(), 49u);
    const std::string sequence = "\x1b[" + parameters + ";7;7;7m";
    for (const char *function : {"PLSAYANSI", "PLSAYVT100"}) {
        SCOPED_TRACE(function);
        std::vector<Colour> colours = ColoursOf(function, sequence + "x");
        EXPECT_EQ(colours.size(), 50u);
        EXPECT_EQ(colours.back(), (Colour{0, 0x0F}));
        EXPECT_EQ(Row(0), "x");
    }
    Int("PLWINCTRL", {Arg::integer(kPort), Arg::integer(-1)});
    Run("PLVT100TER", {Receive(sequence + "\x1b[" + std::string(200, ';') + "Hy"), Key(45)});
    EXPECT_EQ(Row(0), "y");
}

}  // namespace
}  // namespace pelion::testing
