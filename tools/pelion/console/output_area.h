// The program's text output: what "?" and "??" print, texts the library
// shows and alerts.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace pelion::console {

// The host language's rule for output lines: "?" begins a line of its own,
// "??" goes on with the current one.  A line is ended when the next one
// begins, so that "??" after "?" stays on its line; end() ends the last.
class LineDiscipline {
public:
    // The bytes that carry this output onto the stream.
    std::string print(std::string_view text, bool newLine);
    // The bytes that end the open line, if one is open.
    std::string end();

private:
    bool open_ = false;
};

// The output as lines of text, for drawing behind the windows: the last
// lines of the stream, with line feeds, carriage returns, tabs and
// backspaces doing what they do on a terminal.
class OutputArea {
public:
    explicit OutputArea(std::size_t keepLines = 1000) : keep_(keepLines) {}

    // Appends bytes of the stream (code page 437).
    void append(std::string_view bytes);
    // The lines, the last one being the open line (possibly empty).
    const std::deque<std::string> &lines() const { return lines_; }
    std::size_t column() const { return column_; }

private:
    std::size_t keep_;
    std::deque<std::string> lines_{std::string()};
    std::size_t column_ = 0;
};

} // namespace pelion::console
