// Drawing the ZMODEM progress window through the host's window services.
// Every text is placed by pixels, from the font cell measured when the
// window opens.
#include "transfer/zmodem_status_window.h"

#include <charconv>
#include <cstring>

#include "comm/waiting.h"
#include "pelion/platform/window.h"
#include "transfer/status_window.h"

namespace pelion {
namespace {

constexpr int kRows = 11;
constexpr int kColumns = 40;
constexpr int kLabelColumn = 1;
constexpr int kValueColumn = 21;
constexpr int kValueColumnEnd = 39;  // values are cleared up to here
constexpr int kProbeSize = 100;      // pixels each way of the window the font is measured in
constexpr int kStatusScheme = 7;
constexpr int kActionShow = 3;       // done to the window right after it opens
constexpr int kBarLength = 10;
constexpr char kBarEmpty = static_cast<char>(0xB0);  // light shade
constexpr char kBarFull = static_cast<char>(0xDB);   // full block

enum Row {
    kRowProtocol = 0,
    kRowFileName = 1,
    kRowFileSize = 2,
    kRowBlockCheck = 3,
    kRowDirection = 4,
    kRowBytesDone = 5,
    kRowLastMessage = 6,
    kRowPercent = 7,
    kRowBar = 8,
};

constexpr const char *kLabels[kRows] = {
    "          PROTOCOL:",
    "         FILE NAME:",
    "         FILE SIZE:",
    "       BLOCK CHECK:",
    "TRANSFER DIRECTION:",
    " BYTES TRANSFERRED:",
    "      LAST MESSAGE:",
    "        % COMPLETE:",
    "  GRAPH % COMPLETE:",
    "",
    "   Press Ctrl-X to CANCEL Transfer",
};

class Painter {
public:
    explicit Painter(const ZmodemRecord &record)
        : window_(record.statusWindow), height_(record.charHeight), width_(record.charWidth) {}

    void text(int row, int column, const char *text) const {
        HostWinSetPos(window_, column * width_, row * height_);
        HostWinPutStr(window_, text);
    }
    void value(int row, const char *text) const { this->text(row, kValueColumn, text); }
    void number(int row, std::int32_t n, const char *suffix = "") const {
        char digits[24];
        auto [end, error] = std::to_chars(digits, digits + 12, n);
        std::strcpy(end, suffix);
        value(row, digits);
    }
    // Clears the value column of rows first to last.
    void clear(int first, int last) const {
        HostWinScroll(window_, first * height_, kValueColumn * width_, (last + 1) * height_ - 1,
                      kValueColumnEnd * width_, 0, 0);
    }

private:
    HostWindow window_;
    int height_;
    int width_;
};

// Measures the font cell in a probe window, then opens the status window
// at the record's place and writes the labels.
void Open(ZmodemRecord &record) {
    record.statusWindow = HostWinOpen(0, 0, kProbeSize, kProbeSize, LCK_WIN_FLAGS_STATUS,
                                      kStatusScheme, nullptr, kWindowBorder);
    auto native = static_cast<Hwnd>(HostWinNativeHandle(record.statusWindow));
    Hdc dc = GetDC(native);
    TextMetrics metrics{};
    GetTextMetrics(dc, &metrics);
    ReleaseDC(native, dc);
    record.charHeight = metrics.tmHeight;
    record.charWidth = metrics.tmAveCharWidth;
    HostWinAction(record.statusWindow, LCK_WIN_RELEASE);

    int h = record.charHeight;
    int w = record.charWidth;
    record.statusWindow = HostWinOpen(record.winRow * h, record.winCol * w, (record.winRow + kRows) * h,
                                      (record.winCol + kColumns) * w, LCK_WIN_FLAGS_STATUS,
                                      kStatusScheme, nullptr, kWindowBorder);
    HostWinAction(record.statusWindow, kActionShow);
    Painter painter(record);
    for (int row = 0; row < kRows; ++row) painter.text(row, kLabelColumn, kLabels[row]);
    painter.value(kRowProtocol, "ZMODEM");
    painter.value(kRowDirection, record.direction == kZmodemSending ? "Sending" : "Receiving");
}

void Progress(const ZmodemRecord &record) {
    Painter painter(record);
    painter.value(kRowBlockCheck, (record.state & kZmodemFrameCrc32) != 0 ? "CRC-32" : "CRC-16");
    painter.clear(kRowBytesDone, kRowBytesDone);
    painter.number(kRowBytesDone, record.bytesDone);
    if (record.fileLength == 0 || record.bytesDone > record.fileLength) return;
    std::int32_t percent = record.fileLength < 100 ? 100 : record.bytesDone / (record.fileLength / 100);
    if (percent > 100) percent = 100;
    if (percent < 0) percent = 0;
    painter.number(kRowPercent, percent, "%  ");
    int tenths = percent / 10;
    if (tenths >= 1) {
        char bar[kBarLength + 1] = {};
        std::memset(bar, kBarFull, static_cast<std::size_t>(tenths));
        painter.value(kRowBar, bar);
    }
}

void NewFile(const ZmodemRecord &record) {
    Painter painter(record);
    painter.clear(kRowFileName, kRowFileSize);
    painter.clear(kRowBlockCheck, kRowBlockCheck);
    painter.clear(kRowBytesDone, kRowBytesDone);
    painter.clear(kRowPercent, kRowPercent);
    painter.value(kRowPercent, "0 %   ");
    char bar[kBarLength + 1] = {};
    std::memset(bar, kBarEmpty, kBarLength);
    painter.value(kRowBar, bar);
    if (record.displayName == nullptr) return;
    painter.value(kRowFileName, record.displayName);
    painter.number(kRowFileSize, record.fileLength);
}

// Keeps the window up for the hold seconds, dispatching messages; a key
// ends the hold at once.
void Close(ZmodemRecord &record) {
    std::uint32_t seconds = record.holdSeconds > 0 ? static_cast<std::uint32_t>(record.holdSeconds) : 0;
    SecondCounter clock;
    while (clock.counted() < seconds) {
        if (PollKey() != 0) break;
        clock.poll();
        PumpOnce();
    }
    if (record.statusWindow == 0) return;
    HostWinAction(record.statusWindow, LCK_WIN_RELEASE);
    record.statusWindow = 0;
}

void Message(ZmodemRecord &record) {
    Painter painter(record);
    painter.clear(kRowLastMessage, kRowLastMessage);
    if (record.lastMessage == nullptr) return;
    painter.value(kRowLastMessage, record.lastMessage);
    record.lastMessage = nullptr;
}

}  // namespace

int ZmodemStatusWindow(ZmodemRecord &record, int event) {
    if (event == kStatusOpen) {
        Open(record);
    } else if (event == kStatusClose) {
        Close(record);
    } else if (record.statusWindow != 0) {
        // A window that could not be opened has nothing to draw into.
        if (event == kStatusProgress) Progress(record);
        if (event == kStatusNewFile) NewFile(record);
        if (event == kStatusMessage) Message(record);
    }
    return 1;
}

}  // namespace pelion
