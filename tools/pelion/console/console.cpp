/*
 * Shows a host's output, alerts and windows on the terminal and feeds typed keys back to the host.
 * Text passes through lines_ and emit(), which keeps the bytes in area_ for composing the screen
 * and sends a UTF-8 form to the terminal. A hook on service calls notes the windows drawn in and
 * marks the picture stale through dirty_, which refresh() turns into a frame. Keys go the other
 * way, through decoder_ into keys_, for the hook, readKey() and the line readers. finish() removes
 * the hooks and restores the terminal.
 */
#include "console.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <thread>

#include "console/line_editor.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "pelion/lck.h"
#include "pelion/platform/window.h"
#include "text/cp437.h"

namespace pelion::console {

namespace {

// The least time between two frames that nobody forced; refresh(true) ignores it.
constexpr std::chrono::milliseconds kDrawInterval{30};
// How long the rest of an escape sequence may take to come after its ESC.
constexpr std::chrono::milliseconds kEscapeWait{30};

// An alert's text as lines: without carriage returns and the blank lines
// around it.
std::vector<std::string> asLines(std::string_view text)
{
    std::string t(text);
    std::erase(t, '\r');
    const std::size_t first = t.find_first_not_of('\n');
    if (first == std::string::npos)
        return {};
    // "\n\nDone\r\nOK\n" has lost its '\r' by now; first is 2 and the last other character is at
    // 8, so 7 characters stay: "Done\nOK". Blank lines between two texts survive as empty strings.
    t = t.substr(first, t.find_last_not_of('\n') - first + 1);
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = t.find('\n', from);
        lines.push_back(t.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos)
            return lines;
        from = end + 1;
    }
}

// Tells the calls that give a window contents. Opening, moving or colouring one does not count, so
// a window nobody wrote in stays out of drawnWindows_, and neither forces the full screen nor gets
// printed.
bool drawsInWindow(const hostkit::ServiceCall &call)
{
    switch (call.code) {
    case LCK_SVC_WIN_ACTION:
        return call.a == LCK_WIN_CLEAR;
    case LCK_SVC_WIN_SET_TITLE:
    case LCK_SVC_WIN_SCROLL:
    case LCK_SVC_WIN_PUT_CHAR:
    case LCK_SVC_WIN_PUT_STR:
        return true;
    default:
        return false;
    }
}

// The wider set: whatever may change the picture, with or without new contents, and so calls for a
// redraw.
bool isWindowService(int code)
{
    switch (code) {
    case LCK_SVC_WIN_OPEN:
    case LCK_SVC_WIN_ACTION:
    case LCK_SVC_WIN_SET_POS:
    case LCK_SVC_WIN_SET_TITLE:
    case LCK_SVC_WIN_SCROLL:
    case LCK_SVC_WIN_SET_COLOR:
    case LCK_SVC_WIN_PUT_CHAR:
    case LCK_SVC_WIN_PUT_STR:
        return true;
    default:
        return false;
    }
}

} // namespace

Console::Console(hostkit::Host &host, ConsoleOptions options) : host_(host), options_(options)
{
    if (options_.keyboard)
        terminal::enterKeyMode();
    // Both handlers capture this, so the object must stay where it is until finish() has taken
    // them out again.
    host_.setServiceHook([this](hostkit::Host &, const hostkit::ServiceCall &call, HostRequest &) {
        return onService(call);
    });
    if (options_.live)
        pelion::platform::SetMessageBoxHandler(
            [this](Hwnd, const std::string &text, const std::string &, unsigned) {
                // The box is answered with IDOK at once: its text joins the output and nothing
                // waits for the user.
                message(text);
                return IDOK;
            });
    if (options_.commandWindow)
        refresh(true);
}

Console::~Console() { finish(); }

