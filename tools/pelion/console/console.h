// The program's console: where a script's output goes, where its keys come
// from, and the host's windows drawn live on the user's terminal.
//
// Live (standard output a terminal that can draw): the windows the library
// draws in appear at their cell positions over the output, on the
// terminal's alternate screen while any is visible; the output stays a
// transcript on the normal screen.  Keys (standard input a terminal) are
// read one at a time and become the host's key codes, for INKEY() and for
// the library's key polls.  Without a terminal nothing is drawn; with
// --screens each window's contents is printed as text when it is released
// and at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_answers.h"
#include "console/keys.h"
#include "console/line_editor.h"
#include "console/output_area.h"
#include "console/renderer.h"
#include "pelion/hostkit/host.h"

namespace pelion::console {

struct ConsoleOptions {
    bool live = false;        // draw on the terminal
    bool keyboard = false;    // read keys from the terminal
    bool screens = false;     // print windows as text when released and at the end
    bool commandWindow = false; // the interactive command window: always on the screen
};

class Console {
public:
    // Takes the host's output, alerts, keys and window services over.
    Console(hostkit::Host &host, ConsoleOptions options);
    // finish(), if it was not called.
    ~Console();
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    // "?" (newLine) and "??" output, in code page 437.
    void print(std::string_view text, bool newLine);
    // An alert or a message of the program: lines of their own, on the
    // screen when live, else on standard error.
    void message(std::string_view text);

    // INKEY: the next key's host code, 0 when none; wait < 0 at once,
    // 0 until a key comes, else up to wait seconds.
    int readKey(double wait);
    // The next key as typed, waiting at most wait; none when none came.
    std::optional<Key> takeKey(std::chrono::milliseconds wait);
    // A line typed on the screen's last row, over everything, kept out of
    // the output; none when Esc left it or the input ended.
    std::optional<std::string> readPrompt(std::string_view prompt);

    // The command window's input line; none at the end of input.  Tab
    // completes names with complete; PgUp and PgDn scroll the output back
    // and forth, and any other key goes back to its end.
    std::optional<std::string> readLine(std::string_view prompt, const std::vector<std::string> &history,
                                        LineEditor::Completer complete = {});

    // Around a library call: how its key requests are answered (see
    // key_answers.h); leaveCode, when given, is what Ctrl-] answers in a
    // terminal loop, whose window's title then says so.  After a terminal
    // loop the command window comes back on top of its window, until the
    // library draws in a window again.
    void beginCall(KeyContext context, std::optional<int> leaveCode);
    void endCall();

    // Runs after every service the library asks for (while its calls run).
    void watchServices(std::function<void()> watcher) { watcher_ = std::move(watcher); }

    // The columns text should fit: the terminal's less one when live, else 79.
    int width() const;
    // Draws what changed; at once when now, else at most every few
    // milliseconds, as the library's long calls poll.
    void refresh(bool now);

    // Lines another program writes on fd (UTF-8) become lines of the
    // output, taken whenever the console refreshes.  Returns false once
    // fd has ended (and all it gave is out).
    void follow(int fd);
    bool readFollowed();

    // Ends the output's open line, prints the windows still open (with
    // --screens), leaves the screen and restores the terminal.
    void finish();

private:
    hostkit::HookResult onService(const hostkit::ServiceCall &call);
    // Adds bytes (code page 437) to the output; the terminal shows them as
    // shown (UTF-8), by default the bytes with their control bytes kept.
    void emit(const std::string &bytes);
    void emit(const std::string &bytes, const std::string &shown);
    void pollKeys(std::chrono::milliseconds timeout);
    // The next key, waiting for it and redrawing meanwhile; none once the
    // input has ended.
    std::optional<Key> awaitKey();
    // The first key waiting, if any.
    std::optional<Key> popKey();
    // A terminal shows the open line as it is; another program reading the
    // output gets a line only with its end.  So before the program waits
    // (a library call, a key), the line is ended; what "??" prints after
    // that goes on a line of its own.
    void endLineForReaders();
    void printWindow(const hostkit::HostWindow &window, const char *when);
    bool screenWanted() const;
    void scroll(int pages);
    void draw();

    hostkit::Host &host_;
    ConsoleOptions options_;
    bool finished_ = false;

    LineDiscipline lines_;
    OutputArea area_;

    std::set<std::uint32_t> drawnWindows_;
    Renderer renderer_;
    bool dirty_ = true;
    std::chrono::steady_clock::time_point lastDraw_{};

    int followed_ = -1;
    std::string followedPart_; // a line begun and not yet ended

    KeyContext keyContext_ = KeyContext::Host;
    std::optional<int> leaveCode_;
    bool commandOnTop_ = false; // the command window hides the windows
    std::function<void()> watcher_;

    KeyDecoder decoder_;
    std::deque<Key> keys_;
    bool inputEnded_ = false; // the terminal has gone: no key will come

    // The input line being edited, drawn over the windows.
    struct Input {
        std::string prompt;
        std::string text;
        std::size_t cursor = 0;
        bool lastRow = false; // on the screen's last row, not on the output's open line
    };
    std::optional<Input> input_;
    int scrolledBack_ = 0; // output rows the command window is scrolled back by
};

} // namespace pelion::console
