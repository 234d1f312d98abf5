/*
 * Cuts a script's text into lines and renders an error with the line it points at. Error positions
 * count lines from 1 and bytes within a line, so rendering converts the byte column to a character
 * column.
 */
#include "source.h"

namespace pelion::script {

Source Source::fromText(std::string name, std::string_view text)
{
    Source source{std::move(name), {}};
    std::size_t from = 0;
    // A final line feed adds no empty line: "a\n\nb\n" gives "a", "" and "b".
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        source.lines.emplace_back(line);
        from = end + 1;
    }
    return source;
}

std::string describe(const ScriptError &error, const Source &source)
{
    const Position at = error.position();
    const bool hasLine = at.line >= 1 && at.line <= static_cast<int>(source.lines.size());
    const std::string line = hasLine ? source.lines[at.line - 1] : std::string();
    // The caret goes under the character at the column: count the
    // characters before it (UTF-8 continuation bytes do not start one),
    // keeping tabs so that it lines up.
    std::string pad;
    int characters = 0;
    // For a two-byte letter, a space and an error at byte column 4, three bytes precede it; one is
    // a continuation byte, so column 3 is shown.
    const std::size_t before = at.column > 0 ? static_cast<std::size_t>(at.column - 1) : 0;
    for (std::size_t i = 0; i < before && i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if ((byte & 0xC0) == 0x80)
            continue;
        ++characters;
        pad += line[i] == '\t' ? '\t' : ' ';
    }
    // Columns beyond the line's end count as one character each.
    characters += static_cast<int>(before > line.size() ? before - line.size() : 0);
    if (before > line.size())
        pad.append(before - line.size(), ' ');

    std::string out = source.name;
    if (at.line > 0)
    {
        out += ':';
        out += std::to_string(at.line);
        out += ':';
        out += std::to_string(characters + 1);
    }
    out += ": ";
    out += error.what();
    out += "\n";
    if (hasLine)
        out += "    " + line + "\n    " + pad + "^\n";
    return out;
}

} // namespace pelion::script
