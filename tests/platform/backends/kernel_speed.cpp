/*
 * Reads a terminal's output speed with TCGETS2, apart from <termios.h>, whose definitions clash
 * with <asm/termbits.h>.
 */
#include "kernel_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

std::uint32_t KernelSpeed(int fd) {
    termios2 record{};
    return ioctl(fd, TCGETS2, &record) == 0 ? record.c_ospeed : 0;
}