// May be called early; the destructor's second call then returns at once. The hooks go first, so
// that no service call or message box reaches a console that is shutting down.
void Console::finish()
{
    if (finished_)
        return;
    finished_ = true;
    host_.setServiceHook({});
    if (options_.live)
        pelion::platform::SetMessageBoxHandler({});
    // Windows that are still open never had their "released" print, so their contents are put out
    // here, in stacking order.
    if (options_.screens)
        for (const hostkit::HostWindow *w : host_.windows().stacking())
            if (drawnWindows_.count(w->id()))
                printWindow(*w, "open at the end");
    emit(lines_.end());
    input_.reset();
    options_.commandWindow = false;
    terminal::leaveScreen();
    terminal::restore();
}

void Console::emit(const std::string &bytes) { emit(bytes, text::cp437ToUtf8(bytes)); }

// The two arguments are the same text in two forms: area_ keeps the single bytes from which draw()
// composes the screen, the terminal gets UTF-8. Empty text leaves dirty_ alone, so closing a line
// that is not open costs no redraw.
void Console::emit(const std::string &bytes, const std::string &shown)
{
    if (bytes.empty())
        return;
    area_.append(bytes);
    dirty_ = true;
    terminal::writeOutput(shown);
}

void Console::print(std::string_view text, bool newLine)
{
    // What the other program wrote before comes first.
    readFollowed();
    emit(lines_.print(text, newLine));
}

void Console::message(std::string_view text)
{
    const std::vector<std::string> lines = asLines(text);
    // On a live terminal an alert becomes part of the output. Otherwise it goes to standard error
    // and leaves area_ and lines_ untouched.
    if (options_.live) {
        for (const std::string &line : lines)
            emit(lines_.print(line, true));
        return;
    }
    for (const std::string &line : lines)
        std::cerr << text::cp437ToUtf8(line) << "\n";
    std::cerr.flush();
}

void Console::printWindow(const hostkit::HostWindow &w, const char *when)
{
    const auto &all = host_.windows().all();
    // The number shown is the window's place in all(), from 1, and not its id: the second entry is
    // "window 2" whatever its id.
    std::size_t number = 1;
    while (number <= all.size() && all[number - 1].id() != w.id())
        ++number;
    std::string header = "-- window " + std::to_string(number);
    if (!w.title.empty())
        header += " \"" + w.title + "\"";
    emit(lines_.print(header + ", " + when + " --", true));
    // Every byte of a window is a glyph, control bytes too.
    for (const std::string &line : windowLines(w)) {
        // The line break comes from lines_, but the window's own bytes go around it, since there a
        // control byte is a picture and must not act as a control. The same start goes before both
        // forms to keep them in step.
        const std::string start = lines_.print("", true);
        emit(start + line, start + text::glyphsToUtf8(line));
    }
}

hostkit::HookResult Console::onService(const hostkit::ServiceCall &call)
{
    switch (call.code) {
    case LCK_SVC_SHOW_TEXT:
        print(call.texts.at(0), true);
        break;
    case LCK_SVC_ALERT:
        message(call.texts.at(0));
        break;
    case LCK_SVC_READ_KEY:
        // A zero wait keeps a host that polls for keys from being held up. Keys move over only
        // while the host has none pending; one for which answerKey() gives no code is dropped and
        // the next is tried.
        pollKeys(std::chrono::milliseconds(0));
        while (host_.pendingKeys() == 0 && !keys_.empty()) {
            const std::optional<int> code = answerKey(keys_.front(), keyContext_, leaveCode_);
            keys_.pop_front();
            if (code)
                host_.pushKey(*code);
        }
        break;
    default:
        break;
    }
    if (drawsInWindow(call) && host_.windows().find(call.window)) {
        drawnWindows_.insert(call.window);
        // Drawing in a window brings the windows back in front of the command window; endCall()
        // reverses this after a terminal loop.
        commandOnTop_ = false;
    }
    if (call.code == LCK_SVC_WIN_ACTION && call.a == LCK_WIN_RELEASE && options_.screens)
        if (const hostkit::HostWindow *w = host_.windows().find(call.window);
            w && drawnWindows_.count(w->id()))
            printWindow(*w, "released");
    if (isWindowService(call.code))
        dirty_ = true;
    refresh(false);
    if (watcher_)
        watcher_();
    return hostkit::HookResult::Continue;
}

