// Keys as terminals send them, decoded into the host's key codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_answers.h"
#include "console/keys.h"

namespace pelion::console {
namespace {

std::vector<int> codes(const std::vector<Key> &keys)
{
    std::vector<int> out;
    for (const Key &k : keys)
        out.push_back(hostKeyCode(k));
    return out;
}

TEST(KeyDecoder, TerminalKeysBecomeTheHostsKeyCodes)
{
    struct Case {
        const char *bytes;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"a", {97}},
        {"Az9 ", {65, 122, 57, 32}},
        {"\r", {13}},
        {"\t", {9}},
        {"\x7f", {127}},       // Backspace
        {"\x08", {8}},         // Ctrl-H
        {"\x18\x03\x01", {24, 3, 1}}, // Ctrl-X, Ctrl-C, Ctrl-A
        {"\x1b[A", {5}},
        {"\x1bOA", {5}},       // the cursor keys in application mode
        {"\x1b[B", {24}},
        {"\x1b[C", {4}},
        {"\x1b[D", {19}},
        {"\x1b[1;5A", {5}},    // Ctrl-Up: the key without its modifier
        {"\x1b[H", {1}},
        {"\x1bOH", {1}},
        {"\x1b[1~", {1}},
        {"\x1b[7~", {1}},
        {"\x1b[F", {6}},
        {"\x1b[4~", {6}},
        {"\x1b[8~", {6}},
        {"\x1b[5~", {18}},
        {"\x1b[6~", {3}},
        {"\x1b[2~", {22}},
        {"\x1b[3~", {7}},
        {"\x1bOP", {28}},      // F1 of xterm
        {"\x1b[11~", {28}},    // ... of the VT220
        {"\x1b[[A", {28}},     // ... of the Linux console
        {"\x1bOQ\x1bOR\x1bOS", {-1, -2, -3}},
        {"\x1b[1;2P", {28}},
        {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {-4, -5, -6, -7, -8, -9}},
        {"\x1b[[E", {-4}},
        {"\xc3\xa9", {130}},   // é in UTF-8 is 130 in code page 437
        {"\xe2\x95\x94", {201}}, // a box corner
        {"\xe2\x82\xac", {}},  // the euro sign has no code
        {"\x1b[99~\x1b[Z", {}}, // unknown sequences are dropped
        {"\x1bx", {27, 120}},  // Alt-x: Esc, then x
        {"\x1b[A\x1b[B", {5, 24}},
        {"\x00", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
        KeyDecoder decoder;
        const std::string bytes = c.bytes[0] == 0 ? std::string(1, '\0') : std::string(c.bytes);
        EXPECT_EQ(codes(decoder.feed(bytes)), c.codes);
        EXPECT_FALSE(decoder.pending());
    }
}

TEST(KeyDecoder, SequencesMayArriveInPieces)
{
    KeyDecoder decoder;
    EXPECT_TRUE(decoder.feed("\x1b").empty());
    EXPECT_TRUE(decoder.pending());
    EXPECT_TRUE(decoder.feed("[").empty());
    EXPECT_TRUE(decoder.feed("1").empty());
    EXPECT_EQ(codes(decoder.feed("5~x")), (std::vector<int>{-4, 120}));
    EXPECT_TRUE(decoder.feed("\xc3").empty());
    EXPECT_EQ(codes(decoder.feed("\xa9")), std::vector<int>{130});
}

TEST(KeyDecoder, AnEscNothingFollowsIsTheEscKey)
{
    KeyDecoder decoder;
    EXPECT_TRUE(decoder.feed("\x1b").empty());
    EXPECT_EQ(codes(decoder.flush()), std::vector<int>{27});
    EXPECT_FALSE(decoder.pending());
    // Esc pressed twice: the first is known at the second.
    EXPECT_EQ(codes(decoder.feed("\x1b\x1b")), std::vector<int>{27});
    EXPECT_EQ(codes(decoder.flush()), std::vector<int>{27});
    // The rest of an unfinished sequence is dropped.
    decoder.feed("\x1b[1");
    EXPECT_TRUE(decoder.flush().empty());
    EXPECT_EQ(codes(decoder.feed("a")), std::vector<int>{97});
}

TEST(KeyDecoder, KeysKeepTheirNamesWhereCodesAreShared)
{
    // Down and Ctrl-X share 24, as in the host language; the names differ.
    KeyDecoder decoder;
    const std::vector<Key> keys = decoder.feed("\x1b[B\x18");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].name, KeyName::Down);
    EXPECT_EQ(keys[1], Key::character(24));
    EXPECT_EQ(hostKeyCode(keys[0]), hostKeyCode(keys[1]));
}

TEST(KeyAnswers, CodesSharedByCtrlAndCursorKeysAreToldApartWhereItMatters)
{
    const Key ctrlX = Key::character(0x18), ctrlD = Key::character(0x04), ctrlC = Key::character(0x03);
    const Key ctrlBracket = Key::character(0x1D), down{KeyName::Down, 0}, f2{KeyName::F2, 0};
    const Key enter{KeyName::Enter, 0}, letter = Key::character('q');
    struct Case {
        Key key;
        KeyContext context;
        std::optional<int> leaveCode;
        std::optional<int> answer;
    };
    const Case cases[] = {
        // Other functions and INKEY: the host's codes, shared ones too.
        {ctrlX, KeyContext::Host, {}, 24},
        {down, KeyContext::Host, {}, 24},
        {ctrlBracket, KeyContext::Host, 45, 29},
        // A terminal loop: Ctrl keys above 255, so that no key map takes
        // them for cursor keys; cursor, function and named keys as they are.
        {ctrlX, KeyContext::TerminalLoop, {}, 0x118},
        {ctrlD, KeyContext::TerminalLoop, {}, 0x104},
        {ctrlC, KeyContext::TerminalLoop, {}, 0x103},
        {down, KeyContext::TerminalLoop, {}, 24},
        {f2, KeyContext::TerminalLoop, {}, -1},
        {enter, KeyContext::TerminalLoop, {}, 13},
        {letter, KeyContext::TerminalLoop, {}, 'q'},
        // Ctrl-] ends the loop when the program offers it, else goes on.
        {ctrlBracket, KeyContext::TerminalLoop, 45, 45},
        {ctrlBracket, KeyContext::TerminalLoop, {}, 0x11D},
        // A transfer: Ctrl-X cancels, a cursor key is no key.
        {ctrlX, KeyContext::Transfer, {}, 24},
        {down, KeyContext::Transfer, {}, std::nullopt},
        {f2, KeyContext::Transfer, {}, std::nullopt},
        {letter, KeyContext::Transfer, {}, 'q'},
    };
    for (const Case &c : cases)
        EXPECT_EQ(answerKey(c.key, c.context, c.leaveCode), c.answer)
            << static_cast<int>(c.key.name) << "/" << int(c.key.byte) << " in context "
            << static_cast<int>(c.context);
    EXPECT_EQ(keyContextOf("plvt100ter"), KeyContext::TerminalLoop);
    EXPECT_EQ(keyContextOf("PLRZMODEM"), KeyContext::Transfer);
    EXPECT_EQ(keyContextOf("PLRXSTRING"), KeyContext::Host);
}

} // namespace
} // namespace pelion::console
