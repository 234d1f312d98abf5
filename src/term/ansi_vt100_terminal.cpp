// The ANSI and VT100 terminal loops, PLANSITERM and PLVT100TER, with the
// key maps that turn special keys into sequences.
#include <cstdint>

#include "comm/transmit.h"
#include "host/functions.h"
#include "term/ansi_vt100_dispatch.h"
#include "term/escape_parsers.h"
#include "term/term_settings.h"
#include "term/terminal_loop.h"
#include "term/tty_terminal.h"

namespace pelion {
namespace {

// Runs the two terminals by giving RunTerminal an emulation object that handles keys and received
// bytes. A key is looked up in the terminal's tables and goes out as a sequence if found,
// otherwise as a plain key. A received byte is fed to the object's parser, and the resulting
// action is carried out on the port's record by AnsiPerform or Vt100Perform. The parser belongs to
// the emulation, so a half-read sequence does not survive the call that began it.
struct KeySequence {
    std::uint16_t key;  // key codes compare as 16 bits
    const char *sequence;
};

// Key 30 sends two sequences in one string, home and then erase.
constexpr KeySequence kAnsiKeys[] = {
    {1, "\x1b[H"},  {4, "\x1b[C"},  {5, "\x1b[A"},           {6, "\x1b[K"},
    {7, "\x7f"},    {19, "\x1b[D"}, {24, "\x1b[B"},          {29, "\x1b[L"},
    {30, "\x1b[H\x1b[2J"},          {31, "\x1b[M"},
};

// The VT100 cursor keys, in normal and in application mode (setting 9).
struct CursorKey {
    std::uint16_t key;
    const char *normal;
    const char *application;
};

constexpr CursorKey kVt100CursorKeys[] = {
    {4, "\x1b[C", "\x1bOC"},
    {5, "\x1b[A", "\x1bOA"},
    {19, "\x1b[D", "\x1bOD"},
    {24, "\x1b[B", "\x1bOB"},
};

// The negative key codes need the cast: -1 is stored as 0xFFFF, and a braced initializer does not
// accept a negative constant for an unsigned field.
constexpr KeySequence kVt100Keys[] = {
    {1, "\x1b[H"},
    {6, "\x1b[K"},
    {28, "\x1bOP"},
    {static_cast<std::uint16_t>(-1), "\x1bOQ"},
    {static_cast<std::uint16_t>(-2), "\x1bOR"},
    {static_cast<std::uint16_t>(-3), "\x1bOS"},
    {71, "4"},
    {74, "2"},
    {0x372A, "*"},
    {0x4A2D, "-"},
    {0x4C35, "5"},
    {0x4E2B, "+"},
    {0xE00D, "\r"},
};

template <std::size_t N>
const char *Lookup(const KeySequence (&map)[N], std::int16_t key) {
    // The key is converted to unsigned before comparing. A code such as 0xE00D arrives as the
    // negative number -8179 and would otherwise never equal its entry.
    for (const KeySequence &entry : map)
        if (entry.key == static_cast<std::uint16_t>(key)) return entry.sequence;
    // Null tells the caller to treat the key as a plain one.
    return nullptr;
}

const char *Vt100Sequence(std::int16_t key) {
    // The mode setting is read at each key press, so a change applies from the next cursor key on.
    for (const CursorKey &entry : kVt100CursorKeys)
        if (entry.key == static_cast<std::uint16_t>(key))
            return TermSetting(kTermAppCursorKeys) != 0 ? entry.application : entry.normal;
    return Lookup(kVt100Keys, key);
}

class AnsiEmulation final : public Emulation {
public:
    void key(PortRecord &record, std::int16_t key) override {
        if (const char *sequence = Lookup(kAnsiKeys, key)) {
            // A mapped key is not echoed locally; only the plain keys below are.
            CommPutString(record.commId, sequence);
            return;
        }
        // Only the low eight bits of the key code are sent and echoed.
        CommPutByte(record.commId, static_cast<std::uint8_t>(key));
        if (record.localEcho != 0) TtyPutChar(record, static_cast<std::uint8_t>(key));
    }
    void receive(PortRecord &record, std::uint8_t ch) override {
        AnsiPerform(parser_.feed(ch), parser_.text(), record);
    }
    bool inSequence() const override { return parser_.inSequence(); }

private:
    AnsiParser parser_{AnsiParser::Dialect::kLoop};
};

class Vt100Emulation final : public Emulation {
public:
    void key(PortRecord &record, std::int16_t key) override {
        if (const char *sequence = Vt100Sequence(key)) {
            CommPutString(record.commId, sequence);
            return;
        }
        SendPlainKey(record, key);
    }
    void receive(PortRecord &record, std::uint8_t ch) override {
        Vt100Perform(parser_.feed(ch), parser_.text(), record);
    }
    bool inSequence() const override { return parser_.inSequence(); }

private:
    Vt100Parser parser_;
};

}  // namespace

// The emulation is a local object, so it exists until RunTerminal returns and each call starts
// with a new parser.
void PLANSITERM(ParamBlock *block) {
    AnsiEmulation emulation;
    RunTerminal(block, emulation);
}

void PLVT100TER(ParamBlock *block) {
    Vt100Emulation emulation;
    RunTerminal(block, emulation);
}

}  // namespace pelion
