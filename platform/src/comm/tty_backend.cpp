/*
 * Runs a port over a terminal descriptor. OpenTerminal opens and locks the device, saves its
 * settings and hands the descriptor to a TerminalBackend, whose stream moves the bytes and calls
 * back into Tick, Received and Gone. Configure applies a DCB through termios and only then
 * publishes the speed, frame length and hold-back that the stream's callbacks read. The modem
 * status is a single atomic, refreshed by polling, so asking for it costs no system call. The
 * error counters are compared with their last values under a mutex, since more than one path reads
 * them.
 */
#include "comm/tty_backend.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "comm/dcb_rules.h"
#include "comm/unique_fd.h"
#include "pelion/platform/messages.h"

namespace pelion::platform::comm {
namespace {

// Ring is left out: a line that cannot report its state looks connected, not as if it were being
// called.
constexpr std::uint8_t kAlwaysPresent = MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON;

bool HasModemLines(int fd) {
    int bits = 0;
    return ioctl(fd, TIOCMGET, &bits) == 0;
}

// A pseudo-terminal's master answers TIOCGPTN; its slave is a device of the
// pty drivers' majors: 136 to 143 for /dev/pts, 3 for the older /dev/tty[p-z]*
// (whose masters, major 2, have no TIOCGPTN).
bool IsPseudoTerminal(int fd) {
    constexpr unsigned kOldMaster = 2, kOldSlave = 3, kSlaveFirst = 136, kSlaveLast = 143;
    unsigned number = 0;
    // A /dev/ptmx master is a device of major 5, which the test of majors below would miss, so it
    // has to be asked first.
    if (ioctl(fd, TIOCGPTN, &number) == 0) return true;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    unsigned kind = major(info.st_rdev);
    return kind == kOldMaster || kind == kOldSlave || (kind >= kSlaveFirst && kind <= kSlaveLast);
}

// Sets the levels only, no change bits, so Tick can find a change by comparing whole bytes.
std::uint8_t StatusOf(int bits) {
    std::uint8_t status = 0;
    if (bits & TIOCM_CTS) status |= MS_CTS_ON;
    if (bits & TIOCM_DSR) status |= MS_DSR_ON;
    if (bits & TIOCM_RNG) status |= MS_RING_ON;
    if (bits & TIOCM_CAR) status |= MS_RLSD_ON;
    return status;
}

// Copies without checking ranges; ApplyLineFormat refuses data bits outside 5 to 8.
LineFormat FormatOf(const DCB &dcb) {
    LineFormat format;
    format.rate = BaudRateOf(dcb.BaudRate);
    format.dataBits = dcb.ByteSize;
    format.parity = dcb.Parity;
    format.twoStopBits = dcb.StopBits != ONESTOPBIT;
    format.checkParity = dcb.fParity;
    format.rtsCts = dcb.fOutxCtsFlow || dcb.fRtsflow;
    format.xonOutput = dcb.fOutX;
    format.xonInput = dcb.fInX;
    format.xonChar = static_cast<std::uint8_t>(dcb.XonChar);
    format.xoffChar = static_cast<std::uint8_t>(dcb.XoffChar);
    return format;
}

// Counts up since the last look.
bool Grew(int now, int &last) {
    // Any difference counts, not just a larger value, so a counter that wraps round still
    // registers. From 3 to 5 gives true once; the next look at 5 gives false.
    bool grew = now != last;
    last = now;
    return grew;
}

}  // namespace

TerminalBackend::TerminalBackend(PortLink &link, int fd, const SavedTermios &original)
    : Backend(link),
      fd_(fd),
      original_(original),
      modemLines_(HasModemLines(fd)),
      pseudoTerminal_(IsPseudoTerminal(fd)),
      stream_(link, fd, pseudoTerminal_ ? FdKind::kPseudoTerminal : FdKind::kDevice) {
    // The counts at opening are the baseline, so errors from before this port was opened are not
    // reported.
    serial_icounter_struct counts{};
    counters_ = modemLines_ && ioctl(fd_, TIOCGICOUNT, &counts) == 0;
    if (counters_) {
        frame_ = counts.frame;
        overrun_ = counts.overrun;
        parity_ = counts.parity;
        brk_ = counts.brk;
        bufOverrun_ = counts.buf_overrun;
    }
    // ModemStatus may be asked before the first poll, so the status gets its value here; a failed
    // read counts as all lines off.
    int bits = 0;
    status_.store(modemLines_ ? (ioctl(fd_, TIOCMGET, &bits) == 0 ? StatusOf(bits) : 0) : kAlwaysPresent);
}

// The order matters: the settings and the exclusive mode belong to the terminal, not to the
// descriptor, and can be put back only while fd_ is open.
TerminalBackend::~TerminalBackend() {
    RestoreTermios(fd_, original_);
    ioctl(fd_, TIOCNXCL);
    close(fd_);
}

int TerminalBackend::Configure(const DCB &dcb) {
    if (dcb.fOutxDsrFlow || dcb.fDtrflow) return IE_DEFAULT;
    LineFormat format = FormatOf(dcb);
    int result = ApplyLineFormat(fd_, format, modemLines_);
    if (result != 0) return result;
    // Reached only once the device has the new settings, so a refused block leaves these values
    // matching the old ones. fOutX alone does not count as holding back: it pauses our output, not
    // the sender.
    holdBack_.store(!modemLines_ || format.rtsCts || format.xonInput);
    rate_.store(format.rate, std::memory_order_relaxed);
    frameBits_.store(FrameBits(format), std::memory_order_relaxed);
    return 0;
}

int TerminalBackend::SetLine(ControlLine line, bool on) {
    if (!modemLines_) return 0;
    int result = 0;
    if (line == ControlLine::kBreak) {
        result = ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);
    } else {
        // TIOCMBIS and TIOCMBIC touch just the bits given, so changing DTR leaves RTS as it is,
        // and the reverse.
        int bits = line == ControlLine::kDtr ? TIOCM_DTR : TIOCM_RTS;
        result = ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits);
    }
    return result == 0 ? 0 : IE_HARDWARE;
}

