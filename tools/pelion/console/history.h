// The command window's history: the lines entered, kept in a file from one
// run to the next ($XDG_STATE_HOME/pelion/history, by default
// ~/.local/state/pelion/history), the last 1000 of them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pelion::console {

class History {
public:
    static constexpr std::size_t kKept = 1000;

    // Reads the file at path (UTF-8, a line each), when there is one; an
    // empty path keeps the history for this run only.
    explicit History(std::string path);

    // The lines, oldest first, in code page 437 as the editor has them.
    const std::vector<std::string> &lines() const { return lines_; }
    // Adds a line unless it is empty or the same as the last, and writes it
    // to the file.  Returns false when the file cannot be written (the
    // line stays in this run's history).
    bool add(const std::string &line);
    const std::string &path() const { return path_; }

    // $XDG_STATE_HOME/pelion/history, else $HOME/.local/state/pelion/history;
    // empty when neither variable is set.
    static std::string defaultPath();

private:
    bool rewrite();

    std::string path_;
    std::vector<std::string> lines_;
    std::size_t linesInFile_ = 0;
};

} // namespace pelion::console
