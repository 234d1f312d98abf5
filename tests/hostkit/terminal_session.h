// The pelion program run on a terminal as a user runs it: in a tmux pane,
// with keys sent to it and its screen read back.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace pelion::testing {

// What a command printed on its standard output, and how it exited.
struct CommandResult {
    int status = -1;
    std::string out;
};
CommandResult runCommand(const std::vector<std::string> &argv);

bool tmuxAvailable();

class TerminalSession {
public:
    // Starts a pane of rows x columns running the program with args (after
    // --lib); it records the terminal's settings before and after the
    // program and its exit status, then stays open to be looked at.  The
    // program keeps its state (the command window's history) under
    // stateHome, by default a directory of the session's own; it runs in
    // workingDirectory, by default the test's own.
    TerminalSession(const std::vector<std::string> &args, int rows = 30, int columns = 90,
                    const std::string &stateHome = "", const std::string &workingDirectory = "");
    // The same typed into an interactive shell with job control, where
    // Ctrl-Z stops the program and "fg" brings it back.
    static TerminalSession withJobControl(const std::vector<std::string> &args);
    ~TerminalSession();
    TerminalSession(const TerminalSession &) = delete;
    TerminalSession &operator=(const TerminalSession &) = delete;

    // tmux key names ("Up", "F1", "C-x", "Escape", "Enter") or, literal,
    // text typed as it is.
    void sendKeys(const std::vector<std::string> &keys);
    void type(const std::string &text);
    // The pane's screen as text, one line per row.
    std::string screen() const;
    // Waits (up to a generous limit) until the screen satisfies done;
    // returns whether it did.
    bool waitForScreen(const std::function<bool(const std::string &)> &done) const;
    bool waitForText(const std::string &text) const;
    // Waits for the program to end; its exit status, -1 when it did not.
    int waitForExit() const;
    // The terminal's settings (stty -g) before and after the program.
    std::string settingsBefore() const;
    std::string settingsAfter() const;
    // Whether the pane shows its alternate screen now.
    bool onAlternateScreen() const;
    // The pane's screen with its colours, as tmux writes them (SGR sequences).
    std::string colouredScreen() const;
    // Where the terminal's cursor is (column, row from 0), and whether it shows.
    struct CursorPlace {
        int column = -1;
        int row = -1;
        bool shown = false;
    };
    CursorPlace cursor() const;
    // The state letter (as in /proc: R running, S sleeping, T stopped) of
    // the program the pane's shell started (the last process of its line
    // of first children), '?' when there is none.
    char programState() const;

private:
    struct JobControl {};
    TerminalSession(JobControl, const std::vector<std::string> &args);
    std::string commandLine(const std::vector<std::string> &args) const;
    void start(const std::string &stateHome);

    std::vector<std::string> tmux(const std::vector<std::string> &args) const;

    std::string socket_;
    std::string directory_;
    std::string stateHome_;
};

} // namespace pelion::testing
