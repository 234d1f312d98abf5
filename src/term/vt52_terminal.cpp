// The VT52 terminal loop, PLVT52TERM, with its key map.
#include <cstdint>

#include "comm/transmit.h"
#include "host/functions.h"
#include "term/escape_parsers.h"
#include "term/terminal_loop.h"
#include "term/vt52_dispatch.h"

namespace pelion {
namespace {

// Switches local echo and sends nothing.
constexpr std::int16_t kEchoToggleKey = 18;

struct Vt52Key {
    std::int16_t key;
    const char *application;  // when appCursorKeys is set
    const char *normal;
};

// The literals are split before A, B, C and D because these are hex digits: "\x1bC" would be read
// as one escape, 0x1BC.
constexpr Vt52Key kKeys[] = {
    {-3, "\x1bS", "\x1bS"},   {-2, "\x1bR", "\x1bR"},   {-1, "\x1bQ", "\x1bQ"},
    {1, "\x1bH", "\x1bH"},    {4, "\x1b" "C", "\x1bOC"}, {5, "\x1b" "A", "\x1bOA"},
    {7, "\x7f", "\x7f"},      {19, "\x1b" "D", "\x1bOD"}, {24, "\x1b" "B", "\x1bOB"},
    {28, "\x1bP", "\x1bP"},
};

// The mode is read at each key press, so a received ESC = or ESC > counts from the next key on:
// key 5 sends ESC A with the mode set and ESC O A without it. A null result means the key is not
// in the map.
const char *Sequence(const PortRecord &record, std::int16_t key) {
    for (const Vt52Key &entry : kKeys)
        if (entry.key == key) return record.appCursorKeys != 0 ? entry.application : entry.normal;
    return nullptr;
}

class Vt52Emulation final : public Emulation {
public:
    void key(PortRecord &record, std::int16_t key) override {
        if (key == kEchoToggleKey) {
            record.localEcho = record.localEcho != 0 ? 0 : 1;
            return;
        }
        if (const char *sequence = Sequence(record, key)) {
            // Mapped keys are sent without local echo; only SendPlainKey shows what it sends.
            CommPutString(record.commId, sequence);
            return;
        }
        SendPlainKey(record, key);
    }
    void receive(PortRecord &record, std::uint8_t ch) override {
        Vt52Perform(parser_.feed(ch), parser_.text(), record);
    }
    bool inSequence() const override { return parser_.inSequence(); }

private:
    // Keeps a half-received sequence between calls, since receive gets one character at a time.
    Vt52Parser parser_;
};

}  // namespace

void PLVT52TERM(ParamBlock *block) {
    // Each call starts with a new parser, while appCursorKeys and localEcho live in the port
    // record.
    Vt52Emulation emulation;
    RunTerminal(block, emulation);
}

}  // namespace pelion
