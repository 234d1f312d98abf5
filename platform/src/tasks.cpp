// Tasks: the current task and the handler that ends one.
#include "pelion/platform/tasks.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

constexpr Task kDefaultTask = 1;

std::atomic<Task> currentTask{kDefaultTask};

std::mutex handlerMutex;
std::shared_ptr<const pelion::platform::TerminateHandler> terminateHandler;

}  // namespace

Task GetCurrentTask() { return currentTask.load(std::memory_order_relaxed); }

bool TerminateApp(Task task, unsigned flags) {
    // The handler is copied under the lock and called after it is released, so it may call
    // SetTerminateHandler without deadlock. The copy keeps it alive if another thread replaces it
    // meanwhile.
    std::shared_ptr<const pelion::platform::TerminateHandler> handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = terminateHandler;
    }
    // Without a handler the process ends here with status 1; with one, the caller runs on once the
    // handler returns.
    if (!handler) std::exit(1);
    (*handler)(task, flags);
    return true;
}

namespace pelion::platform {

void SetCurrentTask(Task task) {
    // Task 0 selects the default, so GetCurrentTask never answers 0.
    currentTask.store(task == 0 ? kDefaultTask : task, std::memory_order_relaxed);
}

void SetTerminateHandler(TerminateHandler handler) {
    std::lock_guard lock(handlerMutex);
    terminateHandler =
        handler ? std::make_shared<const TerminateHandler>(std::move(handler)) : nullptr;
}

}  // namespace pelion::platform
