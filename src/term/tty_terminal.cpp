// TtyPutChar and the TTY terminal loop, PLTTYTERM.
#include "term/tty_terminal.h"

#include "comm/line_control.h"
#include "comm/result_codes.h"
#include "comm/transmit.h"
#include "comm/waiting.h"
#include "host/functions.h"
#include "host/params.h"
#include "host/returns.h"
#include "pelion/platform/window.h"
#include "term/term_screen.h"
#include "term/term_window.h"

namespace pelion {
namespace {

// Tab stops lie at columns 0, 8, 16 and so on, counted from 0.
constexpr int kTabWidth = 8;
constexpr unsigned kDefaultBeep = 0xFFFFFFFF;

// Both results count from 0 inside the window: winLeft 0 and winRight 79 give 79, the eightieth
// cell.
int LastColumn(const PortRecord &record) { return record.winRight - record.winLeft; }
int LastLine(const PortRecord &record) { return record.winBottom - record.winTop; }

// The character is drawn first, then the cursor moves. In an 80-column window a character written
// at column 79 leaves the cursor at column 0 of the next row, so a CR LF after a full line leaves
// an empty line. On the last row the row number stays and the text scrolls up instead.
void Printable(PortRecord &record, std::uint8_t ch) {
    TermDrawChar(record, ch);
    if (record.cursorCol == LastColumn(record)) {
        record.cursorCol = 0;
        if (record.cursorRow < LastLine(record))
            ++record.cursorRow;
        else
            TermScrollUp(record);
    } else {
        ++record.cursorCol;
    }
    SetTermCursor(record, record.cursorRow, record.cursorCol);
}

// The cursor steps back before the space is drawn, because drawing happens at the cursor; it then
// stays on the blanked cell.
void Backspace(PortRecord &record) {
    TermCursorBack(record);
    TermDrawChar(record, ' ');
    SetTermCursor(record, record.cursorRow, record.cursorCol);
}

void Tab(PortRecord &record) {
    int column = record.cursorCol;
    // The column moves at least once, so a tab at 5 goes to 8 and a tab at 8 goes on to 16.
    do {
        ++column;
    } while (column % kTabWidth != 0);
    SetTermCursor(record, record.cursorRow, column > record.winRight ? record.winRight : column);
}

// Only the row changes; a remote that wants column 0 must send a CR as well.
void LineFeed(PortRecord &record) {
    if (record.cursorRow < LastLine(record)) {
        SetTermCursor(record, record.cursorRow + 1, record.cursorCol);
        return;
    }
    // This scroll's rectangle ends one pixel short of the window's right edge.
    TermScrollRect(record, 0, 0, record.cellHeight * (record.winBottom + 1),
                   record.cellWidth * (record.winRight + 1) - 1, -record.cellHeight, 0);
}

void FormFeed(PortRecord &record) {
    TermClearWindow(record);
    SetTermCursor(record, 0, 0);
}

}  // namespace

void TtyPutChar(PortRecord &record, int ch) {
    // The unsigned byte keeps 128 to 255 above the space, so they are drawn and not taken for
    // controls.
    auto byte = static_cast<std::uint8_t>(ch);
    if (byte >= ' ') return Printable(record, byte);
    switch (byte) {
    case 7:
        MessageBeep(kDefaultBeep);
        break;
    case 8:
        Backspace(record);
        break;
    case 9:
        Tab(record);
        break;
    case 10:
        LineFeed(record);
        break;
    case 12:
        FormFeed(record);
        break;
    case 13:
        SetTermCursor(record, record.cursorRow, 0);
        break;
    default:
        break;
    }
}

void PLTTYTERM(ParamBlock *block) {
    int port = Params(block).integer(0);
    PortRecord *record = PortRecordAt(port);
    if (record == nullptr) return HostRetInt(PLCINVALIDPORT);
    OpenTermWindow(*record, true);
    for (;;) {
        int key = record->keySource(port);
        if (key != 0) {
            // This test comes before the send, so the exit key is neither transmitted nor echoed.
            if (static_cast<std::int16_t>(key) == record->exitKey) return HostRetInt(record->exitKey);
            auto byte = static_cast<std::uint8_t>(key);
            if (byte != 0) {
                CommPutByte(record->commId, byte);
                if (record->localEcho != 0) TtyPutChar(*record, byte);
            }
        }
        int ch = record->lineSource(record->commId);
        // Only a negative value means that nothing arrived; a received 0 is a character.
        if (ch >= 0) TtyPutChar(*record, ch);
        if (key == 0 && ch < 0) PumpOnce();
        // Tested at the end of every pass, so a lost carrier ends the loop even while characters
        // are still waiting.
        if (record->carrierWatch != 0 && CarrierPresent(record->commId) == 0)
            return HostRetInt(PLCNOCARRIER);
    }
}

}  // namespace pelion
