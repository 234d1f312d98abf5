#include "terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pelion/platform/made_paths.h"

namespace pelion::console::terminal {

namespace {

// Written by the program's thread, read by signal handlers.
termios savedInput{};
std::atomic<bool> inputChanged{false};
std::atomic<bool> screenEntered{false};
std::atomic<bool> keyModeWanted{false};
std::atomic<bool> screenWanted{false};
std::atomic<bool> redrawRequested{false};
std::atomic<bool> interruptKeyPassed{false};
bool handlersInstalled = false;
// Output made while the alternate screen is up, for the normal screen when
// the program leaves it.  A handler reads it only while it is not being
// changed.
std::string held;
std::atomic<bool> heldBusy{false};

constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[H\x1b[2J";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

void writeRaw(const char *text, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        // Any other error, or a write that takes nothing, drops the rest of the text without a
        // report.
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

void leaveAndWriteHeld()
{
    writeRaw(kLeaveScreen, sizeof kLeaveScreen - 1);
    if (!heldBusy.exchange(true)) {
        writeRaw(held.data(), held.size());
        held.clear(); // keeps its storage: no allocation
        heldBusy = false;
    }
}

// Only async-signal-safe calls.  The shell may have taken the terminal
// back already (the other processes of the job stopped or ended at once):
// with SIGTTOU blocked, putting it back does not stop the program.
void undo()
{
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    if (screenEntered.exchange(false))
        leaveAndWriteHeld();
    if (inputChanged.exchange(false))
        tcsetattr(STDIN_FILENO, TCSADRAIN, &savedInput);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void applyKeyMode()
{
    if (tcgetattr(STDIN_FILENO, &savedInput) != 0)
        return;
    termios raw = savedInput;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (interruptKeyPassed)
        raw.c_cc[VINTR] = _POSIX_VDISABLE;
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0)
        inputChanged = true;
}

void applyScreen()
{
    writeRaw(kEnterScreen, sizeof kEnterScreen - 1);
    screenEntered = true;
}

void onEndingSignal(int signal)
{
    undo();
    pelion::platform::RemoveMadePaths();
    // The default action now: the process ends as the signal means.
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

void onStop(int)
{
    const int saved = errno;
    undo();
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
    // The signal is blocked while its handler runs: unblocked, the one
    // raised stops the process here, instead of waiting for the return and
    // finding this handler again.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    // Here again after SIGCONT: the terminal as the program had it.
    action.sa_handler = onStop;
    sigaction(SIGTSTP, &action, nullptr);
    if (keyModeWanted)
        applyKeyMode();
    if (screenWanted)
        applyScreen();
    redrawRequested = true;
    errno = saved;
}

void onResize(int) { redrawRequested = true; }

} // namespace

void handleSignals()
{
    if (handlersInstalled)
        return;
    handlersInstalled = true;
    std::atexit(restore);
    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    // A signal the program was started to ignore stays ignored.
    auto handle = [&action](int s) {
        struct sigaction old{};
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(s, &action, nullptr);
    };
    action.sa_handler = onEndingSignal;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        handle(s);
    action.sa_handler = onStop;
    handle(SIGTSTP);
    action.sa_handler = onResize;
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

bool inputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool outputCanDraw()
{
    const char *term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) == 1 && term && *term && std::strcmp(term, "dumb") != 0;
}

void enterKeyMode()
{
    if (!inputIsTerminal() || keyModeWanted)
        return;
    handleSignals();
    keyModeWanted = true;
    applyKeyMode();
}

void enterScreen()
{
    if (screenWanted)
        return;
    handleSignals();
    screenWanted = true;
    applyScreen();
}

void leaveScreen()
{
    if (!screenWanted)
        return;
    screenWanted = false;
    if (screenEntered.exchange(false))
        leaveAndWriteHeld();
}

void passInterruptKey(bool passed)
{
    if (interruptKeyPassed.exchange(passed) == passed || !keyModeWanted)
        return;
    termios mode{};
    if (tcgetattr(STDIN_FILENO, &mode) != 0)
        return;
    mode.c_cc[VINTR] = passed ? _POSIX_VDISABLE : savedInput.c_cc[VINTR];
    tcsetattr(STDIN_FILENO, TCSADRAIN, &mode);
}

bool onScreen() { return screenWanted; }

void restore()
{
    keyModeWanted = false;
    screenWanted = false;
    undo();
}

Size size()
{
    winsize ws{};
    Size s;
    // Some terminals report zero rows or columns; the defaults of Size, 25 by 80, stand then and
    // when the call fails.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        s.rows = ws.ws_row;
        s.columns = ws.ws_col;
    }
    return s;
}

bool takeRedrawRequest() { return redrawRequested.exchange(false); }

void write(std::string_view text) { writeRaw(text.data(), text.size()); }

void writeOutput(std::string_view text)
{
    if (!screenWanted) {
        writeRaw(text.data(), text.size());
        return;
    }
    heldBusy = true;
    held += text;
    heldBusy = false;
}

std::optional<std::string> read(std::chrono::milliseconds timeout)
{
    std::string bytes;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    int wait = static_cast<int>(timeout.count());
    // A timeout or an interrupting signal ends the loop and gives an empty string, which callers
    // must tell apart from nullopt, the sign that the terminal has gone.
    while (::poll(&fd, 1, wait) > 0) {
        if (!(fd.revents & POLLIN))
            return bytes.empty() ? std::nullopt : std::optional(bytes); // hung up
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0)
            return bytes.empty() ? std::nullopt : std::optional(bytes);
        bytes.append(buffer, static_cast<std::size_t>(n));
        wait = 0; // take what came with it, then return
    }
    return bytes;
}

} // namespace pelion::console::terminal
