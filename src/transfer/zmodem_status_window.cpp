// Drawing the ZMODEM progress window through the host's window services.
// Every text is placed by pixels, from the font cell measured when the
// window opens.
#include "transfer/zmodem_status_window.h"

#include <algorithm>

#include "transfer/status_layout.h"

namespace pelion {
namespace {

constexpr int kRows = 11;
constexpr std::uint8_t kBarEmpty = 0xB0;  // light shade
constexpr std::uint8_t kBarFull = 0xDB;   // full block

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

StatusPainter PainterOf(const ZmodemRecord &record) {
    return StatusPainter(record.statusWindow, record.charHeight, record.charWidth);
}

// Clears the value column of rows first to last.
void Clear(const StatusPainter &painter, int first, int last) {
    painter.clear(painter.top(first), painter.top(last + 1) - 1);
}

void Open(ZmodemRecord &record) {
    OpenedStatusWindow opened = OpenStatusWindow(record.winRow, record.winCol, kRows, kLabels);
    record.statusWindow = opened.window;
    record.charHeight = static_cast<std::int16_t>(opened.charHeight);
    record.charWidth = static_cast<std::int16_t>(opened.charWidth);
    StatusPainter painter = PainterOf(record);
    painter.value(kRowProtocol, "ZMODEM");
    painter.value(kRowDirection, record.direction == kZmodemSending ? "Sending" : "Receiving");
}

ZmodemProgress ProgressOf(const ZmodemRecord &record) {
    return {record.bytesDone, record.fileLength, (record.state & kZmodemFrameCrc32) != 0};
}

// The percentage a progress drawing shows, -1 when it shows none.
std::int32_t ShownPercent(const ZmodemProgress &progress) {
    if (progress.fileLength == 0 || progress.bytesDone > progress.fileLength) return -1;
    std::int32_t percent =
        progress.fileLength < 100 ? 100 : progress.bytesDone / (progress.fileLength / 100);
    return std::clamp<std::int32_t>(percent, 0, 100);
}

void Progress(const ZmodemRecord &record, const ZmodemProgress &progress) {
    StatusPainter painter = PainterOf(record);
    painter.value(kRowBlockCheck, progress.crc32 ? "CRC-32" : "CRC-16");
    Clear(painter, kRowBytesDone, kRowBytesDone);
    painter.number(kRowBytesDone, progress.bytesDone);
    std::int32_t percent = ShownPercent(progress);
    if (percent < 0) return;
    painter.number(kRowPercent, percent, "%  ");
    int tenths = percent / 10;
    if (tenths >= 1) painter.bar(kRowBar, tenths, kBarFull);
}

// Whether drawing the later progress writes over every cell that drawing
// the earlier one writes (the bytes are cleared first), so that the
// earlier need not be drawn first.
bool Covers(const ZmodemProgress &later, const ZmodemProgress &earlier) {
    std::int32_t before = ShownPercent(earlier);
    std::int32_t after = ShownPercent(later);
    if (before < 0) return true;
    bool textAsLong = after >= 100 || before < 10 || (after >= 10 && before < 100);
    return after >= 0 && textAsLong && after / 10 >= before / 10;
}

void NewFile(const ZmodemRecord &record) {
    StatusPainter painter = PainterOf(record);
    Clear(painter, kRowFileName, kRowFileSize);
    Clear(painter, kRowBlockCheck, kRowBlockCheck);
    Clear(painter, kRowBytesDone, kRowBytesDone);
    Clear(painter, kRowPercent, kRowPercent);
    painter.value(kRowPercent, "0 %   ");
    painter.bar(kRowBar, kStatusBarLength, kBarEmpty);
    if (record.displayName == nullptr) return;
    painter.value(kRowFileName, record.displayName);
    painter.number(kRowFileSize, record.fileLength);
}

void Message(ZmodemRecord &record) {
    StatusPainter painter = PainterOf(record);
    Clear(painter, kRowLastMessage, kRowLastMessage);
    if (record.lastMessage == nullptr) return;
    painter.value(kRowLastMessage, record.lastMessage);
    record.lastMessage = nullptr;
}

// What a skipped progress event would have drawn.
void DrawOwed(void *context) {
    auto &record = *static_cast<ZmodemRecord *>(context);
    Progress(record, record.owedProgress);
    record.pace.drewProgress();
}

}  // namespace

int ZmodemStatusWindow(ZmodemRecord &record, int event) {
    // Progress waits for its turn; every other event first draws the
    // progress still owed, so that it shows the latest state.
    if (event == kStatusProgress && record.statusWindow != 0 && !record.pace.progressDue()) {
        record.owedProgress = ProgressOf(record);
        record.pace.owe(DrawOwed, &record);
        return 1;
    }
    // Progress owed needs no drawing of its own when this one writes over
    // all of it.
    if (event == kStatusProgress && record.pace.owes() && Covers(ProgressOf(record), record.owedProgress))
        record.pace.forgive();
    record.pace.settle();
    if (event == kStatusOpen) {
        Open(record);
        record.pace.drew();
    } else if (event == kStatusClose) {
        HoldAndRelease(record.statusWindow, record.holdSeconds);
    } else if (record.statusWindow != 0) {
        // A window that could not be opened has nothing to draw into.
        if (event == kStatusProgress) {
            Progress(record, ProgressOf(record));
            record.pace.drewProgress();
        }
        if (event == kStatusNewFile) {
            NewFile(record);
            record.pace.newFile();
            record.pace.drew();
        }
        if (event == kStatusMessage) {
            Message(record);
            record.pace.drew();
        }
    }
    return 1;
}

}  // namespace pelion
