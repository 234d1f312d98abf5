// Drawing the transfer progress window through the host's window services.
// Positions are pixels, worked out from the font cell measured once, when
// the window is first opened.
#include "transfer/status_window.h"

#include <cstdio>
#include <string>

#include "comm/waiting.h"
#include "pelion/platform/window.h"

namespace pelion {
namespace {

constexpr int kRows = 13;
constexpr int kColumns = 40;
constexpr int kLabelColumn = 1;
constexpr int kValueColumn = 21;
constexpr int kValueColumnEnd = 39;  // the value column is cleared up to here
constexpr int kClearedRows = 12;
constexpr int kProbeSize = 100;      // pixels each way of the window the font is measured in
constexpr int kStatusScheme = 7;
constexpr int kActionShow = 3;       // done to the window right after it opens
constexpr int kBarLength = 10;
constexpr std::uint8_t kBarEmpty = 176;  // light shade
constexpr std::uint8_t kBarFull = 219;   // full block

enum Row {
    kRowProtocol = 0,
    kRowFileName = 1,
    kRowFileSize = 2,
    kRowBlockCheck = 3,
    kRowDirection = 4,
    kRowBytesDone = 5,
    kRowBlocksDone = 6,
    kRowBlocksInFile = 7,
    kRowLastMessage = 8,
    kRowPercent = 9,
    kRowBar = 10,
};

constexpr const char *kLabels[kRows] = {
    "          PROTOCOL:",
    "         FILE NAME:",
    "         FILE SIZE:",
    "       BLOCK CHECK:",
    "TRANSFER DIRECTION:",
    " BYTES TRANSFERRED:",
    "BLOCKS TRANSFERRED:",
    "    BLOCKS IN FILE:",
    "      LAST MESSAGE:",
    "        % COMPLETE:",
    "  GRAPH % COMPLETE:",
    "",
    "   Press Ctrl-X to CANCEL Transfer",
};

constexpr const char *kProtocolNames[] = {"XMODEM",    "YMODEM",      "YMODEM BATCH", "ASCII",
                                          "1K-XMODEM", "1K-XMODEM-G", "YMODEM-G"};
constexpr const char *kBlockCheckNames[] = {"CRC     ", "CHECKSUM", "        "};
constexpr const char *kDirectionNames[] = {"Receiving", "Sending"};
constexpr const char *kBlankMessage = "                    ";  // twenty spaces

template <std::size_t N>
const char *NameAt(const char *const (&names)[N], int index) {
    return index >= 0 && static_cast<std::size_t>(index) < N ? names[index] : "";
}

class Painter {
public:
    explicit Painter(const TransferRecord &record) : record_(record) {}

