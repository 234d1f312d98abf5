/*
 * Owns the host windows, numbers them, keeps their stacking order and draws them into one text
 * picture. A released window stays stored: findAny still returns it, while find and stacking pass
 * over it. The order rests on two counters, one rising for windows opened or brought to the front
 * and one falling for those sent to the back, so the other windows need no renumbering.
 */
#include "pelion/hostkit/window_set.h"

#include <algorithm>
#include <utility>

namespace pelion::hostkit {

HostWindow &WindowSet::open(const PixelRect &screenRect, int cellHeight, int cellWidth)
{
    std::uint32_t id = nextId_++;
    // Keeps 0 from being given out as an id when the counter wraps.
    if (nextId_ == 0)
        nextId_ = 1;
    HostWindow &w = windows_.emplace_back(id, screenRect, cellHeight, cellWidth);
    w.stackOrder = nextOrder_++;
    return w;
}

const HostWindow *WindowSet::findAny(std::uint32_t id) const
{
    for (const HostWindow &w : windows_)
        if (w.id() == id)
            return &w;
    return nullptr;
}

const HostWindow *WindowSet::find(std::uint32_t id) const
{
    const HostWindow *w = findAny(id);
    return w && !w->released ? w : nullptr;
}

HostWindow *WindowSet::find(std::uint32_t id)
{
    // as_const selects the const overload; without it this function would call itself.
    return const_cast<HostWindow *>(std::as_const(*this).find(id));
}

void WindowSet::release(HostWindow &window) { window.released = true; }

void WindowSet::act(HostWindow &window, int subCode)
{
    // Recorded before the switch, so a sub code without a case is still kept, though it changes
    // nothing else.
    window.actions.push_back(subCode);
    switch (static_cast<WindowAction>(subCode)) {
    case WindowAction::Hide:
        window.visible = false;
        break;
    case WindowAction::Show:
        window.visible = true;
        break;
    case WindowAction::BringToFront:
        // Bringing a window to the front also shows it, whereas sending it to the back leaves its
        // visibility alone.
        window.visible = true;
        window.stackOrder = nextOrder_++;
        break;
    case WindowAction::SendToBack:
        window.stackOrder = --backOrder_;
        break;
    }
}

std::vector<const HostWindow *> WindowSet::stacking() const
{
    std::vector<const HostWindow *> open;
    for (const HostWindow &w : windows_)
        if (!w.released)
            open.push_back(&w);
    // Sorts from back to front, so in screen a later window overwrites those beneath it.
    std::stable_sort(open.begin(), open.end(), [](const HostWindow *a, const HostWindow *b) {
        return a->stackOrder < b->stackOrder;
    });
    return open;
}

std::string WindowSet::screen(int rows, int columns, bool withBorders, int cellHeight,
                              int cellWidth) const
{
    rows = std::max(rows, 0);
    columns = std::max(columns, 0);
    std::vector<std::string> lines(rows, std::string(columns, ' '));
    // Clips each character, so windows may lie partly off the screen.
    auto put = [&](int r, int c, char ch) {
        if (r >= 0 && r < rows && c >= 0 && c < columns)
            lines[r][c] = ch;
    };
    for (const HostWindow *w : stacking()) {
        if (!w->visible)
            continue;
        CellRange at = cellsInside(w->screenRect(), std::max(cellHeight, 1),
                                   std::max(cellWidth, 1));
        const bool framed = withBorders && w->border.size() >= 8;
        // The frame lies outside the window's own cells: a window at row 5, column 10 is drawn
        // from row 4, column 9.
        int r = at.firstRow - (framed ? 1 : 0);
        const int left = at.firstColumn - (framed ? 1 : 0);
        const std::string text = w->text(framed);
        for (std::size_t from = 0; from < text.size(); ++r) {
            // Each line from text ends in a newline, so the search succeeds and the loop stops
            // exactly at the end.
            std::size_t end = text.find('\n', from);
            for (std::size_t i = from; i < end; ++i)
                put(r, left + static_cast<int>(i - from), text[i]);
            from = end + 1;
        }
    }
    std::string out;
    for (const std::string &line : lines)
        out += line + "\n";
    return out;
}

} // namespace pelion::hostkit