// Without a live terminal, an open line is closed before a call or a wait for a key, so that
// whoever reads the output has the whole line by then.
void Console::endLineForReaders()
{
    if (!options_.live)
        emit(lines_.end());
}

void Console::beginCall(KeyContext context, std::optional<int> leaveCode)
{
    endLineForReaders();
    keyContext_ = context;
    // A leave code counts in a terminal loop alone; in other contexts it is discarded, and with it
    // the title hint that draw() derives from it.
    leaveCode_ = context == KeyContext::TerminalLoop ? leaveCode : std::nullopt;
    // The hint in the title.
    if (leaveCode_)
        dirty_ = true;
}

void Console::endCall()
{
    if (keyContext_ == KeyContext::TerminalLoop) {
        commandOnTop_ = options_.commandWindow;
        dirty_ = true;
    }
    keyContext_ = KeyContext::Host;
    leaveCode_.reset();
    refresh(true);
}

void Console::pollKeys(std::chrono::milliseconds timeout)
{
    if (!options_.keyboard || inputEnded_)
        return;
    const std::optional<std::string> bytes = terminal::read(timeout);
    inputEnded_ = !bytes;
    std::vector<Key> keys = decoder_.feed(bytes.value_or(""));
    // ESC may be a key by itself or the start of a sequence. After a lone ESC the decoder is
    // pending, so kEscapeWait is spent on the rest; if nothing completes it, flush() gives up what
    // is held as keys.
    if (decoder_.pending()) {
        std::vector<Key> more = decoder_.feed(terminal::read(kEscapeWait).value_or(""));
        keys.insert(keys.end(), more.begin(), more.end());
        if (decoder_.pending()) {
            more = decoder_.flush();
            keys.insert(keys.end(), more.begin(), more.end());
        }
    }
    keys_.insert(keys_.end(), keys.begin(), keys.end());
}

// Waits up to wait seconds if it is positive, without limit if it is 0, and not at all if it is
// negative. Returns 0 when no key came. Redraws go on during the wait.
int Console::readKey(double wait)
{
    endLineForReaders();
    refresh(true);
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(wait));
    pollKeys(milliseconds(0));
    if (keys_.empty() && (!options_.keyboard || inputEnded_)) {
        // No key will come; a wait still takes its time.
        if (wait > 0)
            std::this_thread::sleep_until(deadline);
        return 0;
    }
    while (keys_.empty() && wait >= 0 && !inputEnded_) {
        auto step = milliseconds(100);
        if (wait > 0) {
            const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
            if (left <= milliseconds(0))
                break;
            // The last step is cut to the time left: a wait of 0.25 seconds polls for about 100,
            // 100 and 50 milliseconds.
            step = std::min(step, left);
        }
        pollKeys(step);
        refresh(false);
    }
    if (keys_.empty())
        return 0;
    const int code = hostKeyCode(keys_.front());
    keys_.pop_front();
    return code;
}

