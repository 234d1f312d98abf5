// One caret per window: its shape, place and visibility, set by the
// window's owner and read by hosts to draw it.
#include "pelion/platform/window.h"
#include "window_records.h"

namespace {

using pelion::platform::Caret;
using pelion::platform::CaretRecord;
using pelion::platform::ChangeCaret;

// Changes the caret of a window that has one; false for any other.
bool WithCaret(Hwnd hwnd, const std::function<void(CaretRecord &record)> &change) {
    return ChangeCaret(hwnd, [&](std::optional<CaretRecord> &record) {
        if (!record) return false;
        change(*record);
        record->caret.shown = record->hidden == 0;
        return true;
    });
}

}  // namespace

bool CreateCaret(Hwnd hwnd, int width, int height) {
    return ChangeCaret(hwnd, [&](std::optional<CaretRecord> &record) {
        record = CaretRecord{Caret{0, 0, width, height, false}, 1};
        return true;
    });
}

bool DestroyCaret(Hwnd hwnd) {
    return ChangeCaret(hwnd, [](std::optional<CaretRecord> &record) {
        if (!record) return false;
        record.reset();
        return true;
    });
}

bool SetCaretPos(Hwnd hwnd, int x, int y) {
    return WithCaret(hwnd, [&](CaretRecord &record) {
        record.caret.x = x;
        record.caret.y = y;
    });
}

bool ShowCaret(Hwnd hwnd) {
    return WithCaret(hwnd, [](CaretRecord &record) {
        if (record.hidden > 0) --record.hidden;
    });
}

bool HideCaret(Hwnd hwnd) {
    return WithCaret(hwnd, [](CaretRecord &record) { ++record.hidden; });
}

namespace pelion::platform {

std::optional<Caret> WindowCaret(Hwnd hwnd) {
    std::optional<Caret> caret;
    ChangeCaret(hwnd, [&](std::optional<CaretRecord> &record) {
        if (record) caret = record->caret;
        return true;
    });
    return caret;
}

}  // namespace pelion::platform
