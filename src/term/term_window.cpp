// Creating the terminal window, its cursor and caret, drawing with the
// caret hidden, the key readers and PLWINCTRL.
#include "term/term_window.h"

#include <cstring>

#include "comm/receive.h"
#include "host/functions.h"
#include "host/params.h"
#include "host/returns.h"
#include "host/services.h"
#include "pelion/platform/window.h"
#include "term/exit_keys.h"
#include "term/term_settings.h"

namespace pelion {
namespace {

// The colour list and border characters every terminal window is opened
// with; the border is code page 437's double-line box, twice.
constexpr std::uint8_t kColourTable[] = {0x70, 0x04, 0x7F, 0x1B, 0x62, 0x6E,
                                         0x5D, 0xDC, 0x2E, 0x30, 0x31, 0x00};
constexpr std::uint8_t kBorder[16] = {0xCD, 0xCD, 0xBA, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC,
                                      0xCD, 0xCD, 0xBA, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC};
constexpr int kColourScheme = -1;
constexpr int kProbeSize = 100;  // pixels each way of the window the font is measured in

// HostWinAction sub-codes besides LCK_WIN_CLEAR and LCK_WIN_RELEASE.
constexpr int kWinShow = 3;
constexpr int kWinBringToFront = 4;  // to the front as the active window
// The sub-codes PLWINCTRL passes on for its codes -4 and -3; what they do
// is the host's.
constexpr int kWinSubCode2 = 2;
constexpr int kWinSubCode5 = 5;

constexpr int kReadKeyMode = 2;
constexpr int kDeleteKey = 127;
constexpr int kBackspace = 8;

HostWindow OpenWindow(int top, int left, int bottom, int right) {
    return HostWinOpen(top, left, bottom, right, LCK_WIN_FLAGS_TERMINAL, kColourScheme,
                       kColourTable, kBorder);
}

// Measures the font cell in a window opened for that alone.  A host
// without native windows gives handle 0, whose context has the default cell.
void MeasureFont(PortRecord &record) {
    HostWindow probe = OpenWindow(0, 0, kProbeSize, kProbeSize);
    auto native = static_cast<Hwnd>(HostWinNativeHandle(probe));
    TextMetrics metrics{};
    metrics.tmHeight = platform::kDefaultCellHeight;
    metrics.tmAveCharWidth = platform::kDefaultCellWidth;
    Hdc dc = GetDC(native);
    GetTextMetrics(dc, &metrics);
    ReleaseDC(native, dc);
    record.cellHeight = static_cast<std::uint16_t>(metrics.tmHeight);
    record.cellWidth = static_cast<std::uint16_t>(metrics.tmAveCharWidth);
    HostWinAction(probe, LCK_WIN_RELEASE);
}

// Puts the library's window procedure in front of the window's own.
void Subclass(PortRecord &record) {
    record.prevWndProc = GetWindowLong(record.termHwnd, GWL_WNDPROC);
    WNDPROC instance = MakeProcInstance(PLXH00001, GetWindowWord(record.termHwnd, GWW_HINSTANCE));
    record.termWndProc = reinterpret_cast<std::intptr_t>(instance);
    SetWindowLong(record.termHwnd, GWL_WNDPROC, record.termWndProc);
}

// Hides the window's caret for as long as it lives.
class CaretHidden {
public:
    explicit CaretHidden(const PortRecord &record) : hwnd_(record.termHwnd) { HideCaret(hwnd_); }
    ~CaretHidden() { ShowCaret(hwnd_); }
    CaretHidden(const CaretHidden &) = delete;
    CaretHidden &operator=(const CaretHidden &) = delete;

private:
    Hwnd hwnd_;
};

}  // namespace

int OpenTermWindow(PortRecord &record, bool activate) {
    if (record.termWindow != 0) {
        if (activate) {
            HostWinAction(record.termWindow, kWinBringToFront);
            HostWinAction(record.termWindow, kWinShow);
        }
        return 1;
    }
    record.winBottom = TermSetting(kTermWinBottom);
    record.winRight = TermSetting(kTermWinRight);
    record.winTop = TermSetting(kTermWinTop);
    record.winLeft = TermSetting(kTermWinLeft);
    MeasureFont(record);
    const int h = record.cellHeight;
    const int w = record.cellWidth;
    record.termWindow =
        OpenWindow(h * record.winTop, w * record.winLeft, h * (record.winBottom + 1), w * (record.winRight + 1));
    if (TermTitleSetting()[0] != '\0') {
        std::strncpy(record.termTitle, TermTitleSetting(), kTermTitleSize - 1);
        record.termTitle[kTermTitleSize - 1] = '\0';
        HostWinSetTitle(record.termWindow, record.termTitle);
    }
    record.cursorRow = 0;
    record.cursorCol = 0;
    record.termHwnd = static_cast<Hwnd>(HostWinNativeHandle(record.termWindow));
    record.textAttr = TermSetting(kTermTextAttr);
    Subclass(record);
    HostWinSetColor(record.termWindow, kWindowColourSlot, 0x00);
    HostWinSetColor(record.termWindow, kTextColourSlot, 0x0F);
    TermClearWindow(record);
    if (activate) {
        HostWinAction(record.termWindow, kWinShow);
        HostWinAction(record.termWindow, kWinBringToFront);
        SetFocus(record.termHwnd);
    }
    SetTermCursor(record, 0, 0);
    record.keySource = ExitKeyListLoaded() ? ReadTermKeyExitList : ReadTermKey;
    record.lineSource = CommGetByte;
    record.localEcho = TermSetting(kTermLocalEcho);
    record.exitKey = static_cast<std::int16_t>(TermSetting(kTermExitKey));
    record.carrierWatch = TermSetting(kTermCarrierWatch);
    record.rxEndChar = static_cast<std::int16_t>(TermSetting(kTermRxEndChar));
    return 1;
}

void SetTermCursor(PortRecord &record, int row, int column) {
    record.cursorRow = static_cast<std::uint16_t>(row);
    record.cursorCol = static_cast<std::uint16_t>(column);
    const int x = record.cellWidth * record.cursorCol;
    const int y = record.cellHeight * record.cursorRow;
    HostWinSetPos(record.termWindow, x, y);
    HideCaret(record.termHwnd);
    SetCaretPos(record.termHwnd, x, y);
    ShowCaret(record.termHwnd);
}

void TermDrawChar(PortRecord &record, std::uint8_t ch) {
    CaretHidden hidden(record);
    HostWinPutChar(record.termWindow, ch);
}

void TermScrollRect(PortRecord &record, int top, int left, int bottom, int right, int dy, int dx) {
    CaretHidden hidden(record);
    HostWinScroll(record.termWindow, top, left, bottom, right, dy, dx);
}

void TermClearWindow(PortRecord &record) {
    CaretHidden hidden(record);
    HostWinAction(record.termWindow, LCK_WIN_CLEAR);
}

int ReadTermKey(int) {
    int key = HostReadKey(kReadKeyMode);
    return key == kDeleteKey ? kBackspace : key;
}

int ReadTermKeyExitList(int port) {
    int key = ReadTermKey(port);
    if (key != 0 && IsListedExitKey(static_cast<std::int16_t>(key))) {
        if (PortRecord *record = PortRecordAt(port)) record->exitKey = static_cast<std::int16_t>(key);
    }
    return key;
}

void PLWINCTRL(ParamBlock *block) {
    Params params(block);
    PortRecord *record = PortRecordAt(params.integer(0));
    if (record != nullptr && record->termWindow != 0) {
        switch (params.integer(1)) {
        case -1:
            HostWinAction(record->termWindow, LCK_WIN_RELEASE);
            record->termWindow = 0;
            break;
        case -2:
            HostWinAction(record->termWindow, kWinShow);
            HostWinAction(record->termWindow, kWinBringToFront);
            break;
        case -3:
            HostWinAction(record->termWindow, kWinSubCode5);
            break;
        case -4:
            HostWinAction(record->termWindow, kWinSubCode2);
            break;
        default:
            break;
        }
    }
    HostRetInt(0);
}

}  // namespace pelion