// Edits one line below the output and returns it without the prompt, or nothing when input ends.
// While input_ is set, draw() shows the line; it enters area_ only after Enter.
std::optional<std::string> Console::readLine(std::string_view prompt, const std::vector<std::string> &history,
                                             LineEditor::Completer complete)
{
    emit(lines_.end());
    // The keyboard is the command window's now: a terminal window loses
    // the focus, and its caret with it.
    pelion::platform::MoveFocus(0);
    LineEditor editor(history, std::move(complete));
    input_ = Input{std::string(prompt), {}, 0, false};
    scrolledBack_ = 0;
    for (;;) {
        dirty_ = true;
        refresh(true);
        const std::optional<Key> next = awaitKey();
        if (!next) {
            input_.reset();
            return std::nullopt;
        }
        const Key key = *next;
        // Paging is handled before the editor sees the key and leaves the typed text as it is. Any
        // other key returns the view to the end of the output.
        if (key.name == KeyName::PageUp || key.name == KeyName::PageDown) {
            scroll(key.name == KeyName::PageUp ? 1 : -1);
            continue;
        }
        scrolledBack_ = 0;
        const LineEditor::Result result = editor.key(key);
        input_->text = editor.text();
        input_->cursor = editor.cursor();
        if (result == LineEditor::Result::Choices) {
            // The names Tab could choose from, on a line above the input.
            std::string names;
            for (const std::string &name : editor.choices())
                names += (names.empty() ? "" : "  ") + name;
            emit(lines_.print(names, true));
            emit(lines_.end());
            continue;
        }
        if (result == LineEditor::Result::Editing)
            continue;
        input_.reset();
        if (result == LineEditor::Result::EndOfInput)
            return std::nullopt;
        // The edited line existed only in the drawn picture, so prompt and text are now written as
        // ordinary output to stay visible above what follows.
        emit(lines_.print(std::string(prompt) + editor.text(), true));
        emit(lines_.end());
        return editor.text();
    }
}

// Polls at most once, so an empty result means no key yet or the end of input. awaitKey() instead
// returns empty only at the end of input.
std::optional<Key> Console::takeKey(std::chrono::milliseconds wait)
{
    refresh(false);
    if (keys_.empty())
        pollKeys(wait);
    return popKey();
}

std::optional<Key> Console::awaitKey()
{
    while (keys_.empty() && !inputEnded_) {
        // Waiting in slices lets refresh() pass on followed output and answer redraw requests
        // while nobody types.
        pollKeys(std::chrono::milliseconds(100));
        refresh(false);
    }
    return popKey();
}

std::optional<Key> Console::popKey()
{
    if (keys_.empty())
        return std::nullopt;
    const Key key = keys_.front();
    keys_.pop_front();
    return key;
}

// Asks on the screen's last row and leaves no trace in the output. Escape or the end of input
// gives nothing, while Enter on an empty line gives an empty string.
std::optional<std::string> Console::readPrompt(std::string_view prompt)
{
    const std::vector<std::string> noHistory;
    LineEditor editor(noHistory);
    input_ = Input{std::string(prompt), {}, 0, true};
    std::optional<std::string> line;
    for (;;) {
        dirty_ = true;
        refresh(true);
        const std::optional<Key> next = awaitKey();
        if (!next)
            break;
        const Key key = *next;
        if (key.name == KeyName::Escape)
            break;
        const LineEditor::Result result = editor.key(key);
        input_->text = editor.text();
        input_->cursor = editor.cursor();
        if (result == LineEditor::Result::Entered) {
            line = editor.text();
            break;
        }
        if (result == LineEditor::Result::EndOfInput)
            break;
    }
    input_.reset();
    dirty_ = true;
    refresh(true);
    return line;
}

// A page of the output back (pages > 0) or forth, as far as it goes; the
// last row of the screen stays the input line's.
void Console::scroll(int pages)
{
    const terminal::Size size = terminal::size();
    // A page is two rows less than the screen, so neighbouring pages overlap. With 24 rows and 100
    // rows of output, a page is 22 and the limit 76: four pages back go to 22, 44, 66 and 76.
    const int page = std::max(size.rows - 2, 1);
    const int rows = static_cast<int>(outputRows(area_, size.columns).size());
    const int most = std::max(rows - size.rows, 0);
    scrolledBack_ = std::clamp(scrolledBack_ + pages * page, 0, most);
}

int Console::width() const { return options_.live ? terminal::size().columns - 1 : 79; }

// The full screen is needed for the command window or for a visible window with contents;
// otherwise output stays plain terminal text.
bool Console::screenWanted() const
{
    if (options_.commandWindow)
        return true;
    for (const hostkit::HostWindow *w : host_.windows().stacking())
        if (w->visible && drawnWindows_.count(w->id()))
            return true;
    return false;
}

