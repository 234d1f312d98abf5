// The window procedure the library installs in its terminal windows: it
// gives the window a caret at the cursor while the window has the focus,
// and passes every message on to the window's own procedure.
#include "comm/port_table.h"
#include "pelion/lck.h"
#include "pelion/platform/messages.h"
#include "pelion/platform/window.h"

namespace pelion {
namespace {

constexpr int kCaretWidth = 2;

// The port whose terminal window hwnd is, or nullptr.
PortRecord *TerminalOf(Hwnd hwnd) {
    if (hwnd == 0) return nullptr;
    for (int port = 0; port <= HighestPort(); ++port) {
        PortRecord *record = PortRecordAt(port);
        if (record != nullptr && record->termHwnd == hwnd) return record;
    }
    return nullptr;
}

}  // namespace
}  // namespace pelion

extern "C" intptr_t PLXH00001(uintptr_t hwnd, uint32_t message, uint16_t wParam, int32_t lParam) {
    const pelion::PortRecord *record = pelion::TerminalOf(hwnd);
    // Not a terminal window (or the library has been unloaded): the
    // default procedure answers.
    if (record == nullptr) return DefWindowProc(hwnd, message, wParam, lParam);
    if (message == WM_SETFOCUS) {
        CreateCaret(hwnd, pelion::kCaretWidth, record->cellHeight);
        SetCaretPos(hwnd, record->cellWidth * record->cursorCol, record->cellHeight * record->cursorRow);
        ShowCaret(hwnd);
    } else if (message == WM_KILLFOCUS) {
        HideCaret(hwnd);
        DestroyCaret(hwnd);
    }
    auto previous = reinterpret_cast<WNDPROC>(record->prevWndProc);
    return CallWindowProc(previous, hwnd, message, wParam, lParam);
}
