// A terminal device's line settings, through the kernel's own record
// (termios2), which carries any speed in bits per second.  Kept apart
// because the kernel's header clashes with the C library's <termios.h>.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelion::platform::comm {

// What a port's DCB asks of a terminal device.
struct LineFormat {
    std::uint32_t rate = 9600;
    int dataBits = 8;
    std::uint8_t parity = 0;   // NOPARITY to SPACEPARITY
    bool twoStopBits = false;  // 1.5 stop bits at 5 data bits on the usual UARTs
    bool checkParity = false;  // bytes with a parity error are read as 0
    bool rtsCts = false;
    bool xonOutput = false;    // XoffChar received holds the output
    bool xonInput = false;     // XoffChar sent when the device's input fills
    std::uint8_t xonChar = 17;
    std::uint8_t xoffChar = 19;
};

// A device's whole record, kept to be put back when the port closes.
struct SavedTermios {
    alignas(8) unsigned char bytes[64];
};

// The bits a device at format sends for one byte: start bit, data bits,
// parity bit and stop bits.
int FrameBits(const LineFormat &format);
// Milliseconds a device sending frameBits a byte at rate bit/s takes to
// send bytes, rounded up; at least 1 for any bytes, so that a wait for
// them to leave is never a busy one.
int SendingMs(std::uint32_t rate, int frameBits, std::size_t bytes);

bool SaveTermios(int fd, SavedTermios &saved);
void RestoreTermios(int fd, const SavedTermios &saved);

// Puts the device in raw mode (no echo, no line editing, no translation;
// CLOCAL and CREAD set, HUPCL cleared) with format, and reads it back.
// Returns 0, or the IE_ code of the first setting the device did not keep
// (the speed may differ by 3 %, as a UART's divisor allows), with the
// device's record put back as it was.  Data bits and parity are checked
// only when framed is true: a pseudo-terminal keeps 8 bits without parity
// whatever it is asked.
int ApplyLineFormat(int fd, const LineFormat &format, bool framed);

}  // namespace pelion::platform::comm
