// The input line of the interactive command window: typing, moving about
// the line, going back through the lines entered before, and completing
// names.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"

namespace pelion::console {

class LineEditor {
public:
    enum class Result {
        Editing,    // the key changed the line, or nothing
        Entered,    // Enter: text() is the line
        EndOfInput, // Ctrl-D on an empty line
        Choices,    // Tab found several names and can go no further: choices() lists them
    };

    // The names that begin with a prefix (in any case), for Tab.
    using Completer = std::function<std::vector<std::string>(std::string_view prefix)>;

    explicit LineEditor(const std::vector<std::string> &history, Completer completer = {})
        : history_(history), completer_(std::move(completer)), recalled_(history.size())
    {
    }

    // Characters are inserted at the cursor; Backspace and Del delete
    // before and at it; Ctrl-U deletes all before it; Left, Right, Home and
    // End (and Ctrl-A, Ctrl-E) move it; Up and Down recall earlier lines;
    // Esc empties the line; Tab completes the name before the cursor (a
    // blank where there is none).
    Result key(const Key &key);

    const std::string &text() const { return text_; }
    std::size_t cursor() const { return cursor_; }
    const std::vector<std::string> &choices() const { return choices_; }

private:
    void recall(std::size_t index);
    Result complete();

    const std::vector<std::string> &history_;
    Completer completer_;
    std::vector<std::string> choices_;
    std::size_t recalled_; // history_.size() while on the line being typed
    std::string typed_;    // that line, kept while earlier ones are shown
    std::string text_;
    std::size_t cursor_ = 0;
};

} // namespace pelion::console