    void text(int row, int column, const char *text) const {
        HostWinSetPos(record_.statusWindow, column * record_.charWidth, row * record_.charHeight);
        HostWinPutStr(record_.statusWindow, text);
    }
    void value(int row, const char *value) const { text(row, kValueColumn, value); }
    void number(int row, std::int32_t n) const {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d", static_cast<int>(n));
        value(row, digits);
    }
    // The bar: count cells of one kind from the value column on.
    void bar(int count, std::uint8_t cell) const {
        value(kRowBar, std::string(static_cast<std::size_t>(count), static_cast<char>(cell)).c_str());
    }

private:
    const TransferRecord &record_;
};

// The text after the last "\", "/" or ":" of a path; the whole text when
// it has none.
const char *FileNamePart(const char *path) {
    if (path == nullptr) return "";
    const char *name = path;
    for (const char *p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    return name;
}

// Measures the font cell in a probe window, then opens the status window
// at the record's place and writes the labels.
void OpenWindow(TransferRecord &record) {
    HostWindow probe = HostWinOpen(0, 0, kProbeSize, kProbeSize, LCK_WIN_FLAGS_STATUS, kStatusScheme,
                                   nullptr, kWindowBorder);
    auto native = static_cast<Hwnd>(HostWinNativeHandle(probe));
    Hdc dc = GetDC(native);
    TextMetrics metrics{};
    GetTextMetrics(dc, &metrics);
    record.charHeight = static_cast<std::uint16_t>(metrics.tmHeight);
    record.charWidth = static_cast<std::uint16_t>(metrics.tmAveCharWidth);
    ReleaseDC(native, dc);
    HostWinAction(probe, LCK_WIN_RELEASE);

    int h = record.charHeight;
    int w = record.charWidth;
    record.statusWindow = HostWinOpen(record.winRow * h, record.winCol * w, (record.winRow + kRows) * h,
                                      (record.winCol + kColumns) * w, LCK_WIN_FLAGS_STATUS,
                                      kStatusScheme, nullptr, kWindowBorder);
    HostWinAction(record.statusWindow, kActionShow);
    Painter painter(record);
    for (int row = 0; row < kRows; ++row) painter.text(row, kLabelColumn, kLabels[row]);
}

void StartFile(TransferRecord &record) {
    if (record.statusWindow == 0) {
        OpenWindow(record);
    } else {
        int h = record.charHeight;
        int w = record.charWidth;
        HostWinScroll(record.statusWindow, 0, kValueColumn * w, kClearedRows * h, kValueColumnEnd * w, 0,
                      0);
    }
    Painter painter(record);
    painter.value(kRowProtocol, NameAt(kProtocolNames, record.kind));
    painter.value(kRowFileName, FileNamePart(record.path));
    painter.number(kRowFileSize, record.fileSize);
    painter.value(kRowDirection, NameAt(kDirectionNames, record.direction));
    painter.number(kRowBlocksInFile, record.blocksInFile);
    painter.value(kRowLastMessage, "NONE");
    painter.value(kRowPercent, "0  %");
    painter.bar(kBarLength, kBarEmpty);
}

void ShowProgress(const TransferRecord &record) {
    Painter painter(record);
    if (record.blockNumber != 0) painter.value(kRowBlockCheck, NameAt(kBlockCheckNames, record.checkMode));
    if (record.phase != kPhaseFinished) {
        painter.number(kRowBytesDone, record.bytesDone);
        painter.number(kRowBlocksDone, record.blocksDone);
    }
    if (record.lastStatus != 0) {
        painter.value(kRowLastMessage, kBlankMessage);
        painter.value(kRowLastMessage, ResultCodeName(record.lastStatus));
    }
    // A receiver knows the size, and so the share done, only in a batch.
    if (record.direction != kSending && !IsBatchKind(record.kind)) return;
    bool complete = record.bytesDone >= record.fileSize;
    std::int64_t tenths = 0;
    if (complete)
        tenths = kBarLength;
    else if (record.fileSize != 0)
        tenths = std::int64_t{record.bytesDone} * kBarLength / record.fileSize;
    if (tenths == 0) return;
    if (complete) {
        painter.value(kRowPercent, "100 %");
    } else {
        char percent[16];
        std::snprintf(percent, sizeof percent, "%d %%",
                      static_cast<int>(std::int64_t{record.bytesDone} * 100 / record.fileSize));
        painter.value(kRowPercent, percent);
    }
    painter.bar(static_cast<int>(tenths), kBarFull);
}

// Keeps the window up for the hold seconds, dispatching messages; any key
// ends the hold early.
void Hold(const TransferRecord &record) {
    std::uint32_t seconds = record.holdSeconds > 0 ? static_cast<std::uint32_t>(record.holdSeconds) : 0;
    SecondCounter clock;
    while (clock.counted() < seconds) {
        if (PollKey() != 0) break;
        clock.poll();
        PumpOnce();
    }
}

}  // namespace

int StatusWindow(TransferRecord &record) {
    if (record.phase == kPhaseStarting) StartFile(record);
    // A batch that fails before its first file has no window: nothing to
    // show and nothing to hold.
    if (record.statusWindow == 0) return 1;
    ShowProgress(record);
    if (record.phase != kPhaseFinished) return 1;

    Painter(record).value(kRowProtocol, record.lastStatus == 0 ? "Transfer Complete" : "Transfer Error");
    if (IsBatchKind(record.kind)) return 1;
    Hold(record);
    HostWinAction(record.statusWindow, LCK_WIN_RELEASE);
    record.statusWindow = 0;
    return 1;
}

}  // namespace pelion
