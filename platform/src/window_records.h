// The window layer's records as the rest of the platform sees them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "pelion/platform/types.h"
#include "pelion/platform/window.h"

namespace pelion::platform {

// A window procedure.
using WindowProc = WNDPROC;

// The window's procedure; nullptr when it has none or is no window.
WindowProc WindowProcedure(Hwnd hwnd);
// Gives the window a procedure (nullptr: none) and returns the one it had;
// nullptr and no effect when hwnd is no window.
WindowProc SetWindowProcedure(Hwnd hwnd, WindowProc procedure);
// The task that created the window; 0 when hwnd is no window.
Task WindowInstance(Hwnd hwnd);

// A caret as the window layer keeps it: what hosts see of it, and how many
// times more it has been hidden than shown (it shows at 0).
struct CaretRecord {
    Caret caret;
    int hidden = 1;
};
// Runs change on the window's caret (none: the window has no caret) under
// the window layer's lock and returns its answer; false when hwnd is no
// window.  change must not call back into the window layer.
bool ChangeCaret(Hwnd hwnd, const std::function<bool(std::optional<CaretRecord> &caret)> &change);

// The window that has the focus (0: none).
Hwnd FocusWindow();
// Moves the focus from the window that has it to another (0: none); false,
// and nothing changes, when from does not have it or to is no window.
bool ReplaceFocus(Hwnd from, Hwnd to);

}  // namespace pelion::platform
