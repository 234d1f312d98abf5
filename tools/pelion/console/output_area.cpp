/*
 * Turns prints into stream bytes with the line feeds they need, and replays stream bytes into
 * lines for drawing. lines_ always holds at least one entry, the line being written, and column_
 * is where its next byte goes.
 */
#include "output_area.h"

namespace pelion::console {

std::string LineDiscipline::print(std::string_view text, bool newLine)
{
    std::string out;
    // The line feed goes before the text: printing "a" then "b" with newLine gives "a", then
    // "\nb".
    if (newLine && open_)
        out += '\n';
    out += text;
    open_ = true;
    return out;
}

std::string LineDiscipline::end()
{
    if (!open_)
        return {};
    open_ = false;
    return "\n";
}

void OutputArea::append(std::string_view bytes)
{
    for (char c : bytes) {
        std::string &line = lines_.back();
        switch (c) {
        case '\n':
            lines_.emplace_back();
            column_ = 0;
            if (lines_.size() > keep_)
                lines_.pop_front();
            continue;
        case '\r':
            column_ = 0;
            continue;
        case '\b':
            if (column_ > 0)
                --column_;
            continue;
        case '\t': {
            // The next multiple of 8, past the current column: 3 goes to 8, and 8 to 16.
            const std::size_t next = (column_ / 8 + 1) * 8;
            if (line.size() < next)
                line.resize(next, ' ');
            column_ = next;
            continue;
        }
        case '\a':
            continue;
        default:
            break;
        }
        if (column_ < line.size())
            line[column_] = c;
        else {
            line.resize(column_, ' ');
            line += c;
        }
        ++column_;
    }
}

} // namespace pelion::console
