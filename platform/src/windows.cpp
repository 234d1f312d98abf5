// Native window records, their font cells, device contexts, procedures,
// carets and the focus.
#include <mutex>
#include <unordered_map>

#include "pelion/platform/tasks.h"
#include "pelion/platform/window.h"
#include "window_records.h"

namespace {

using pelion::platform::CaretRecord;
using pelion::platform::WindowProc;

struct Cell {
    int height = pelion::platform::kDefaultCellHeight;
    int width = pelion::platform::kDefaultCellWidth;
};

// A new window answers through DefWindowProc until SetWindowProcedure replaces it; nullptr is a
// state of its own, "no procedure". An empty caret means that the window has none.
struct WindowRecord {
    Cell cell;
    WindowProc procedure = DefWindowProc;
    Task instance = 0;
    std::optional<CaretRecord> caret;
};

// The screen's context (GetDC of window 0) has the default cell.
constexpr Hwnd kScreen = 0;

// One mutex guards all of this. It is not recursive, so code that holds it must not call a
// function that takes it, IsWindow included. Two rules hold between calls: each context belongs to
// the screen or to a window in records, and focus is 0 or a window in records.
struct Windows {
    std::mutex mutex;
    std::unordered_map<Hwnd, WindowRecord> records;
    std::unordered_map<Hdc, Hwnd> contexts;
    Hwnd focus = 0;
    // Handles are never reused, so a stale one stays invalid.
    Hwnd lastWindow = 0x1000;
    // Windows and contexts are counted apart, so one of each can carry the same number. Both
    // counters are raised before use: the first handle is 0x1001.
    Hdc lastContext = 0x1000;
};

// Never destroyed: hosts may destroy their windows during exit.
Windows &TheWindows() {
    static Windows *windows = new Windows;
    return *windows;
}

// A size is taken whole or not at all: with a fallback of {12, 8}, a height of 16 and a width of 0
// give {12, 8}, not {16, 8}.
Cell Checked(int height, int width, Cell fallback) {
    if (height > 0 && width > 0) return {height, width};
    return fallback;
}

}  // namespace

bool IsWindow(Hwnd hwnd) {
    Windows &windows = TheWindows();
    std::lock_guard lock(windows.mutex);
    return windows.records.count(hwnd) != 0;
}

Hdc GetDC(Hwnd hwnd) {
    Windows &windows = TheWindows();
    std::lock_guard lock(windows.mutex);
    // The screen has no record, so it must be let through before the lookup can refuse it.
    if (hwnd != kScreen && windows.records.count(hwnd) == 0) return 0;
    Hdc hdc = ++windows.lastContext;
    windows.contexts.emplace(hdc, hwnd);
    return hdc;
}

int ReleaseDC(Hwnd hwnd, Hdc hdc) {
    Windows &windows = TheWindows();
    std::lock_guard lock(windows.mutex);
    auto found = windows.contexts.find(hdc);
    // A context is released only together with the window it was got for; a wrong pair leaves it
    // open.
    if (found == windows.contexts.end() || found->second != hwnd) return 0;
    windows.contexts.erase(found);
    return 1;
}

bool GetTextMetrics(Hdc hdc, TextMetrics *metrics) {
    Windows &windows = TheWindows();
    std::lock_guard lock(windows.mutex);
    auto context = windows.contexts.find(hdc);
    if (context == windows.contexts.end() || metrics == nullptr) return false;
    // The screen keeps these defaults. For a window the cell is looked up now, so a context got
    // earlier shows a later font change.
    Cell cell;
    if (context->second != kScreen) {
        auto window = windows.records.find(context->second);
        if (window == windows.records.end()) return false;
        cell = window->second.cell;
    }
    auto height = static_cast<std::int16_t>(cell.height);
    auto width = static_cast<std::int16_t>(cell.width);
    // The descent is a quarter of the height, rounded down, and the ascent is the rest, so that
    // the two add up to the height: 18 gives 4 and 14.
    auto descent = static_cast<std::int16_t>(cell.height / 4);
    *metrics = TextMetrics{height, static_cast<std::int16_t>(height - descent), descent, 0, 0, width, width};
    return true;
}

namespace pelion::platform {

Hwnd CreateNativeWindow(int cellHeight, int cellWidth) {
    Windows &windows = TheWindows();
    std::lock_guard lock(windows.mutex);
    Hwnd hwnd = ++windows.lastWindow;
    WindowRecord record;
    record.cell = Checked(cellHeight, cellWidth, Cell{});
    record.instance = GetCurrentTask();
    windows.records.emplace(hwnd, record);
    return hwnd;
}

void DestroyNativeWindow(Hwnd hwnd) {
    Windows &windows = TheWindows();
    std::lock_guard lock(windows.mutex);
    // The focus and the contexts go under the same lock as the record, so no other thread sees
    // them name a window that is gone.
    if (windows.records.erase(hwnd) == 0) return;
    if (windows.focus == hwnd) windows.focus = 0;
    std::erase_if(windows.contexts, [hwnd](const auto &context) { return context.second == hwnd; });
}

void SetWindowFontCell(Hwnd hwnd, int cellHeight, int cellWidth) {
    Windows &windows = TheWindows();
    std::lock_guard lock(windows.mutex);
    // An unknown window is ignored, and a size that is not positive leaves the present cell, where
    // CreateNativeWindow would take the default one.
    auto found = windows.records.find(hwnd);
    if (found != windows.records.end())
        found->second.cell = Checked(cellHeight, cellWidth, found->second.cell);
}

WindowProc WindowProcedure(Hwnd hwnd) {
    Windows &windows = TheWindows();
    std::lock_guard lock(windows.mutex);
    auto found = windows.records.find(hwnd);
    return found == windows.records.end() ? nullptr : found->second.procedure;
}

WindowProc SetWindowProcedure(Hwnd hwnd, WindowProc procedure) {
    Windows &windows = TheWindows();
    std::lock_guard lock(windows.mutex);
    auto found = windows.records.find(hwnd);
    if (found == windows.records.end()) return nullptr;
    // Reading and replacing under one lock gives two threads that subclass at once the procedure
    // each really replaced.
    WindowProc previous = found->second.procedure;
    found->second.procedure = procedure;
    return previous;
}

Task WindowInstance(Hwnd hwnd) {
    Windows &windows = TheWindows();
    std::lock_guard lock(windows.mutex);
    auto found = windows.records.find(hwnd);
    return found == windows.records.end() ? 0 : found->second.instance;
}

bool ChangeCaret(Hwnd hwnd, const std::function<bool(std::optional<CaretRecord> &caret)> &change) {
    Windows &windows = TheWindows();
    std::lock_guard lock(windows.mutex);
    auto found = windows.records.find(hwnd);
    // The change works on the record's own optional: filling it creates the caret, resetting it
    // removes it. It is not called for an unknown window.
    return found != windows.records.end() && change(found->second.caret);
}

Hwnd FocusWindow() {
    Windows &windows = TheWindows();
    std::lock_guard lock(windows.mutex);
    return windows.focus;
}

bool ReplaceFocus(Hwnd from, Hwnd to) {
    Windows &windows = TheWindows();
    std::lock_guard lock(windows.mutex);
    // This is a compare and swap: with the focus on 0x1001, a move from 0 to 0x1002 is refused,
    // since 0 as the source matches only when no window has the focus.
    if (windows.focus != from || (to != 0 && windows.records.count(to) == 0)) return false;
    windows.focus = to;
    return true;
}

}  // namespace pelion::platform
