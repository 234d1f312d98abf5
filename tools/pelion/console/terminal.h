// The user's terminal: keys read one at a time, the screen drawn on, and
// both put back as they were on every exit, by signals too.
//
// One process has one terminal, so this is a set of functions over one
// state.  What restore() undoes is written down before it is changed, and
// restore() uses only calls that may run in a signal handler, so that the
// handlers of SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP and of the fatal
// signals can put the terminal back before the process stops.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pelion::console::terminal {

struct Size {
    int rows = 25;
    int columns = 80;
};

// Catches the signals that end or stop the program, so that the terminal
// is put back and what the driver made is removed however it ends; done
// at once by the calls below that change the terminal.
void handleSignals();

// Whether standard input, standard output are terminals (and the output one
// that can draw: TERM is set and not "dumb").
bool inputIsTerminal();
bool outputCanDraw();

// Standard input without line editing and echo, one key at a time;
// Ctrl-C and Ctrl-Z keep their signals, Ctrl-S and Ctrl-Q reach the
// program.  No effect when standard input is not a terminal.
void enterKeyMode();
// The alternate screen, for drawing; leaveScreen() goes back to the
// normal screen, with its text and cursor as they were.
void enterScreen();
void leaveScreen();
bool onScreen();
// While passed, Ctrl-C is a key like the others (for the far end of a
// terminal session), not the signal that ends the program.
void passInterruptKey(bool passed);
// Everything above undone; safe to call any number of times.
void restore();

// The screen's size now.
Size size();
// True once after the terminal changed its size (SIGWINCH), or after the
// program came back from a stop (SIGCONT: the screen must be redrawn).
bool takeRedrawRequest();

// Writes all of text to standard output.
void write(std::string_view text);
// The program's output (its transcript): written at once on the normal
// screen, else held and written when the program leaves the alternate
// screen, by a signal that ends it too.
void writeOutput(std::string_view text);
// Bytes typed, waiting at most timeout (zero: only what is there); none
// once the terminal has gone (hung up or closed).
std::optional<std::string> read(std::chrono::milliseconds timeout);

} // namespace pelion::console::terminal
