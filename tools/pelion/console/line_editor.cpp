/*
 * Edits one input line, a key at a time, and steps through earlier lines. The caller gives keys to
 * key() until it returns something other than Editing, then reads text(). Positions count bytes,
 * one for each character, and the cursor stays between 0 and the text's length. The history is
 * held by reference, so it must outlive the editor and keep its size meanwhile.
 */
#include "line_editor.h"

namespace pelion::console {

void LineEditor::recall(std::size_t index)
{
    // The typed line is saved only on leaving it, so stepping between older lines does not
    // overwrite it. Changes made to a recalled line are lost at the next step.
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
        text_.clear();
        cursor_ = 0;
        break;
    case KeyName::Tab:
        text_.insert(cursor_++, 1, ' ');
        break;
    case KeyName::Character:
        if (key.byte == 4 && text_.empty()) // Ctrl-D
            return Result::EndOfInput;
        if (key.byte == 1) // Ctrl-A
            cursor_ = 0;
        else if (key.byte == 5) // Ctrl-E
            cursor_ = text_.size();
        else if (key.byte == 8 && cursor_ > 0) // Ctrl-H
            text_.erase(--cursor_, 1);
        else if (key.byte >= 0x20)
            text_.insert(cursor_++, 1, static_cast<char>(key.byte));
        break;
    default:
        break;
    }
    return Result::Editing;
}

} // namespace pelion::console