std::uint8_t TerminalBackend::ModemStatus() { return status_.load(); }

void TerminalBackend::Discard(Queue queue) {
    if (queue == Queue::kReceive) {
        tcflush(fd_, TCIFLUSH);
        return;
    }
    // A pseudo-terminal holds nothing unsent: what it took is already the
    // other end's input, and TCOFLUSH would delete what that end has not
    // read yet.  A device drops what it has not yet put on the wire.
    if (!pseudoTerminal_) tcflush(fd_, TCOFLUSH);
}

void TerminalBackend::Tick() {
    int bits = 0;
    // Once the line is gone, a later poll must not overwrite the zero status that Gone stored.
    if (!gone_.load() && ioctl(fd_, TIOCMGET, &bits) == 0) {
        std::uint8_t status = StatusOf(bits);
        if (status_.exchange(status) != status) NoteActivity();
    }
    ReadCounters();
}

// Looks at the counters as bytes arrive, so that an error is raised near its data and need not
// wait for the next poll.
void TerminalBackend::Received() { ReadCounters(); }

void TerminalBackend::Gone() {
    gone_.store(true);
    status_.store(0);
}

void TerminalBackend::ReadCounters() {
    if (!counters_) return;
    // Held across the ioctl as well: otherwise a thread with an older reading could compare it
    // after a newer one, see a difference and report the same error again.
    std::lock_guard lock(countersLock_);
    serial_icounter_struct counts{};
    if (ioctl(fd_, TIOCGICOUNT, &counts) != 0) return;
    std::uint16_t errors = 0;
    if (Grew(counts.frame, frame_)) errors |= CE_FRAME;
    // Both counts are brought up to date, whichever grew.
    bool overrun = Grew(counts.overrun, overrun_);
    bool bufferOverrun = Grew(counts.buf_overrun, bufOverrun_);
    if (overrun || bufferOverrun) errors |= CE_OVERRUN;
    if (Grew(counts.parity, parity_)) errors |= CE_RXPARITY;
    if (Grew(counts.brk, brk_)) errors |= CE_BREAK;
    if (errors != 0) {
        // The lock is still held and is not recursive, so nothing called from here may come back
        // into ReadCounters on this thread.
        link().RaiseErrors(errors);
        NoteActivity();
    }
}

int OpenTerminal(const LineSpec &spec, PortLink &link, std::unique_ptr<Backend> &backend) {
    const std::string &path = spec.target;
    // O_NONBLOCK keeps the open from waiting for carrier, and O_NOCTTY keeps the device from
    // becoming the process's controlling terminal.
    UniqueFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        int error = errno;
        if (error == EBUSY) return Refuse(spec, IE_OPEN, "the device is in use");
        return Refuse(spec, IE_HARDWARE, "cannot open " + path + ": " + std::strerror(error));
    }
    // flock keeps out other openers, in this process too; TIOCEXCL keeps
    // out programs that do not lock (except the superuser's).
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return Refuse(spec, IE_OPEN, "the device is in use");
    // Saved after the lock is won, so the record is not one that another locking opener is still
    // using.
    SavedTermios original{};
    if (!isatty(fd.Get()) || !SaveTermios(fd.Get(), original))
        return Refuse(spec, IE_HARDWARE, path + " is not a terminal device");
    ioctl(fd.Get(), TIOCEXCL);
    try {
        backend = std::make_unique<TerminalBackend>(link, fd.Get(), original);
    } catch (const std::bad_alloc &) {
        return Refuse(spec, IE_MEMORY, "no memory for the line");
    }
    // Given up only after the constructor has succeeded: before that UniqueFd must close the
    // descriptor on failure, afterwards the backend's destructor does.
    fd.Release();
    return 0;
}

}  // namespace pelion::platform::comm
