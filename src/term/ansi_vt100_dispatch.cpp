// AnsiDispatch, Vt100Dispatch and the VT100 escape sequences: the cursor
// addressing, erasing, inserting and deleting, the saved cursor, the
// colours and the identify answer.
#include "term/ansi_vt100_dispatch.h"

#include <algorithm>
#include <cstring>

#include "comm/transmit.h"
#include "host/services.h"
#include "term/term_screen.h"
#include "term/term_window.h"
#include "term/tty_terminal.h"

namespace pelion {
namespace {

// Turns what a parser has decided into work on one port's record and its terminal window.
// AnsiPerform and Vt100Perform send a plain character to TtyPutChar and a control sequence to
// their dispatcher, which tries SharedDispatch first and its own switch second. Parameters stay
// text until a handler reads them with NextParam, so each handler picks its own default. What must
// outlast a sequence (cursor, saved position, attribute, cursor key mode) lives in the PortRecord;
// nothing is kept here between calls.
constexpr const char *kIdentifyAnswer = "\x1b[?1;2c";

// The attribute colour of each ANSI colour index.
constexpr std::uint8_t kColourMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// An attribute holds the text colour in its low four bits and the background in the high four.
constexpr std::uint8_t kWhiteOnBlack = 0x0F;
constexpr std::uint8_t kBrightBit = 0x80;

int Row(const PortRecord &record) { return record.cursorRow; }
int Column(const PortRecord &record) { return record.cursorCol; }

// The first parameter, or the default when there is none.
int FirstParam(const char *text, int fallback) {
    // The result is ignored because an empty text leaves fallback as it was. Only an empty text
    // gives the default: ";9" and "0" both give 0.
    NextParam(text, fallback);
    return fallback;
}

// The text past a leading question mark.
const char *SkipQuestionMark(const char *text) { return *text == '?' ? text + 1 : text; }

enum class Slots { kOutputOnly, kBoth };

void SetAttribute(PortRecord &record, std::uint8_t attribute, Slots slots) {
    record.textAttr = attribute;
    HostWinSetColor(record.termWindow, kTextColourSlot, attribute);
    if (slots == Slots::kBoth) HostWinSetColor(record.termWindow, kWindowColourSlot, attribute);
}

// Swaps text and background colour. 0x0F becomes 0xF0 and a second call gives 0x0F again. A value
// without the top bit gains it in the swap, so 0x17 becomes 0xF1, and reversing that gives 0x1F.
std::uint8_t Reversed(std::uint8_t a) {
    auto swapped = static_cast<std::uint8_t>((a << 4) | (a >> 4));
    return (a & kBrightBit) == 0 ? static_cast<std::uint8_t>(swapped | kBrightBit) : swapped;
}

// One parameter of ESC [ ... m in the ANSI terminal.
void AnsiColour(PortRecord &record, int parameter) {
    // Read from the record for each parameter, so the parameters of one sequence build on each
    // other: from 0x0F, "31;44" gives 0x0C and then 0x1C.
    auto a = static_cast<std::uint8_t>(record.textAttr);
    // The colour of the parameter's last digit, for the colour parameters.
    auto k = [parameter] { return kColourMap[parameter % 10]; };
    // Parameters outside these branches change nothing. The colour lookup runs only inside the
    // ranges 30 to 37 and 41 to 46, which keeps its index within 0 to 7 even though a parameter
    // may be negative.
    if (parameter == 0) {
        SetAttribute(record, kWhiteOnBlack, Slots::kBoth);
    } else if (parameter == 7) {
        SetAttribute(record, Reversed(a), Slots::kBoth);
    } else if (parameter == 8) {
        SetAttribute(record, kBrightBit, Slots::kBoth);
    } else if (parameter >= 30 && parameter <= 37) {
        // Keeps the background and always sets 0x08, the bright form of the text colour. The
        // window colour slot is left alone.
        SetAttribute(record, static_cast<std::uint8_t>((a & 0xF0) | k() | 0x08), Slots::kOutputOnly);
    } else if (parameter == 40) {
        // Clears all four background bits, the top one included, whereas 41 to 46 keep the top
        // bit.
        SetAttribute(record, static_cast<std::uint8_t>(a & 0x0F), Slots::kBoth);
    } else if (parameter >= 41 && parameter <= 46) {
        // The mask 0x8F keeps the text colour and the top bit, so only bits 4 to 6 take the new
        // background.
        SetAttribute(record, static_cast<std::uint8_t>(k() * 16 | (a & 0x8F)), Slots::kBoth);
    } else if (parameter == 47) {
        SetAttribute(record, static_cast<std::uint8_t>(7 * 16 | (a & 0x8F) | kBrightBit), Slots::kBoth);
    }
}

// One parameter of ESC [ ... m in the VT100 terminal: normal and reverse only.
void Vt100Colour(PortRecord &record, int parameter) {
    if (parameter == 0)
        SetAttribute(record, kWhiteOnBlack, Slots::kBoth);
    else if (parameter == 7)
        SetAttribute(record, Reversed(static_cast<std::uint8_t>(record.textAttr)), Slots::kBoth);
}

// Every parameter in turn; none counts as the single parameter 0.
void EachParam(const char *text, PortRecord &record, void (*apply)(PortRecord &, int)) {
    // The body runs before the first test, so an empty text still applies 0 once and resets the
    // colours. A trailing semicolon adds no parameter: "7;" applies 7 alone.
    bool more = true;
    while (more) {
        int value = 0;
        more = NextParam(text, value);
        apply(record, value);
    }
}

// Parameters count from 1 and the cursor from 0: "5;10" goes to row 4, column 9. A missing
// parameter stays 1 and an explicit 0 is treated like 1, so both mean the first row or column.
void MoveTo(PortRecord &record, const char *text) {
    int row = 1;
    int column = 1;
    NextParam(text, row);
    NextParam(text, column);
    SetTermCursor(record, row != 0 ? row - 1 : 0, column != 0 ? column - 1 : 0);
}

// The sequences both terminals carry out alike; false for the others.
bool SharedDispatch(std::uint8_t final, const char *text, PortRecord &record) {
    // A final handled here never reaches the switches of the two dispatchers, so a case added here
    // takes effect in both terminals.
    switch (final) {
    case '@': TermInsertChars(record, FirstParam(text, 1)); return true;
    case 'A': TermMoveUp(record, FirstParam(text, 1)); return true;
    case 'B': TermMoveDown(record, FirstParam(text, 1)); return true;
    case 'C': TermMoveRight(record, FirstParam(text, 1)); return true;
    case 'D': TermMoveLeft(record, FirstParam(text, 1)); return true;
    case 'H':
    case 'f': MoveTo(record, text); return true;
    case 'L': TermInsertLines(record, FirstParam(text, 1)); return true;
    case 'M': TermDeleteLines(record, FirstParam(text, 1)); return true;
    case 'P': TermDeleteChars(record, FirstParam(text, 1)); return true;
    default: return false;
    }
}

// Keeps the position only, not the attribute. There is one saved position per record, and a later
// save replaces it.
void SaveCursor(PortRecord &record) {
    record.savedRow = record.cursorRow;
    record.savedCol = record.cursorCol;
}

void RestoreCursor(PortRecord &record) { SetTermCursor(record, record.savedRow, record.savedCol); }

void Identify(const PortRecord &record) { CommPutString(record.commId, kIdentifyAnswer); }

void EraseInDisplay(PortRecord &record, const char *text) {
    const char *rest = SkipQuestionMark(text);
    const bool question = rest != text;
    const int row = Row(record);
    switch (FirstParam(rest, 0)) {
    case 0:
        TermEraseLine(record, row, Column(record));
        // The cursor's own line is erased from its column above; the lines below it, up to and
        // including winBottom, are erased from column 0.
        for (int r = row + 1; r <= record.winBottom; ++r) TermEraseLine(record, r, 0);
        break;
    case 1:
        // With the cursor on the top row there are no whole lines above it, and only the start of
        // its own line is erased.
        if (row > record.winTop) {
            // A cursor far below the window leaves lines past its last,
            // which have nothing to erase.
            const int last = std::min(question ? row - 1 : row - record.winTop - 1, int{record.winBottom});
            for (int r = 0; r <= last; ++r) TermEraseLine(record, r, 0);
        }
        TermEraseLineStart(record, row, Column(record));
        break;
    case 2:
        TermClearWindow(record);
        break;
    default:
        break;
    }
}

void EraseInLine(PortRecord &record, const char *text) {
    switch (FirstParam(SkipQuestionMark(text), 0)) {
    case 0: TermEraseLine(record, Row(record), Column(record)); break;
    case 1: TermEraseLineStart(record, Row(record), Column(record)); break;
    case 2: TermEraseLine(record, Row(record), 0); break;
    default: break;
    }
}

// Compares just the first two characters, so a list that begins with this mode, such as "?1;7",
// matches too.
bool NamesCursorKeyMode(const char *text) { return std::strncmp(text, "?1", 2) == 0; }

}  // namespace

bool NextParam(const char *&text, int &value) {
    if (*text == '\0') return false;
    // The digits are scanned with a copy, because text must still stand at the parameter's start
    // for the semicolon search below.
    const char *p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    // Unsigned 16-bit arithmetic makes long numbers wrap in a defined way: "65537" gives 1, and
    // "40000" comes out as -25536 once converted to signed.
    std::uint16_t number = 0;
    for (; *p >= '0' && *p <= '9'; ++p) number = static_cast<std::uint16_t>(number * 10 + (*p - '0'));
    if (negative) number = static_cast<std::uint16_t>(-number);
    value = static_cast<std::int16_t>(number);
    // Whatever stands between the digits and the semicolon is skipped: "3x;7" gives 3 and leaves
    // "7".
    const char *semicolon = std::strchr(text, ';');
    text = semicolon != nullptr ? semicolon + 1 : text + std::strlen(text);
    return *text != '\0';
}

void AnsiDispatch(std::uint8_t final, const char *text, PortRecord &record) {
    if (SharedDispatch(final, text, record)) return;
    switch (final) {
    // The parameter is not looked at: any J clears the whole window and sends the cursor to row 0,
    // column 0, unlike the VT100 form.
    case 'J':
        TermClearWindow(record);
        SetTermCursor(record, 0, 0);
        break;
    case 'K': TermEraseLine(record, Row(record), Column(record)); break;
    case 's': SaveCursor(record); break;
    case 'u': RestoreCursor(record); break;
    case 'm': EachParam(text, record, AnsiColour); break;
    default: break;
    }
}

// Finals 7 and 8 arrive here both as control sequences and from Vt100Escape.
void Vt100Dispatch(std::uint8_t final, const char *text, PortRecord &record) {
    if (SharedDispatch(final, text, record)) return;
    switch (final) {
    case '7': SaveCursor(record); break;
    case '8': RestoreCursor(record); break;
    case 'J': EraseInDisplay(record, text); break;
    case 'K': EraseInLine(record, text); break;
    case 'c': Identify(record); break;
    case 'h':
        // Other modes are accepted without effect.
        if (NamesCursorKeyMode(text)) record.appCursorKeys = 1;
        break;
    case 'l':
        if (NamesCursorKeyMode(text)) record.appCursorKeys = 0;
        break;
    case 'm': EachParam(text, record, Vt100Colour); break;
    // ESC [ top ; bottom r is accepted: scrolling always takes the whole window.
    default: break;
    }
}

// The same letter means different things here and in a control sequence: D and M are index and
// reverse index here, but move left and delete lines in SharedDispatch. Only 7 and 8 may therefore
// be passed on to Vt100Dispatch.
void Vt100Escape(std::uint8_t final, PortRecord &record) {
    const int row = Row(record);
    switch (final) {
    case '7':
    case '8': Vt100Dispatch(final, "", record); break;
    case 'D':  // index
        // Scrolls only when the cursor is on the last row or past it; otherwise the cursor moves
        // down and the text stays.
        if (row >= record.winBottom)
            TermScrollUp(record);
        else
            SetTermCursor(record, row + 1, Column(record));
        break;
    case 'E':  // next line: down, without scrolling, in the same column
        if (row + 1 <= record.winBottom)
            TermCursorDown(record, 1);
        else
            SetTermCursor(record, record.winBottom, Column(record));
        break;
    case 'M':  // reverse index
        // The mirror of index: at or above the top row the window scrolls down instead of the
        // cursor moving up.
        if (row <= record.winTop)
            TermScrollDown(record);
        else
            SetTermCursor(record, row - 1, Column(record));
        break;
    case 'Z': Identify(record); break;
    default: break;
    }
}

// The ANSI terminal acts on these two kinds only; any other action is dropped.
void AnsiPerform(const ParserAction &action, const char *text, PortRecord &record) {
    if (action.kind == ParserAction::kShow)
        TtyPutChar(record, action.ch);
    else if (action.kind == ParserAction::kControlSequence)
        AnsiDispatch(action.ch, text, record);
}

void Vt100Perform(const ParserAction &action, const char *text, PortRecord &record) {
    switch (action.kind) {
    case ParserAction::kShow: TtyPutChar(record, action.ch); break;
    case ParserAction::kCursorBack: TermCursorBack(record); break;
    case ParserAction::kControlSequence: Vt100Dispatch(action.ch, text, record); break;
    case ParserAction::kEscapeSequence: Vt100Escape(action.ch, record); break;
    case ParserAction::kNothing: break;
    }
}

}  // namespace pelion
