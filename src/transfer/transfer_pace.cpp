/*
 * Limits key polls and progress drawings by separate timestamps, and keeps at most one skipped
 * drawing, as a callback to run later.
 */
#include "transfer/transfer_pace.h"

#include <cstdlib>

#include "comm/waiting.h"
#include "pelion/platform/clock.h"

namespace pelion {
namespace {

bool TickPassedSince(std::uint32_t then) {
    // Unsigned subtraction survives the tick count wrapping: from 0xFFFFFFF0 to 0x10 gives 32
    // milliseconds.
    return GetTickCount() - then >= static_cast<std::uint32_t>(kTickMilliseconds);
}

}  // namespace

bool TransferPace::EveryEventWanted() { return std::getenv("PELION_UNPACED_TRANSFERS") != nullptr; }

std::int32_t TransferPace::pollKey() {
    if (!everyEvent_ && polled_ && !TickPassedSince(lastPoll_)) return 0;
    polled_ = true;
    lastPoll_ = GetTickCount();
    return PollKey();
}

bool TransferPace::progressDue() const { return everyEvent_ || !fileDrawn_ || TickPassedSince(lastDrawing_); }

void TransferPace::drew() { lastDrawing_ = GetTickCount(); }

void TransferPace::drewProgress() {
    drew();
    fileDrawn_ = true;
}

void TransferPace::owe(void (*draw)(void *), void *context) {
    // A newer debt replaces the older, so only the latest is drawn.
    owed_ = draw;
    owedContext_ = context;
}

void TransferPace::settle() {
    if (owed_ == nullptr) return;
    void (*draw)(void *) = owed_;
    // Cleared first, so a settle reached from inside draw finds nothing owed.
    owed_ = nullptr;
    draw(owedContext_);
}

void TransferPace::settleWhenDue() {
    if (owed_ != nullptr && TickPassedSince(lastDrawing_)) settle();
}

}  // namespace pelion
