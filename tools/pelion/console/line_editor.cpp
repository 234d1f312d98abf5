/*
 * Applies one key at a time to the line and cursor, and tells the caller whether to go on editing,
 * take the line, stop or show choices. The cursor stays between 0 and the text's length, which the
 * inserts and erases rely on. The history is held by reference and indexed by position, so it must
 * outlive the editor and not shrink during editing.
 */
#include "line_editor.h"

#include <cctype>

namespace pelion::console {

namespace {

// The cast matters for bytes above 127, which may be negative as char and are then undefined for
// isalnum.
bool nameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool sameLetter(char a, char b)
{
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

} // namespace

// The name before the cursor becomes the one name that begins so, or as
// much as all the names that begin so share.
LineEditor::Result LineEditor::complete()
{
    std::size_t start = cursor_;
    while (start > 0 && nameCharacter(text_[start - 1]))
        --start;
    // With no name to complete, Tab types a blank. The first test also keeps text_[start] from
    // being read at the cursor.
    if (start == cursor_ || !completer_ || std::isdigit(static_cast<unsigned char>(text_[start]))) {
        text_.insert(cursor_++, 1, ' ');
        return Result::Editing;
    }
    const std::vector<std::string> names = completer_(std::string_view(text_).substr(start, cursor_ - start));
    if (names.empty())
        return Result::Editing;
    std::string shared = names.front();
    for (const std::string &name : names) {
        std::size_t k = 0;
        // With "pl" typed and the names PLRXMODEM and PLRXMOD1K, shared shrinks to PLRXMOD and
        // replaces "pl". A second Tab adds nothing, so both names become the choices.
        while (k < shared.size() && k < name.size() && sameLetter(shared[k], name[k]))
            ++k;
        shared.resize(k);
    }
    // A single name is put in even when it is no longer than what was typed, so the line takes its
    // spelling.
    if (shared.size() > cursor_ - start || names.size() == 1) {
        text_.replace(start, cursor_ - start, shared);
        cursor_ = start + shared.size();
        return Result::Editing;
    }
    choices_ = names;
    return Result::Choices;
}

void LineEditor::recall(std::size_t index)
{
    // Only the line being typed is saved. Changes to a recalled line are lost on moving to
    // another, and the history entry itself stays as it was.
    if (recalled_ == history_.size())
        typed_ = text_;
    recalled_ = index;
    text_ = index == history_.size() ? typed_ : history_[index];
    cursor_ = text_.size();
}

LineEditor::Result LineEditor::key(const Key &key)
{
    switch (key.name) {
    case KeyName::Enter:
        return Result::Entered;
    case KeyName::Backspace:
        if (cursor_ > 0)
            text_.erase(--cursor_, 1);
        break;
    case KeyName::Delete:
        if (cursor_ < text_.size())
            text_.erase(cursor_, 1);
        break;
    case KeyName::Left:
        if (cursor_ > 0)
            --cursor_;
        break;
    case KeyName::Right:
        if (cursor_ < text_.size())
            ++cursor_;
        break;
    case KeyName::Home:
        cursor_ = 0;
        break;
    case KeyName::End:
        cursor_ = text_.size();
        break;
    case KeyName::Up:
        if (recalled_ > 0)
            recall(recalled_ - 1);
        break;
    case KeyName::Down:
        if (recalled_ < history_.size())
            recall(recalled_ + 1);
        break;
    case KeyName::Escape:
        // The place in the history is kept, so Up goes on from the line last recalled.
        text_.clear();
        cursor_ = 0;
        break;
    case KeyName::Tab:
        return complete();
    case KeyName::Character:
        // On a line with text, Ctrl-D matches no case below and does nothing.
        if (key.byte == 4 && text_.empty()) // Ctrl-D
            return Result::EndOfInput;
        if (key.byte == 1) // Ctrl-A
            cursor_ = 0;
        else if (key.byte == 5) // Ctrl-E
            cursor_ = text_.size();
        else if (key.byte == 8 && cursor_ > 0) // Ctrl-H
            text_.erase(--cursor_, 1);
        else if (key.byte == 21) { // Ctrl-U
            text_.erase(0, cursor_);
            cursor_ = 0;
        }
        else if (key.byte >= 0x20)
            text_.insert(cursor_++, 1, static_cast<char>(key.byte));
        break;
    default:
        break;
    }
    return Result::Editing;
}

} // namespace pelion::console
