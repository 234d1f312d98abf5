// The keyboard focus and the messages that tell windows of its moves.
#include "pelion/platform/messages.h"
#include "pelion/platform/window.h"
#include "window_records.h"

namespace {

// Sends a message: the window's procedure runs now, outside the window
// layer's lock, so that it may use the layer (its caret above all).
void Send(Hwnd hwnd, std::uint32_t message) {
    CallWindowProc(pelion::platform::WindowProcedure(hwnd), hwnd, message, 0, 0);
}

}  // namespace

Hwnd GetFocus() { return pelion::platform::FocusWindow(); }

Hwnd SetFocus(Hwnd hwnd) {
    if (!IsWindow(hwnd)) return 0;
    Hwnd previous = GetFocus();
    pelion::platform::MoveFocus(hwnd);
    return previous;
}

namespace pelion::platform {

void MoveFocus(Hwnd hwnd) {
    Hwnd previous = FocusWindow();
    if (hwnd == previous || (hwnd != 0 && !IsWindow(hwnd))) return;
    // The focus passes through none: a window told of its loss may take
    // the focus itself, and the move it interrupted then ends there.
    if (previous != 0) {
        if (!ReplaceFocus(previous, 0)) return;
        Send(previous, WM_KILLFOCUS);
    }
    if (hwnd != 0 && ReplaceFocus(0, hwnd)) Send(hwnd, WM_SETFOCUS);
}

}  // namespace pelion::platform
