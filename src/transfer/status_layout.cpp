// Drawing the transfer status windows through the host's window services.
// Every text is placed by pixels, from the font cell measured when the
// window opens.
#include "transfer/status_layout.h"

#include <charconv>
#include <cstring>

#include "comm/waiting.h"
#include "pelion/platform/window.h"

namespace pelion {
namespace {

constexpr int kColumns = 40;
constexpr int kLabelColumn = 1;
constexpr int kValueColumnEnd = 39;  // values are cleared up to here
constexpr int kProbeSize = 100;      // pixels each way of the window the font is measured in
constexpr int kStatusScheme = 7;
constexpr int kActionShow = 3;       // done to the window right after it opens

}  // namespace

void StatusPainter::text(int row, int column, const char *text) const {
    HostWinSetPos(window_, column * width_, row * height_);
    HostWinPutStr(window_, text);
}

void StatusPainter::number(int row, std::int32_t n, const char *suffix) const {
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + 12, n);
    std::strncpy(end, suffix, static_cast<std::size_t>(digits + sizeof digits - 1 - end));
    digits[sizeof digits - 1] = '\0';
    value(row, digits);
}

void StatusPainter::bar(int row, int count, std::uint8_t cell) const {
    char cells[kStatusBarLength + 1] = {};
    std::memset(cells, cell, static_cast<std::size_t>(count < kStatusBarLength ? count : kStatusBarLength));
    value(row, cells);
}

void StatusPainter::clear(int top, int bottom) const {
    HostWinScroll(window_, top, kStatusValueColumn * width_, bottom, kValueColumnEnd * width_, 0, 0);
}

OpenedStatusWindow OpenStatusWindow(int winRow, int winCol, int rows, const char *const labels[]) {
    HostWindow probe = HostWinOpen(0, 0, kProbeSize, kProbeSize, LCK_WIN_FLAGS_STATUS, kStatusScheme,
                                   nullptr, kWindowBorder);
    auto native = static_cast<Hwnd>(HostWinNativeHandle(probe));
    Hdc dc = GetDC(native);
    TextMetrics metrics{};
    GetTextMetrics(dc, &metrics);
    ReleaseDC(native, dc);
    HostWinAction(probe, LCK_WIN_RELEASE);

    int h = metrics.tmHeight;
    int w = metrics.tmAveCharWidth;
    HostWindow window = HostWinOpen(winRow * h, winCol * w, (winRow + rows) * h, (winCol + kColumns) * w,
                                    LCK_WIN_FLAGS_STATUS, kStatusScheme, nullptr, kWindowBorder);
    HostWinAction(window, kActionShow);
    StatusPainter painter(window, h, w);
    for (int row = 0; row < rows; ++row) painter.text(row, kLabelColumn, labels[row]);
    return {window, h, w};
}

void HoldAndRelease(HostWindow &window, std::int16_t holdSeconds) {
    std::uint32_t seconds = holdSeconds > 0 ? static_cast<std::uint32_t>(holdSeconds) : 0;
    SecondCounter clock;
    while (clock.counted() < seconds) {
        if (PollKey() != 0) break;
        clock.poll();
        PumpOnce();
    }
    if (window == 0) return;
    HostWinAction(window, LCK_WIN_RELEASE);
    window = 0;
}

}  // namespace pelion
