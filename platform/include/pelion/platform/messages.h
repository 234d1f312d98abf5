// The message queue and idling.
//
// PeekMessage gives the processor away when no message is pending: it waits
// until something happens (a message is posted, a receive queue gains data,
// a transmit queue drains, a modem line changes, a key arrives) or about a
// millisecond passes.  When something happened since the last wait it
// returns at once, so a loop that has work is never slowed.
#pragma once

#include <cstdint>

#include "pelion/platform/types.h"

struct Message {
    Hwnd hwnd;
    std::uint32_t message;
    std::uint16_t wParam;
    std::int32_t lParam;
};

constexpr unsigned PM_NOREMOVE = 0x0000;
constexpr unsigned PM_REMOVE = 0x0001;

constexpr std::uint32_t WM_NULL = 0x0000;
constexpr std::uint32_t WM_SETFOCUS = 0x0007;
constexpr std::uint32_t WM_KILLFOCUS = 0x0008;
constexpr std::uint32_t WM_KEYDOWN = 0x0100;
constexpr std::uint32_t WM_CHAR = 0x0102;
constexpr std::uint32_t WM_USER = 0x0400;

// Takes the next message for hwnd (0: any window, and thread messages) whose
// number lies in first..last (both 0: every message); PM_REMOVE removes it.
// When none is pending it idles (IdleWait) and looks once more.  False when
// none.
bool PeekMessage(Message *msg, Hwnd hwnd, std::uint32_t first, std::uint32_t last,
                 unsigned flags);
// Keys reach the library through its host, not as messages: nothing to
// translate, always false.
bool TranslateMessage(const Message *msg);
// Calls the window procedure of msg->hwnd and returns its result; 0 when
// the window has none.
std::intptr_t DispatchMessage(const Message *msg);
// Queues a message for hwnd (0: a message for no window); false when hwnd
// is not a window.  Notes activity.
bool PostMessage(Hwnd hwnd, std::uint32_t message, std::uint16_t wParam, std::int32_t lParam);

namespace pelion::platform {

// Anything that can end a wait (data arrived, a queue drained, a line
// changed, a key) calls this from any thread; the next idle wait returns at
// once.
void NoteActivity();

// The idle wait behind PeekMessage: returns at once when activity was noted
// since the last wait, or the caller took bytes from a receive queue or
// queued bytes to send since then; else waits until activity or about a
// millisecond.
// After some 16 waits in a row in which nothing happened, the waits grow
// longer, up to 16 ms, so that a long wait costs almost no processor time;
// anything that must end a wait sooner notes activity.  While it waits it
// watches the lines of the open ports it can read itself (terminal
// devices, pseudo-terminals, TCP) and reads what arrives into their
// receive queues, so that a byte is seen without a hand-over between
// threads.
// In test mode it does not sleep: it waits only for bytes still moving
// inside the process (a loop-back echo) to settle, and when nothing has
// happened it advances the virtual clock by 1 ms.
void IdleWait();

}  // namespace pelion::platform
