// Message boxes and beeps, with the handlers through which a host shows them
// its own way.
#include <cstdio>
#include <string>
#include <memory>
#include <mutex>

#include "pelion/platform/window.h"

namespace {

using pelion::platform::BeepHandler;
using pelion::platform::MessageBoxHandler;

std::mutex handlerMutex;
std::shared_ptr<const MessageBoxHandler> messageBoxHandler;
std::shared_ptr<const BeepHandler> beepHandler;

// A copy of the handler, called outside the lock so that it may itself
// show a message box or replace a handler.
template <typename Handler>
std::shared_ptr<const Handler> Current(const std::shared_ptr<const Handler> &handler) {
    std::lock_guard lock(handlerMutex);
    return handler;
}

template <typename Handler>
void Install(std::shared_ptr<const Handler> &slot, Handler handler) {
    std::lock_guard lock(handlerMutex);
    slot = handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
}

}  // namespace

int MessageBox(Hwnd owner, const char *text, const char *caption, unsigned style) {
    std::string body = text ? text : "";
    std::string title = caption ? caption : "";
    if (auto handler = Current(messageBoxHandler)) return (*handler)(owner, body, title, style);
    if (title.empty())
        std::fprintf(stderr, "%s\n", body.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
    return IDOK;
}

bool MessageBeep(unsigned type) {
    if (auto handler = Current(beepHandler)) {
        (*handler)(type);
        return true;
    }
    std::fputc('\a', stderr);
    return true;
}

namespace pelion::platform {

void SetMessageBoxHandler(MessageBoxHandler handler) { Install(messageBoxHandler, std::move(handler)); }

void SetBeepHandler(BeepHandler handler) { Install(beepHandler, std::move(handler)); }

}  // namespace pelion::platform
