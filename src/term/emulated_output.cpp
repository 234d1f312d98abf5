// PLSAYANSI, PLSAYVT100 and PLSAYVT52: a text shown in the port's terminal
// window as the terminal would show it had the text been received.
#include "term/emulated_output.h"

#include "comm/port_table.h"
#include "comm/result_codes.h"
#include "host/functions.h"
#include "host/handles.h"
#include "host/params.h"
#include "host/returns.h"
#include "term/ansi_vt100_dispatch.h"
#include "term/escape_parsers.h"
#include "term/term_window.h"
#include "term/vt52_dispatch.h"

namespace pelion {
namespace {

AnsiParser ansiParser{AnsiParser::Dialect::kDisplay};
Vt100Parser vt100Parser;
Vt52Parser vt52Parser;

// Shows the text argument of a display function through perform.  The
// port's window is created when it has none; otherwise the host's output
// position and the caret are put back where the record's cursor is.
template <class Perform>
void Show(ParamBlock *block, Perform perform) {
    Params params(block);
    PortRecord *record = PortRecordAt(params.integer(0));
    if (record == nullptr) return HostRetInt(0);
    ScopedBlock text(CopyCharParam(params.value(1).handle, params.value(1).length));
    if (!text) return HostRetInt(PLCNOMEMORY);
    if (record->termWindow == 0)
        OpenTermWindow(*record, true);
    else
        SetTermCursor(*record, record->cursorRow, record->cursorCol);
    for (const char *c = text.data(); *c != '\0'; ++c) perform(*record, static_cast<std::uint8_t>(*c));
    HostRetInt(0);
}

}  // namespace

void ResetDisplayParsers() {
    ansiParser = AnsiParser{AnsiParser::Dialect::kDisplay};
    vt100Parser = Vt100Parser{};
    vt52Parser = Vt52Parser{};
}

void PLSAYANSI(ParamBlock *block) {
    Show(block, [](PortRecord &record, std::uint8_t ch) {
        AnsiPerform(ansiParser.feed(ch), ansiParser.text(), record);
    });
}

void PLSAYVT100(ParamBlock *block) {
    Show(block, [](PortRecord &record, std::uint8_t ch) {
        ParserAction action = vt100Parser.feed(ch);
        // Shown text has no reverse index: ESC M is taken and does nothing.
        if (action.kind == ParserAction::kEscapeSequence && action.ch == 'M') return;
        Vt100Perform(action, vt100Parser.text(), record);
    });
}

void PLSAYVT52(ParamBlock *block) {
    Show(block, [](PortRecord &record, std::uint8_t ch) {
        Vt52Perform(vt52Parser.feed(ch), vt52Parser.text(), record);
    });
}

}  // namespace pelion
