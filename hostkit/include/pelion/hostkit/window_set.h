// The host's windows: identifiers, visibility and stacking, and the screen
// they make together.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "pelion/hostkit/window.h"

namespace pelion::hostkit {

// Visibility and stacking actions of HostWinAction, as this host carries
// them out.  Sub-codes 0 (clear) and 1 (release) have their own operations.
enum class WindowAction { Hide = 2, Show = 3, BringToFront = 4, SendToBack = 5 };

class WindowSet {
public:
    // Identifiers are never reused.  The default first one has both 16-bit
    // halves nonzero and the low half above 0x7FFF, so a library that mixes
    // the halves up or sign-extends them names no window.
    static constexpr std::uint32_t kDefaultFirstId = 0x00018001;

    explicit WindowSet(std::uint32_t firstId = kDefaultFirstId) : nextId_(firstId) {}

    // A new window, visible and in front of all others.
    HostWindow &open(const PixelRect &screenRect, int cellHeight, int cellWidth);
    // A window that is open, or nullptr.
    HostWindow *find(std::uint32_t id);
    const HostWindow *find(std::uint32_t id) const;
    // Any window ever opened, released ones included, or nullptr.
    const HostWindow *findAny(std::uint32_t id) const;
    // Marks the window released; it stays readable through findAny and all().
    void release(HostWindow &window);
    // Applies a visibility or stacking action (sub-codes 2 to 5) and records
    // it; other sub-codes are only recorded.
    void act(HostWindow &window, int subCode);

    // Every window ever opened, in the order they were opened.
    const std::deque<HostWindow> &all() const { return windows_; }
    // The open windows from the back to the front.
    std::vector<const HostWindow *> stacking() const;

    // The open, visible windows drawn back to front on a screen of rows by
    // columns cells of cellHeight by cellWidth pixels, each window with its
    // border around it when withBorders; every row followed by "\n".
    std::string screen(int rows = 25, int columns = 80, bool withBorders = true,
                       int cellHeight = 16, int cellWidth = 8) const;

private:
    std::deque<HostWindow> windows_;
    std::uint32_t nextId_;
    int nextOrder_ = 1;
    int backOrder_ = 0;
};

} // namespace pelion::hostkit
