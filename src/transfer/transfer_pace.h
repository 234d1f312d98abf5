// The pace at which a transfer turns to the person watching it.  Its polls
// of the keyboard for the cancel key, and its drawing of progress, come at
// most once per clock tick however fast the line runs, so that the host
// calls a transfer makes grow with its time and not with its bytes.
#pragma once

#include <cstdint>

namespace pelion {

class TransferPace {
public:
    // The host's next key; 0 without asking the host when this transfer
    // last asked less than a tick ago.  A key not asked for stays queued
    // at the host, so none is lost, only seen up to a tick later.
    std::int32_t pollKey();

    // Whether a progress event is to be drawn now: the first of a file,
    // or one at least a tick after the last drawing.
    bool progressDue() const;
    // A drawing was made just now; drewProgress also marks the file's
    // first progress as drawn.
    void drew();
    void drewProgress();
    // The next progress event is a file's first.
    void newFile() { fileDrawn_ = false; }

    // A skipped progress event: draw(context) draws what it showed, later.
    void owe(void (*draw)(void *context), void *context);
    bool owes() const { return owed_ != nullptr; }
    // Forgets what is owed: the drawing about to be made covers it.
    void forgive() { owed_ = nullptr; }
    // Draws what is owed now (before a drawing that must follow it).
    void settle();
    // Draws what is owed once a tick has passed since the last drawing;
    // the waits call it, so that the window is never more than a tick
    // behind.
    void settleWhenDue();

private:
    std::uint32_t lastPoll_ = 0;
    bool polled_ = false;
    std::uint32_t lastDrawing_ = 0;
    bool fileDrawn_ = false;
    void (*owed_)(void *) = nullptr;
    void *owedContext_ = nullptr;
    // Every poll made and every event drawn at once, when the environment
    // has PELION_UNPACED_TRANSFERS: for comparing the two, and for far
    // ends that a test runs only when the library calls its host.
    bool everyEvent_ = EveryEventWanted();

    static bool EveryEventWanted();
};

}  // namespace pelion
