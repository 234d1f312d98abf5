// The window layer: native window records that the host and the library
// share, their font cells and text metrics, their procedures, the focus and
// the carets, alerts and beeps.
//
// Every call taking a window does nothing (and answers 0 or false) for
// handle 0 and for a handle that names no window; only GetDC takes 0 as
// the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "pelion/platform/types.h"

struct TextMetrics {
    std::int16_t tmHeight;
    std::int16_t tmAscent;
    std::int16_t tmDescent;
    std::int16_t tmInternalLeading;
    std::int16_t tmExternalLeading;
    std::int16_t tmAveCharWidth;
    std::int16_t tmMaxCharWidth;
};

// Handle 0 is never a window.
bool IsWindow(Hwnd hwnd);
// A device context for the window (0 for a window that does not exist).
// Window 0 stands for the screen, whose context has the default cell.
Hdc GetDC(Hwnd hwnd);
// 1 when hdc was the window's context and is now released, else 0.
int ReleaseDC(Hwnd hwnd, Hdc hdc);
// Metrics of the window's font cell: tmHeight is the cell's height,
// tmAveCharWidth and tmMaxCharWidth its width.  False for an unknown
// context (or one whose window was destroyed).
bool GetTextMetrics(Hdc hdc, TextMetrics *metrics);

// ---- Window procedures and subclassing -----------------------------------

// What a window is sent: window, message, 16-bit and 32-bit parameters.
using WNDPROC = std::intptr_t (*)(Hwnd hwnd, std::uint32_t message, std::uint16_t wParam,
                                  std::int32_t lParam);

constexpr int GWL_WNDPROC = -4;
constexpr int GWW_HINSTANCE = -6;

// The answer of a window to every message: 0.  New windows have it as
// their procedure.
std::intptr_t DefWindowProc(Hwnd hwnd, std::uint32_t message, std::uint16_t wParam,
                            std::int32_t lParam);
// GWL_WNDPROC: the address of the window's procedure.  A window keeps no
// other long values: any other index answers 0.
std::intptr_t GetWindowLong(Hwnd hwnd, int index);
// GWL_WNDPROC: installs the procedure at address value (0: none, and the
// window then answers nothing) and returns the address of the one it
// replaced.  Any other index changes nothing and answers 0.
std::intptr_t SetWindowLong(Hwnd hwnd, int index, std::intptr_t value);
// GWW_HINSTANCE: the instance the window belongs to, which on this platform
// is the task that created it.  Any other index answers 0.
std::uint16_t GetWindowWord(Hwnd hwnd, int index);
// A procedure instance of procedure for instance.  Procedures need no data
// segment bound to them here, so the instance is the procedure itself.
WNDPROC MakeProcInstance(WNDPROC procedure, std::uint16_t instance);
// Calls procedure with the message and returns its answer; 0 for no
// procedure.
std::intptr_t CallWindowProc(WNDPROC procedure, Hwnd hwnd, std::uint32_t message,
                             std::uint16_t wParam, std::int32_t lParam);

// ---- Focus ---------------------------------------------------------------

// The window that has the keyboard focus, 0 when none of these windows has.
Hwnd GetFocus();
// Gives hwnd the focus as MoveFocus does and returns the window that had it.
// For handle 0 and for a handle that names no window nothing happens and
// the answer is 0.
Hwnd SetFocus(Hwnd hwnd);

// ---- Carets --------------------------------------------------------------

// Each window can have one caret: a solid block of width by height pixels
// whose top left corner is at (x, y) inside the window.  A new caret is at
// (0, 0) and hidden.  Hiding counts: a caret hidden twice shows again after
// two ShowCaret calls, and ShowCaret on a caret that shows changes nothing.
// False when the window has no caret (CreateCaret: is no window).
// CreateCaret replaces a caret the window has.
bool CreateCaret(Hwnd hwnd, int width, int height);
bool DestroyCaret(Hwnd hwnd);
bool SetCaretPos(Hwnd hwnd, int x, int y);
bool ShowCaret(Hwnd hwnd);
bool HideCaret(Hwnd hwnd);

constexpr unsigned MB_OK = 0x0000;
constexpr unsigned MB_ICONHAND = 0x0010;
constexpr unsigned MB_SYSTEMMODAL = 0x1000;
constexpr int IDOK = 1;

// By default writes the text to standard error and returns IDOK at once.
int MessageBox(Hwnd owner, const char *text, const char *caption, unsigned style);
bool MessageBeep(unsigned type);

namespace pelion::platform {

constexpr int kDefaultCellHeight = 16;
constexpr int kDefaultCellWidth = 8;

// Native windows, created by hosts behind their host windows.  Handles are
// never reused.  A cell whose sides are not both positive is ignored (the
// default at creation, the cell as it was for SetWindowFontCell).
Hwnd CreateNativeWindow(int cellHeight = kDefaultCellHeight,
                        int cellWidth = kDefaultCellWidth);
void DestroyNativeWindow(Hwnd hwnd);
void SetWindowFontCell(Hwnd hwnd, int cellHeight, int cellWidth);

// A host's notice that the keyboard focus moved to hwnd, or with 0 away
// from all of these windows (to the host's own input, say).  The window
// that loses the focus is sent WM_KILLFOCUS, then the one that gains it
// WM_SETFOCUS, each through its procedure and before MoveFocus returns.
// The wParam of both is 0: a handle does not fit in it.  A window told of
// its loss may take the focus back; the move then ends there.  Nothing
// happens when the focus is already there or hwnd names no window.  A
// window that is destroyed loses the focus without a message.
void MoveFocus(Hwnd hwnd);

// A window's caret as a host draws it, or none when it has no caret.
struct Caret {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool shown = false;
    friend bool operator==(const Caret &, const Caret &) = default;
};
std::optional<Caret> WindowCaret(Hwnd hwnd);

using MessageBoxHandler =
    std::function<int(Hwnd owner, const std::string &text, const std::string &caption,
                      unsigned style)>;
// Takes MessageBox over; an empty function restores the default.
void SetMessageBoxHandler(MessageBoxHandler handler);

using BeepHandler = std::function<void(unsigned type)>;
// Takes MessageBeep over (the default rings the terminal bell on stderr).
void SetBeepHandler(BeepHandler handler);

}  // namespace pelion::platform
