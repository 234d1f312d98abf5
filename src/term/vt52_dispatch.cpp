// Vt52Dispatch: cursor keys mode, cursor moves and addressing, reverse line
// feed, erasing and the identify answer.
#include "term/vt52_dispatch.h"

#include "comm/transmit.h"
#include "term/term_screen.h"
#include "term/term_window.h"
#include "term/tty_terminal.h"

namespace pelion {
namespace {

constexpr const char *kIdentifyAnswer = "\x1b/Z";
// Coordinate characters count from the space.
constexpr int kCoordinateBase = 32;

void ReverseLineFeed(PortRecord &record) {
    if (record.cursorRow - 1 < record.winTop)
        TermInsertLines(record, 1);
    else
        TermCursorUp(record, 1);
}

void EraseToEndOfScreen(PortRecord &record) {
    TermEraseLine(record, record.cursorRow, record.cursorCol);
    for (int r = record.cursorRow + 1; r <= record.winBottom; ++r) TermEraseLine(record, r, record.winLeft);
    SetTermCursor(record, record.cursorRow, record.cursorCol);
}

// ESC Y row column.  Nothing stops a coordinate below the space from
// moving the cursor above or left of the window.
void Address(PortRecord &record, const char *text) {
    int row = static_cast<std::uint8_t>(text[0]) - kCoordinateBase;
    int column = static_cast<std::uint8_t>(text[1]) - kCoordinateBase;
    SetTermCursor(record, row > record.winBottom ? record.winBottom : row,
                  column > record.winRight ? record.winRight : column);
}

}  // namespace

void Vt52Dispatch(std::uint8_t final, const char *text, PortRecord &record) {
    switch (final) {
    case '=': record.appCursorKeys = 1; break;
    case '>': record.appCursorKeys = 0; break;
    case 'A': TermMoveUp(record, 1); break;
    case 'B': TermMoveDown(record, 1); break;
    case 'C': TermMoveRight(record, 1); break;
    case 'D': TermMoveLeft(record, 1); break;
    case 'H': SetTermCursor(record, 0, 0); break;
    case 'I': ReverseLineFeed(record); break;
    case 'J': EraseToEndOfScreen(record); break;
    case 'K': TermEraseLine(record, record.cursorRow, record.cursorCol); break;
    case 'Y': Address(record, text); break;
    case 'Z': CommPutString(record.commId, kIdentifyAnswer); break;
    default: break;
    }
}

void Vt52Perform(const ParserAction &action, const char *text, PortRecord &record) {
    switch (action.kind) {
    case ParserAction::kShow: TtyPutChar(record, action.ch); break;
    case ParserAction::kCursorBack: TermCursorBack(record); break;
    case ParserAction::kEscapeSequence: Vt52Dispatch(action.ch, text, record); break;
    case ParserAction::kControlSequence:
    case ParserAction::kNothing: break;
    }
}

}  // namespace pelion
