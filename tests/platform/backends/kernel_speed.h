// The speed the kernel keeps for a terminal device, read through termios2
// (the C library's termios cannot show speeds it has no constant for).
#pragma once

#include <cstdint>

// Bits per second of the device's output, or 0 when it cannot be read.
std::uint32_t KernelSpeed(int fd);
