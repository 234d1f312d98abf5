/*
 * Runs one file transfer from the command line, from the choice of library function to the exit
 * status. The options become the function's arguments, with several files gathered behind a single
 * pattern, and the call is made through a Session between openLine and closeLine. When the console
 * cannot draw live, a callback reads the library's status window from the host's cells and prints
 * progress lines to stderr instead. The session is ended before the result is reported, so that
 * the messages come after the console's output.
 */
#include "transfer_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>

#include "console/terminal.h"
#include "line_use.h"
#include "script/library_calls.h"
#include "session.h"

namespace pelion::cli {

namespace {

namespace fs = std::filesystem;
using hostkit::Arg;

// The library's settings of the transfers: the status window's hold.
constexpr int kTransferHoldOption = 10;

struct ProtocolFunctions {
    const char *protocol;
    const char *send;
    const char *receive;
    bool batch; // sends what a pattern matches and receives into a directory
};

// The names in the first column are matched exactly against the protocol option. Where batch is
// false, a receive takes its argument without the directory check.
constexpr ProtocolFunctions kProtocolFunctions[] = {
    {"zmodem", "PLTZMODEM", "PLRZMODEM", true},       {"ymodem", "PLTYMODEMB", "PLRYMODEMB", true},
    {"ymodem-g", "PLTYMODGB", "PLRYMODGB", true},     {"xmodem", "PLTXMODEM", "PLRXMODEM", false},
    {"xmodem-1k", "PLTXMOD1K", "PLRXMOD1K", false},   {"xmodem-1k-g", "PLTXMOD1KG", "PLRXMOD1KG", false},
};

// The reference points into the constant table, so it stays valid for the whole run; an unknown
// name throws and never yields a default.
const ProtocolFunctions &functionsOf(const std::string &protocol)
{
    for (const ProtocolFunctions &p : kProtocolFunctions)
        if (protocol == p.protocol)
            return p;
    throw UsageError{"no protocol " + protocol};
}

// Several files for one batch: a directory of links to them, named as the
// files are, whose pattern matches them all.
class BatchOfFiles {
public:
    explicit BatchOfFiles(const std::vector<std::string> &files)
    {
        std::set<std::string> names;
        for (const std::string &f : files)
            if (!names.insert(fs::path(f).filename().string()).second)
                throw UsageError{"two files named " + fs::path(f).filename().string() +
                                 " cannot go in one batch"};
        std::string dir = (fs::temp_directory_path() / "pelion-send-XXXXXX").string();
        // mkdtemp writes the name it chose over the X's in place, so it needs the string's own
        // buffer, and dir holds the real path afterwards.
        if (!mkdtemp(dir.data()))
            throw UsageError{"cannot make a directory for the batch in " + fs::temp_directory_path().string()};
        directory_ = dir;
        for (const std::string &f : files) {
            std::error_code failed;
            // The target is made absolute because a relative one would be looked up from the
            // link's own directory, not from the current one.
            fs::create_symlink(fs::absolute(f), directory_ / fs::path(f).filename(), failed);
        }
    }
    // Removes the links and their directory; remove_all does not follow symbolic links, so the
    // user's files stay.
    ~BatchOfFiles()
    {
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }
    // A copy would share the directory, and the first of the two destroyed would delete it under
    // the other.
    BatchOfFiles(const BatchOfFiles &) = delete;
    BatchOfFiles &operator=(const BatchOfFiles &) = delete;
    std::string pattern() const { return (directory_ / "*").string(); }

private:
    fs::path directory_;
};

// What the status window shows of the transfer, read from its text.
struct Progress {
    std::string file;
    // -1 means that the window has not shown the number.
    long size = -1;
    long bytes = -1;
};

std::string trimmed(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Searches the windows in stacking order and takes the first with a BYTES TRANSFERRED: row, since
// that label marks the transfer's window. The name and the size may be absent from it and then
// keep their defaults.
std::optional<Progress> readStatusWindow(const hostkit::WindowSet &windows)
{
    for (const hostkit::HostWindow *w : windows.stacking()) {
        Progress p;
        bool found = false;
        for (int r = 0; r < w->rows(); ++r) {
            std::string row;
            for (int c = 0; c < w->columns(); ++c)
                row += static_cast<char>(w->cell(r, c).character);
            // Gives what follows the label up to the end of the row, without the spaces around it,
            // or nothing when the row lacks the label.
            auto after = [&](const char *label) -> std::optional<std::string> {
                const std::size_t at = row.find(label);
                if (at == std::string::npos)
                    return std::nullopt;
                return trimmed(row.substr(at + std::string(label).size()));
            };
            if (auto name = after("FILE NAME:"))
                p.file = *name;
            // atol gives 0 for text that is not a number, which update() treats like an unknown
            // size.
            if (auto size = after("FILE SIZE:"))
                p.size = std::atol(size->c_str());
            if (auto bytes = after("BYTES TRANSFERRED:")) {
                p.bytes = std::atol(bytes->c_str());
                found = true;
            }
        }
        if (found)
            return p;
    }
    return std::nullopt;
}

// The progress line: at most one a second, when something moved.
class ProgressLines {
public:
    explicit ProgressLines(const hostkit::WindowSet &windows) : windows_(windows) {}

    void update()
    {
        const auto now = std::chrono::steady_clock::now();
        // The clock is checked first, so the windows are not read again within a second of the
        // last line.
        if (now - lastLine_ < std::chrono::seconds(1))
            return;
        const std::optional<Progress> p = readStatusWindow(windows_);
        if (!p || p->bytes <= 0 || p->file.empty())
            return;
        // Each file of a batch gets its own rate, counted from the first sight of it; resetting
        // shownBytes_ makes its first line appear even if the count equals the last file's.
        if (p->file != file_) {
            file_ = p->file;
            start_ = now;
            startBytes_ = p->bytes;
            shownBytes_ = -1;
        }
        // Returning without touching lastLine_ lets the next change be shown as soon as it is
        // seen.
        if (p->bytes == shownBytes_)
            return;
        shownBytes_ = p->bytes;
        lastLine_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        // On a file's first line no time has passed, so the rate is 0 and the time left is
        // omitted.
        const double rate = seconds > 0 ? (p->bytes - startBytes_) / seconds : 0;
        char line[256];
        int n = std::snprintf(line, sizeof line, "pelion: %s: %ld", file_.c_str(), p->bytes);
        if (p->size > 0)
            n += std::snprintf(line + n, sizeof line - n, " of %ld", p->size);
        n += std::snprintf(line + n, sizeof line - n, " bytes, %.1f kB/s", rate / 1000);
        if (p->size > 0 && rate > 0 && p->bytes < p->size) {
            // For a file of 301000 bytes first seen at 1000 and now, 10 seconds later, at 31000,
            // the rate is 3000 a second; 270000 bytes remain, which is 90 seconds, shown as 1:30.
            const long left = static_cast<long>((p->size - p->bytes) / rate + 0.5);
            std::snprintf(line + n, sizeof line - n, ", %ld:%02ld left", left / 60, left % 60);
        }
        std::cerr << line << std::endl;
    }

private:
    const hostkit::WindowSet &windows_;
    std::chrono::steady_clock::time_point lastLine_{};
    std::chrono::steady_clock::time_point start_{};
    std::string file_;
    long startBytes_ = 0;
    long shownBytes_ = -1;
};

} // namespace

int runTransfer(const Options &options)
{
    namespace terminal = console::terminal;
    const bool sending = options.command == Options::Command::Send;
    const ProtocolFunctions &functions = functionsOf(options.protocol);
    std::vector<Arg> what = {Arg::integer(options.port)};
    // Declared before the session so that it is destroyed after it: the links must last until the
    // library is done with them, also when an exception is thrown.
    std::optional<BatchOfFiles> batch;
    if (sending) {
        // A single file is passed under its own path; only several need the directory of links.
        // Sending expects at least one name.
        if (options.files.size() > 1)
            what.push_back(Arg::text(batch.emplace(options.files).pattern()));
        else
            what.push_back(Arg::text(options.files[0]));
    } else if (!options.files.empty()) {
        if (functions.batch && !fs::is_directory(options.files[0]))
            throw UsageError{options.files[0] + " is not a directory"};
        what.push_back(Arg::text(options.files[0]));
    }

    console::ConsoleOptions console;
    // Drawing needs both the output and stderr to be terminals. With stderr sent to a file, the
    // progress lines are written instead.
    console.live = terminal::outputCanDraw() && isatty(STDERR_FILENO) == 1;
    // Keys cancel the transfer (Ctrl-X) and end the hold.
    console.keyboard = terminal::inputIsTerminal();
    Session session(options, console);
    if (!session.loaded())
        return session.end(kExitFailed);
    ProgressLines progress(session.host().windows());
    if (!console.live)
        session.console().watchServices([&progress] { progress.update(); });
    if (!openLine(session, options))
        return session.end(kExitFailed);
    session.call("PLSETTRANS", {Arg::integer(kTransferHoldOption), Arg::integer(options.hold)});
    const hostkit::CallResult result = session.call(sending ? functions.send : functions.receive, what);
    closeLine(session, options);
    // The callback refers to the local progress, so it is dropped once the transfer is over.
    session.console().watchServices({});
    // A call that failed or returned no integer becomes -1, so that only a true 0 counts as
    // success.
    const int code = !result.failed() && result.isInteger() ? result.asInteger() : -1;
    // The status can still turn to 1 after a good transfer, when the unload fails.
    const int status = session.end(code == 0 ? 0 : kExitFailed);
    if (result.failed())
        std::cerr << "pelion: " << script::describe(*result.error) << "\n";
    else if (code != 0)
        reportResult(std::string(sending ? "send" : "receive") + " (" + options.protocol + ")", code);
    return status;
}

} // namespace pelion::cli
