/*
 * Loads earlier lines into memory at construction and writes each accepted line back as it is
 * added. Memory holds code page 437 and the file UTF-8, so text is converted at each crossing. A
 * line count kept for the file decides whether an addition is a cheap append or a full rewrite.
 */
#include "console/history.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "text/cp437.h"

namespace pelion::console {

History::History(std::string path) : path_(std::move(path))
{
    if (path_.empty())
        return;
    std::ifstream in(path_, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines_.push_back(text::utf8ToCp437(line));
        // Blank lines count too, since this tracks the file's length and not what was kept in
        // memory.
        ++linesInFile_;
    }
    if (lines_.size() > kKept)
        lines_.erase(lines_.begin(), lines_.end() - kKept);
}

bool History::add(const std::string &line)
{
    if (line.empty() || (!lines_.empty() && lines_.back() == line))
        return true;
    lines_.push_back(line);
    if (lines_.size() > kKept)
        lines_.erase(lines_.begin());
    if (path_.empty())
        return true;
    // The file grows by a line each time until it holds the lines kept;
    // from then on it is written anew with the last of them.
    if (linesInFile_ + 1 > kKept)
        return rewrite();
    // An error here is dropped because a missing directory makes the open below fail, which the
    // stream check reports.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    out << text::cp437ToUtf8(line) << '\n';
    out.flush();
    if (!out)
        return false;
    ++linesInFile_;
    return true;
}

bool History::rewrite()
{
    // Writing beside the file and renaming keeps the old history whole if writing fails. The inner
    // block closes the stream before the rename.
    const std::string temporary = path_ + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const std::string &line : lines_)
            out << text::cp437ToUtf8(line) << '\n';
        out.flush();
        if (!out)
            return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path_, error);
    if (error)
        return false;
    linesInFile_ = lines_.size();
    return true;
}

std::string History::defaultPath()
{
    // A variable set to nothing counts as unset.
    if (const char *state = std::getenv("XDG_STATE_HOME"); state && *state)
        return std::string(state) + "/pelion/history";
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/state/pelion/history";
    return {};
}

} // namespace pelion::console
