/*
 * Drives a tmux server of the session's own, with one session named "test" whose pane runs the
 * program. Each request is a separate tmux process started by runCommand, and the screen, cursor
 * and key methods wrap one such request. Results of the program itself come back through files
 * instead: the shell line built by commandLine writes the terminal settings and the exit status
 * into directory_, where waitForExit and the settings getters read them. start must run before
 * anything else in a constructor, since it names the socket and the directory that the rest uses.
 */
#include "terminal_session.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace pelion::testing {

namespace {

// The limit is looked at between polls, so a wait can last longer than this by the time of one
// tmux call.
constexpr auto kPatience = std::chrono::seconds(20);
constexpr auto kPoll = std::chrono::milliseconds(50);

// A file that is missing or cannot be opened reads as an empty string; programState relies on this
// when a process vanishes during its walk.
std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A word for the shell, quoted.
std::string shellWord(const std::string &word)
{
    // Inside single quotes the shell takes everything as it is except the quote itself, so that
    // one closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

CommandResult runCommand(const std::vector<std::string> &argv)
{
    char outPath[] = "/tmp/pelion-tmux-XXXXXX";
    // Only the unique name is needed here; the child opens the file again by its path as its
    // standard output.
    close(mkstemp(outPath));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath, O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawnp wants writable char pointers, so they point into this copy, which must stay
    // unchanged until the spawn.
    std::vector<std::string> args = argv;
    std::vector<char *> pointers;
    for (std::string &a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    CommandResult result;
    pid_t pid = 0;
    // When the command cannot be started, status keeps its -1 and the output is empty.
    if (posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A command ended by a signal gives -1 too.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = readFile(outPath);
    unlink(outPath);
    return result;
}

bool tmuxAvailable() { return runCommand({"tmux", "-V"}).status == 0; }

void TerminalSession::start(const std::string &stateHome)
{
    // The process id keeps test programs running side by side apart, the counter the sessions
    // within one of them.
    static std::atomic<int> sessions{0};
    socket_ = "pelion-test-" + std::to_string(getpid()) + "-" + std::to_string(sessions++);
    char dir[] = "/tmp/pelion-terminal-XXXXXX";
    directory_ = mkdtemp(dir) ? dir : "/tmp";
    stateHome_ = stateHome.empty() ? directory_ + "/state" : stateHome;
}

std::string TerminalSession::commandLine(const std::vector<std::string> &args) const
{
    std::string program = "XDG_STATE_HOME=" + shellWord(stateHome_) + " " + shellWord(PELION_PROGRAM_FILE) +
                          " --lib " + shellWord(PELION_LIBRARY_FILE);
    for (const std::string &a : args)
        program += " " + shellWord(a);
    const std::string d = shellWord(directory_);
    // The order matters: $? must be read straight after the program, and the status file gets its
    // final name last. The rename makes it appear complete, so waitForExit never reads a
    // half-written number, and the settings are already recorded by then.
    return "stty -g > " + d + "/before; " + program + "; echo $? > " + d + "/status.tmp; stty -g > " +
           d + "/after; mv " + d + "/status.tmp " + d + "/status";
}

TerminalSession::TerminalSession(const std::vector<std::string> &args, int rows, int columns,
                                 const std::string &stateHome, const std::string &workingDirectory)
{
    start(stateHome);
    // The shell outlives a Ctrl-C that ends the program (a trap, unlike an
    // ignored signal, is not passed on to the program).
    const std::string shell = "trap : INT; " + commandLine(args) + "; exec sleep 600";
    // The empty configuration file keeps the user's own tmux settings out of the test.
    std::vector<std::string> command = {"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(columns),
                                        "-y", std::to_string(rows), "-s", "test"};
    // This option has to come before the shell command, as tmux takes what follows its options as
    // the command to run.
    if (!workingDirectory.empty())
        command.insert(command.end(), {"-c", workingDirectory});
    command.insert(command.end(), {"sh", "-c", shell});
    tmux(command);
}

TerminalSession::TerminalSession(JobControl, const std::vector<std::string> &args)
{
    start("");
    // The fixed prompt and the skipped startup files give waitForText a known text to find before
    // anything is typed.
    tmux({"-f", "/dev/null", "new-session", "-d", "-x", "90", "-y", "30", "-s", "test", "env",
          "PS1=$ ", "bash", "--norc", "--noprofile", "-i"});
    waitForText("$");
    // In a subshell: bash goes on with a list whose command stopped, the
    // subshell waits for the program to end.
    type("(" + commandLine(args) + ")");
    sendKeys({"Enter"});
}

TerminalSession TerminalSession::withJobControl(const std::vector<std::string> &args)
{
    // The object is built directly in the caller's place; no temporary exists whose destructor
    // would kill the server.
    return TerminalSession(JobControl{}, args);
}

char TerminalSession::programState() const
{
    const std::vector<std::string> shell = tmux({"display-message", "-p", "-t", "test", "#{pane_pid}"});
    if (shell.empty())
        return '?';
    // The program is the last of the line of first children from the shell.
    std::string pid;
    // pid trails next by one step, so it ends as the deepest process found: with shell 10, child
    // 11 and grandchild 12, it is 12. A shell without children leaves it empty.
    for (std::string next = shell[0];;) {
        std::istringstream children(readFile("/proc/" + next + "/task/" + next + "/children"));
        if (!(children >> next))
            break;
        pid = next;
    }
    if (pid.empty())
        return '?';
    // "pid (name) state ...": the name may hold spaces, the state follows its ')'.
    const std::string stat = readFile("/proc/" + pid + "/stat");
    // The last ')' is searched for because the name may itself hold one: in "42 (a) b) S 1" the
    // state S stands two places after it.
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

TerminalSession::~TerminalSession()
{
    tmux({"kill-server"});
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::vector<std::string> TerminalSession::tmux(const std::vector<std::string> &args) const
{
    std::vector<std::string> argv = {"tmux", "-L", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    const CommandResult r = runCommand(argv);
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    // No output gives no lines, so callers check for an empty answer before they take the first.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void TerminalSession::sendKeys(const std::vector<std::string> &keys)
{
    std::vector<std::string> args = {"send-keys", "-t", "test"};
    args.insert(args.end(), keys.begin(), keys.end());
    tmux(args);
}

// With -l tmux looks up no key names: "Enter" is typed as five letters.
void TerminalSession::type(const std::string &text) { tmux({"send-keys", "-t", "test", "-l", text}); }

std::string TerminalSession::screen() const
{
    std::string out;
    for (const std::string &line : tmux({"capture-pane", "-p", "-t", "test"}))
        out += line + "\n";
    return out;
}

// done is called afresh on each poll, so it should depend on the screen passed to it alone.
bool TerminalSession::waitForScreen(const std::function<bool(const std::string &)> &done) const
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done(screen()))
            return true;
        std::this_thread::sleep_for(kPoll);
    }
    return false;
}

bool TerminalSession::waitForText(const std::string &text) const
{
    return waitForScreen([&](const std::string &s) { return s.find(text) != std::string::npos; });
}

int TerminalSession::waitForExit() const
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    const std::string path = directory_ + "/status";
    while (std::chrono::steady_clock::now() < deadline) {
        // The file's existence is enough to go on, since it is renamed into place with its
        // contents.
        if (std::filesystem::exists(path))
            return std::stoi(readFile(path));
        std::this_thread::sleep_for(kPoll);
    }
    return -1;
}

std::string TerminalSession::settingsBefore() const { return readFile(directory_ + "/before"); }
std::string TerminalSession::settingsAfter() const { return readFile(directory_ + "/after"); }

std::string TerminalSession::colouredScreen() const
{
    std::string out;
    for (const std::string &line : tmux({"capture-pane", "-e", "-p", "-t", "test"}))
        out += line + "\n";
    return out;
}

TerminalSession::CursorPlace TerminalSession::cursor() const
{
    const std::vector<std::string> answer =
        tmux({"display-message", "-p", "-t", "test", "#{cursor_x} #{cursor_y} #{cursor_flag}"});
    CursorPlace place;
    if (!answer.empty()) {
        std::istringstream in(answer[0]);
        // tmux writes the flag as 0 or 1. Without an answer place keeps its defaults, -1, -1 and
        // not shown.
        int shown = 0;
        in >> place.column >> place.row >> shown;
        place.shown = shown == 1;
    }
    return place;
}

bool TerminalSession::onAlternateScreen() const
{
    const std::vector<std::string> answer =
        tmux({"display-message", "-p", "-t", "test", "#{alternate_on}"});
    return !answer.empty() && answer[0] == "1";
}

} // namespace pelion::testing
