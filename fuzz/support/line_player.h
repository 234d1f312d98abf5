// The far end of a receiver's line, playing a fuzz input as what a sender
// puts on the line.
//
// The library's port 0 is one end of an in-process cable (see
// library_session.h); the far end is the other, port 1, opened straight
// through the driver.  The script it plays is a run of pieces, each a
// count byte n and then:
//   n > 0  n bytes (fewer where the script ends), written as one piece;
//   n = 0  one byte s: the line stays quiet for (s + 1) * 100 ms.
// Like a sender, the far end starts once the receiver has sent something;
// what the receiver sends is read and dropped.  Once the script has been
// played and the receiver has read all of it (or 3 seconds after the end
// in any case), the far end hangs up: it drops DTR, which is carrier
// detect at port 0, so a receiver that watches carrier ends at once rather
// than waiting out its time-outs.
//
// The far end gets a turn at every host service the library calls (the
// library's waits poll the keyboard) and at every message the library
// dispatches: while it has a piece to send it keeps a message pending for
// a window of its own, so that even a wait that calls no service gives it
// a turn.  A piece goes out only when port 0's receive queue has room for
// it, and the turn ends once it has arrived there; so what the receiver
// reads, and when, does not depend on how fast the driver's threads move
// bytes.  While the line is quiet, each turn inside a wait moves the
// virtual clock (see library_session.h) on by 10 ms; otherwise the clock
// moves only while the far end has nothing to send, as the platform's idle
// wait moves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "pelion/hostkit/host.h"
#include "pelion/platform/types.h"

namespace pelion::fuzz {

class LinePlayer {
public:
    static constexpr int kNearPort = 0;
    static constexpr int kFarPort = 1;

    // nearQueueSize: the size of port 0's receive queue.
    LinePlayer(std::span<const std::uint8_t> script, std::uint16_t nearQueueSize);
    ~LinePlayer();
    LinePlayer(const LinePlayer &) = delete;
    LinePlayer &operator=(const LinePlayer &) = delete;

    // Opens port 1 (port 0 must be open already), waits until port 0 sees
    // carrier, and takes the turns the host's library calls give.  False
    // when the far end cannot be had.
    bool start(hostkit::Host &host);

private:
    static std::intptr_t WindowProcedure(Hwnd hwnd, std::uint32_t message, std::uint16_t wParam,
                                         std::int32_t lParam);

    // One turn, given inside a wait of the library (a message it
    // dispatches) or not (a service): true when a piece went out.
    bool turn(bool waiting);
    // Whether a turn could send something now.
    bool wantsTurn() const;
    void keepTurnPending();
    // Waits until what either end sent has arrived.
    void settle();
    // Reads what the receiver sent.
    void hear();
    std::uint16_t nearReceiveCount() const;
    // Free bytes in port 0's receive queue.
    std::size_t nearRoom() const;

    hostkit::Host *host_ = nullptr;
    std::span<const std::uint8_t> script_;
    std::size_t next_ = 0;
    std::uint16_t nearQueueSize_;
    int farId_ = -1;
    Hwnd window_ = 0;
    bool pending_ = false;
    bool heard_ = false;
    // Turns offered before the receiver has said anything.
    int earlyTurns_ = 16;
    std::uint32_t quietUntil_ = 0;
    std::optional<std::uint32_t> endedAt_;  // the first turn after the last piece
    bool hungUp_ = false;
};

}  // namespace pelion::fuzz
