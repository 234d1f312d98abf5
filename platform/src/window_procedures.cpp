// Window procedures: the default one, reading and replacing a window's
// procedure (subclassing), procedure instances and calling a procedure.
#include "pelion/platform/window.h"
#include "window_records.h"

std::intptr_t DefWindowProc(Hwnd, std::uint32_t, std::uint16_t, std::int32_t) { return 0; }

std::intptr_t GetWindowLong(Hwnd hwnd, int index) {
    if (index != GWL_WNDPROC) return 0;
    return reinterpret_cast<std::intptr_t>(pelion::platform::WindowProcedure(hwnd));
}

std::intptr_t SetWindowLong(Hwnd hwnd, int index, std::intptr_t value) {
    // The answer 0 stands for a refused index, for no window and also for a window that had no
    // procedure. A window destroyed after this test is caught again by SetWindowProcedure, which
    // then changes nothing.
    if (index != GWL_WNDPROC || !IsWindow(hwnd)) return 0;
    WNDPROC previous =
        pelion::platform::SetWindowProcedure(hwnd, reinterpret_cast<WNDPROC>(value));
    return reinterpret_cast<std::intptr_t>(previous);
}

std::uint16_t GetWindowWord(Hwnd hwnd, int index) {
    if (index != GWW_HINSTANCE) return 0;
    return pelion::platform::WindowInstance(hwnd);
}

// No thunk is made: the result is the procedure itself, whatever the instance.
WNDPROC MakeProcInstance(WNDPROC procedure, std::uint16_t) { return procedure; }

std::intptr_t CallWindowProc(WNDPROC procedure, Hwnd hwnd, std::uint32_t message,
                             std::uint16_t wParam, std::int32_t lParam) {
    // A null procedure answers 0 as DefWindowProc does, so a subclass may pass on the null that
    // SetWindowLong gave it.
    return procedure == nullptr ? 0 : procedure(hwnd, message, wParam, lParam);
}
