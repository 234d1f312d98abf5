// The window layer: native window records that the host and the library
// share, their font cells and text metrics, alerts and beeps.
#pragma once

#include <cstdint>
#include <functional>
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

using MessageBoxHandler =
    std::function<int(Hwnd owner, const std::string &text, const std::string &caption,
                      unsigned style)>;
// Takes MessageBox over; an empty function restores the default.
void SetMessageBoxHandler(MessageBoxHandler handler);

using BeepHandler = std::function<void(unsigned type)>;
// Takes MessageBeep over (the default rings the terminal bell on stderr).
void SetBeepHandler(BeepHandler handler);

}  // namespace pelion::platform
