// The input line of the interactive command window: typing, moving about
// the line, and going back through the lines entered before.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "console/keys.h"

namespace pelion::console {

class LineEditor {
public:
    enum class Result {
        Editing,    // the key changed the line, or nothing
        Entered,    // Enter: text() is the line
        EndOfInput, // Ctrl-D on an empty line
    };

    explicit LineEditor(const std::vector<std::string> &history) : history_(history), recalled_(history.size()) {}

    // Characters are inserted at the cursor; Backspace and Del delete
    // before and at it; Left, Right, Home and End (and Ctrl-A, Ctrl-E) move
    // it; Up and Down recall earlier lines; Esc empties the line.
    Result key(const Key &key);

    const std::string &text() const { return text_; }
    std::size_t cursor() const { return cursor_; }

private:
    void recall(std::size_t index);

    const std::vector<std::string> &history_;
    std::size_t recalled_; // history_.size() while on the line being typed
    std::string typed_;    // that line, kept while earlier ones are shown
    std::string text_;
    std::size_t cursor_ = 0;
};

} // namespace pelion::console