void Console::follow(int fd)
{
    followed_ = fd;
    // Reads must not block, because readFollowed() runs at every refresh and reads until nothing
    // is left.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Returns false when nothing is followed or the end was reached. A read of 0 bytes is the end; a
// negative result, as when no data waits, keeps the descriptor for the next call.
bool Console::readFollowed()
{
    if (followed_ < 0)
        return false;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(followed_, buffer, sizeof buffer)) > 0)
        followedPart_.append(buffer, static_cast<std::size_t>(n));
    const bool ended = n == 0;
    std::size_t end = 0;
    // Only whole lines are converted, so a UTF-8 character split between two reads is joined
    // first. After "ab\ncd", "ab" goes out and "cd" waits for its newline or the end.
    while ((end = followedPart_.find('\n')) != std::string::npos) {
        emit(lines_.print(text::utf8ToCp437(followedPart_.substr(0, end)), true));
        followedPart_.erase(0, end + 1);
    }
    if (ended) {
        if (!followedPart_.empty())
            emit(lines_.print(text::utf8ToCp437(followedPart_), true));
        followedPart_.clear();
        followed_ = -1;
    }
    return !ended;
}

void Console::refresh(bool now)
{
    // Comes before the tests below, so followed output is passed on without a live terminal too.
    readFollowed();
    if (!options_.live || finished_)
        return;
    if (terminal::takeRedrawRequest()) {
        renderer_.invalidate();
        dirty_ = true;
        now = true;
    }
    if (!dirty_)
        return;
    const auto time = std::chrono::steady_clock::now();
    // dirty_ stays set here, so a change that comes too soon is drawn by a later refresh and not
    // lost.
    if (!now && time - lastDraw_ < kDrawInterval)
        return;
    lastDraw_ = time;
    dirty_ = false;

    const bool wanted = screenWanted();
    if (wanted && !terminal::onScreen()) {
        terminal::enterScreen();
        // The terminal no longer shows the renderer's last frame, so the next one must not build
        // on it.
        renderer_.invalidate();
    } else if (!wanted && terminal::onScreen()) {
        terminal::leaveScreen();
    }
    if (terminal::onScreen())
        draw();
}

void Console::draw()
{
    const terminal::Size size = terminal::size();
    ScreenLayout layout{size.rows, size.columns, 16, 8};
    // The last window in all() sets the cell size; 16 by 8 serves until there is one.
    if (!host_.windows().all().empty()) {
        layout.cellHeight = host_.windows().all().back().cellHeight();
        layout.cellWidth = host_.windows().all().back().cellWidth();
    }
    layout.scrolledBack = input_ ? scrolledBack_ : 0;
    TitleHint hint;
    if (leaveCode_)
        hint = {host_.focusedWindow(), "Ctrl-] leaves"};
    static const std::set<std::uint32_t> none;
    ScreenImage image = composeScreen(layout, area_, host_.windows(), commandOnTop_ ? none : drawnWindows_,
                                      pelion::platform::WindowCaret, hint);
    if (input_) {
        // The input line is the output's open line, drawn over the windows;
        // while the output is scrolled back, and for a prompt, the screen's
        // last line.
        const int row = layout.scrolledBack > 0 || input_->lastRow
                            ? image.rows() - 1
                            : std::min(static_cast<int>(outputRows(area_, image.columns()).size()) - 1,
                                       image.rows() - 1);
        const std::string line = input_->prompt + input_->text;
        const std::size_t cursor = input_->prompt.size() + input_->cursor;
        const std::size_t width = static_cast<std::size_t>(std::max(image.columns(), 1));
        // Long lines scroll so that the cursor stays on the screen.
        const std::size_t from = cursor >= width ? cursor - width + 1 : 0;
        for (int c = 0; c < image.columns(); ++c) {
            const std::size_t i = from + static_cast<std::size_t>(c);
            image.put(row, c, {static_cast<std::uint8_t>(i < line.size() ? line[i] : ' '), Style{}});
        }
        image.cursor = {true, row, static_cast<int>(cursor - from)};
    }
    terminal::write(renderer_.frame(image));
}

} // namespace pelion::console
