// Tasks: the calling task, and ending it.
#pragma once

#include <functional>

#include "pelion/platform/types.h"

// The calling task: 1 unless a host has set another.
Task GetCurrentTask();
// Ends the task.  By default the process exits with status 1; a host or a
// test may take it over (SetTerminateHandler), and then it returns true.
bool TerminateApp(Task task, unsigned flags);

namespace pelion::platform {

// Makes task (nonzero) the current task, so that one process can act as
// several tasks sharing the library.  0 restores the default task, 1.
void SetCurrentTask(Task task);

using TerminateHandler = std::function<void(Task task, unsigned flags)>;
// Takes TerminateApp over; an empty function restores the default.
void SetTerminateHandler(TerminateHandler handler);

}  // namespace pelion::platform
