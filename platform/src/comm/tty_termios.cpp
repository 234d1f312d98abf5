/*
 * Turns a LineFormat into the kernel's termios2 record and makes sure the device took it.
 * ApplyLineFormat reads the present record, has Raw rewrite a copy, sets that, reads it back and
 * lets Compare look for settings that did not hold. On a mismatch the earlier record is set again.
 * SaveTermios and RestoreTermios carry a record as plain bytes, while FrameBits and SendingMs work
 * out how long bytes take on the wire.
 */
#include "comm/tty_termios.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "pelion/platform/comm.h"

namespace pelion::platform::comm {
namespace {

// SaveTermios and RestoreTermios copy a whole termios2 to and from these bytes, so it has to fit.
static_assert(sizeof(termios2) <= sizeof(SavedTermios::bytes));

// Indexed by data bits less 5: 8 bits is entry 3, CS8. ApplyLineFormat checks the range before Raw
// uses it.
constexpr tcflag_t kSizeBits[] = {CS5, CS6, CS7, CS8};
constexpr tcflag_t kParityBits = PARENB | PARODD | CMSPAR;

// Rates with a constant of their own, which programs that read the device
// with the C library's termios understand; any other goes as BOTHER.
constexpr std::pair<std::uint32_t, tcflag_t> kNamedRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600},
};

// 19200 gives B19200; 250000 is not in the table and gives BOTHER.
tcflag_t RateBits(std::uint32_t rate) {
    for (const auto &[named, bits] : kNamedRates)
        if (named == rate) return bits;
    return BOTHER;
}

bool Get(int fd, termios2 &record) { return ioctl(fd, TCGETS2, &record) == 0; }
bool Set(int fd, const termios2 &record) { return ioctl(fd, TCSETS2, &record) == 0; }

// CMSPAR makes the parity bit constant, and PARODD then picks its value: 1 for mark, 0 for space.
tcflag_t ParityBits(std::uint8_t parity) {
    switch (parity) {
    case ODDPARITY:
        return PARENB | PARODD;
    case EVENPARITY:
        return PARENB;
    case MARKPARITY:
        return PARENB | CMSPAR | PARODD;
    case SPACEPARITY:
        return PARENB | CMSPAR;
    default:
        return 0;
    }
}

// Starts from the device's present record, so whatever is not named here, such as the other
// control characters, stays as it was.
termios2 Raw(termios2 record, const LineFormat &format) {
    record.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXANY |
                        IXOFF | INPCK | IGNPAR | IMAXBEL);
    // With IGNPAR and PARMRK cleared above, INPCK makes a byte with a parity error read as 0
    // instead of being dropped or marked.
    if (format.checkParity) record.c_iflag |= INPCK;
    if (format.xonOutput) record.c_iflag |= IXON;
    if (format.xonInput) record.c_iflag |= IXOFF;
    record.c_oflag &= ~OPOST;
    record.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN | NOFLSH | TOSTOP);
    // The old format's bits must go first, or they would mix with the new ones. Without HUPCL the
    // last close does not lower the modem lines.
    record.c_cflag &= ~(CBAUD | CIBAUD | CSIZE | kParityBits | CSTOPB | CRTSCTS | HUPCL);
    // BOTHER takes the speed from c_ospeed; no input speed means the same.
    record.c_cflag |= CLOCAL | CREAD | RateBits(format.rate) | kSizeBits[format.dataBits - 5] |
                      ParityBits(format.parity);
    if (format.twoStopBits) record.c_cflag |= CSTOPB;
    if (format.rtsCts) record.c_cflag |= CRTSCTS;
    record.c_ospeed = record.c_ispeed = format.rate;
    // A read is satisfied by a single byte, with no timer between bytes.
    record.c_cc[VMIN] = 1;
    record.c_cc[VTIME] = 0;
    record.c_cc[VSTART] = format.xonChar;
    record.c_cc[VSTOP] = format.xoffChar;
    return record;
}

bool CloseEnough(speed_t actual, std::uint32_t wanted) {
    // Subtracts the smaller from the larger because both are unsigned. For 115200 the margin is
    // 3456, so 111744 to 118656 passes.
    std::uint64_t difference = actual > wanted ? actual - wanted : wanted - actual;
    return difference * 100 <= std::uint64_t{wanted} * 3;
}

// The IE_ code of the first setting of wanted that got does not show.
int Compare(const termios2 &wanted, const termios2 &got, bool framed) {
    if (!CloseEnough(got.c_ospeed, wanted.c_ospeed)) return IE_BAUDRATE;
    if (framed && (got.c_cflag & CSIZE) != (wanted.c_cflag & CSIZE)) return IE_BYTESIZE;
    // Stop bits and RTS/CTS are compared even when framed is false; only the parity bits depend on
    // it.
    tcflag_t kept = CSTOPB | CRTSCTS | (framed ? kParityBits : 0);
    if ((got.c_cflag & kept) != (wanted.c_cflag & kept)) return IE_DEFAULT;
    tcflag_t flow = IXON | IXOFF;
    if ((got.c_iflag & flow) != (wanted.c_iflag & flow)) return IE_DEFAULT;
    return 0;
}

}  // namespace

// 8 data bits with even parity and one stop bit make 1 + 8 + 1 + 1 = 11. One and a half stop bits
// count as 2, which errs towards a longer wait.
int FrameBits(const LineFormat &format) {
    return 1 + format.dataBits + (format.parity != NOPARITY ? 1 : 0) + (format.twoStopBits ? 2 : 1);
}

int SendingMs(std::uint32_t rate, int frameBits, std::size_t bytes) {
    if (bytes == 0) return 0;
    // A rate of 0 is taken as 1 to avoid dividing by zero. Ten bytes of 10 bits at 9600 take 10.4
    // ms and give 11.
    std::uint64_t perSecond = std::max<std::uint32_t>(rate, 1);
    std::uint64_t bits = std::uint64_t{bytes} * static_cast<std::uint64_t>(std::max(frameBits, 1));
    std::uint64_t ms = (bits * 1000 + perSecond - 1) / perSecond;
    return static_cast<int>(std::clamp<std::uint64_t>(ms, 1, std::numeric_limits<int>::max()));
}

bool SaveTermios(int fd, SavedTermios &saved) {
    termios2 record{};
    if (!Get(fd, record)) return false;
    std::memcpy(saved.bytes, &record, sizeof record);
    return true;
}

void RestoreTermios(int fd, const SavedTermios &saved) {
    termios2 record{};
    std::memcpy(&record, saved.bytes, sizeof record);
    Set(fd, record);
}

int ApplyLineFormat(int fd, const LineFormat &format, bool framed) {
    if (format.dataBits < 5 || format.dataBits > 8) return IE_BYTESIZE;
    termios2 before{};
    if (!Get(fd, before)) return IE_HARDWARE;
    termios2 wanted = Raw(before, format);
    termios2 got{};
    if (!Set(fd, wanted)) return IE_DEFAULT;
    // A successful set does not prove that every setting was taken, since a driver may change some
    // silently; only reading back shows it.
    int result = Get(fd, got) ? Compare(wanted, got, framed) : IE_HARDWARE;
    if (result != 0) Set(fd, before);
    return result;
}

}  // namespace pelion::platform::comm
