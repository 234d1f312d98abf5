// The window layer's records as the rest of the platform sees them.
#pragma once

#include <cstdint>

#include "pelion/platform/types.h"

namespace pelion::platform {

// A window procedure.
using WindowProc = std::intptr_t (*)(std::uintptr_t hwnd, std::uint32_t message,
                                     std::uint16_t wParam, std::int32_t lParam);

// The window's procedure; nullptr when it has none or is no window.
WindowProc WindowProcedure(Hwnd hwnd);
// Gives the window a procedure (nullptr: none) and returns the one it had;
// nullptr and no effect when hwnd is no window.
WindowProc SetWindowProcedure(Hwnd hwnd, WindowProc procedure);

}  // namespace pelion::platform
