// Drawing the transfer progress window through the host's window services.
// Positions are pixels, worked out from the font cell measured once, when
// the window is first opened.
#include "transfer/status_window.h"

#include <cstdio>
#include <cstring>

#include "transfer/status_layout.h"

namespace pelion {
namespace {

constexpr int kRows = 13;
constexpr int kClearedRows = 12;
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

StatusPainter PainterOf(const TransferRecord &record) {
    return StatusPainter(record.statusWindow, record.charHeight, record.charWidth);
}

// The text after the last "\", "/" or ":" of a path; the whole text when
// it has none.
const char *FileNamePart(const char *path) {
    if (path == nullptr) return "";
    const char *name = path;
    for (const char *p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    return name;
}

void StartFile(TransferRecord &record) {
    if (record.statusWindow == 0) {
        OpenedStatusWindow opened = OpenStatusWindow(record.winRow, record.winCol, kRows, kLabels);
        record.statusWindow = opened.window;
        record.charHeight = static_cast<std::uint16_t>(opened.charHeight);
        record.charWidth = static_cast<std::uint16_t>(opened.charWidth);
    } else {
        StatusPainter painter = PainterOf(record);
        painter.clear(0, painter.top(kClearedRows));
    }
    StatusPainter painter = PainterOf(record);
    painter.value(kRowProtocol, NameAt(kProtocolNames, record.kind));
    painter.value(kRowFileName, FileNamePart(record.path));
    painter.number(kRowFileSize, record.fileSize);
    painter.value(kRowDirection, NameAt(kDirectionNames, record.direction));
    painter.number(kRowBlocksInFile, record.blocksInFile);
    painter.value(kRowLastMessage, "NONE");
    painter.value(kRowPercent, "0  %");
    painter.bar(kRowBar, kStatusBarLength, kBarEmpty);
}

StatusProgress ProgressOf(const TransferRecord &record) {
    return {record.blockNumber, record.fileSize,  record.bytesDone, record.blocksDone,
            record.checkMode,   record.direction, record.kind,      record.phase,
            record.lastStatus};
}

// The share done as a progress drawing shows it: the full tenths of the
// bar (0: the share is not drawn) and the percentage's text.
struct ShareDone {
    int tenths = 0;
    char text[16] = {};
};

ShareDone ShareOf(const StatusProgress &progress) {
    ShareDone share;
    // A receiver knows the size, and so the share done, only in a batch.
    if (progress.direction != kSending && !IsBatchKind(progress.kind)) return share;
    bool complete = progress.bytesDone >= progress.fileSize;
    if (complete)
        share.tenths = kStatusBarLength;
    else if (progress.fileSize != 0)
        share.tenths = static_cast<int>(std::int64_t{progress.bytesDone} * kStatusBarLength / progress.fileSize);
    if (share.tenths == 0) return share;
    if (complete)
        std::snprintf(share.text, sizeof share.text, "100 %%");
    else
        std::snprintf(share.text, sizeof share.text, "%d %%",
                      static_cast<int>(std::int64_t{progress.bytesDone} * 100 / progress.fileSize));
    return share;
}

int DecimalLength(std::int32_t n) { return std::snprintf(nullptr, 0, "%d", static_cast<int>(n)); }

void ShowProgress(const TransferRecord &record, const StatusProgress &progress) {
    StatusPainter painter = PainterOf(record);
    if (progress.blockNumber != 0)
        painter.value(kRowBlockCheck, NameAt(kBlockCheckNames, progress.checkMode));
    if (progress.phase != kPhaseFinished) {
        painter.number(kRowBytesDone, progress.bytesDone);
        painter.number(kRowBlocksDone, progress.blocksDone);
    }
    if (progress.lastStatus != 0) {
        painter.value(kRowLastMessage, kBlankMessage);
        painter.value(kRowLastMessage, ResultCodeName(progress.lastStatus));
    }
    ShareDone share = ShareOf(progress);
    if (share.tenths == 0) return;
    painter.value(kRowPercent, share.text);
    painter.bar(kRowBar, share.tenths, kBarFull);
}

// Whether drawing the later progress writes over every cell that drawing
// the earlier one writes, so that the earlier need not be drawn first.
bool Covers(const StatusProgress &later, const StatusProgress &earlier) {
    if (earlier.blockNumber != 0 && later.blockNumber == 0) return false;
    if (DecimalLength(later.bytesDone) < DecimalLength(earlier.bytesDone) ||
        DecimalLength(later.blocksDone) < DecimalLength(earlier.blocksDone))
        return false;
    ShareDone before = ShareOf(earlier);
    ShareDone after = ShareOf(later);
    return before.tenths == 0 ||
           (after.tenths >= before.tenths && std::strlen(after.text) >= std::strlen(before.text));
}

// What a skipped progress event would have drawn.
void DrawOwed(void *context) {
    auto &record = *static_cast<TransferRecord *>(context);
    ShowProgress(record, record.owedProgress);
    record.pace.drewProgress();
}

}  // namespace

int StatusWindow(TransferRecord &record) {
    // A call with a status to show is a message, drawn at once; so are the
    // start and the end of a file.  Progress waits for its turn.
    bool progress = record.phase == kPhaseRunning && record.lastStatus == 0;
    if (progress && record.statusWindow != 0 && !record.pace.progressDue()) {
        record.owedProgress = ProgressOf(record);
        record.pace.owe(DrawOwed, &record);
        return 1;
    }
    // Progress owed needs no drawing of its own when this one writes over
    // all of it.
    if (progress && record.pace.owes() && Covers(ProgressOf(record), record.owedProgress))
        record.pace.forgive();
    record.pace.settle();
    if (record.phase == kPhaseStarting) {
        StartFile(record);
        record.pace.newFile();
    }
    // A batch that fails before its first file has no window: nothing to
    // show and nothing to hold.
    if (record.statusWindow == 0) return 1;
    ShowProgress(record, ProgressOf(record));
    if (progress)
        record.pace.drewProgress();
    else
        record.pace.drew();
    if (record.phase != kPhaseFinished) return 1;

    PainterOf(record).value(kRowProtocol, record.lastStatus == 0 ? "Transfer Complete" : "Transfer Error");
    if (IsBatchKind(record.kind)) return 1;
    HoldAndRelease(record.statusWindow, record.holdSeconds);
    return 1;
}

}  // namespace pelion
