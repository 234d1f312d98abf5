// Basic types shared by the platform's interfaces.
#pragma once

#include <cstdint>

// A global-memory handle; 0 names no block.
using GlobalHandle = std::uint64_t;
// A native window handle; 0 names no window.
using Hwnd = std::uintptr_t;
// A device context handle; 0 names none.
using Hdc = std::uintptr_t;
// A task: nonzero 16-bit value; 0 means "no task" in the library's tables.
using Task = std::uint16_t;
