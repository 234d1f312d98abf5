// The message queue.  One queue for the process: the library and its host
// share one thread, as they shared one task queue on the original system.
#include "pelion/platform/messages.h"

#include <deque>
#include <mutex>
#include <optional>

#include "pelion/platform/window.h"
#include "window_records.h"

namespace {

struct Queue {
    std::mutex mutex;
    std::deque<Message> messages;
};

Queue &TheQueue() {
    static Queue *queue = new Queue;
    return *queue;
}

bool Matches(const Message &message, Hwnd hwnd, std::uint32_t first, std::uint32_t last) {
    if (hwnd != 0 && message.hwnd != hwnd) return false;
    if (first == 0 && last == 0) return true;
    return message.message >= first && message.message <= last;
}

std::optional<Message> Take(Hwnd hwnd, std::uint32_t first, std::uint32_t last, bool remove) {
    Queue &queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
        if (!Matches(*it, hwnd, first, last)) continue;
        Message message = *it;
        if (remove) queue.messages.erase(it);
        return message;
    }
    return std::nullopt;
}

}  // namespace

bool PeekMessage(Message *msg, Hwnd hwnd, std::uint32_t first, std::uint32_t last, unsigned flags) {
    bool remove = (flags & PM_REMOVE) != 0;
    auto message = Take(hwnd, first, last, remove);
    if (!message) {
        // Nothing pending: give the processor away, then look once more so
        // that a message posted meanwhile is not left for the next call.
        pelion::platform::IdleWait();
        message = Take(hwnd, first, last, remove);
    }
    if (!message) return false;
    if (msg) *msg = *message;
    return true;
}

// Keys reach the library through the host, not as messages: nothing to
// translate.
bool TranslateMessage(const Message *) { return false; }

std::intptr_t DispatchMessage(const Message *msg) {
    if (msg == nullptr) return 0;
    pelion::platform::WindowProc procedure = pelion::platform::WindowProcedure(msg->hwnd);
    if (procedure == nullptr) return 0;
    return procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

bool PostMessage(Hwnd hwnd, std::uint32_t message, std::uint16_t wParam, std::int32_t lParam) {
    if (hwnd != 0 && !IsWindow(hwnd)) return false;
    {
        Queue &queue = TheQueue();
        std::lock_guard lock(queue.mutex);
        queue.messages.push_back(Message{hwnd, message, wParam, lParam});
    }
    pelion::platform::NoteActivity();
    return true;
}
