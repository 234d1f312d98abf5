/*
 * Runs the program under test and helper commands as child processes, and makes the temporary
 * files they need. Input, output and errors of the program go through files, not pipes: a child
 * cannot block on a full pipe, and its output can be read while it still runs. The constructor
 * starts the child, finish() waits for it and collects the results, and the destructor removes the
 * files. A stored process id above 0 means a child that has not been waited for.
 */
#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace pelion::testing {

namespace {

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string tempFile(const std::string &text)
{
    // mkstemp() writes the chosen name over the X's, so this has to be a writable array.
    char path[] = "/tmp/pelion-test-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) {
        if (!text.empty() && write(fd, text.data(), text.size()) < 0)
            path[0] = '\0';
        close(fd);
    }
    return path;
}

} // namespace

PelionProcess::PelionProcess(const std::vector<std::string> &args, const std::string &input,
                             const std::string &directory)
    : inPath_(tempFile(input)), outPath_(tempFile("")), errPath_(tempFile(""))
{
    // The actions run in the child in the order they are added. The temporary paths are absolute,
    // so changing the directory first does not affect them.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, inPath_.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_TRUNC, 0);
    // argv points into these strings, so the list has to be complete before the pointers are
    // taken: growing it could move them.
    std::vector<std::string> all = {PELION_PROGRAM_FILE, "--lib", PELION_LIBRARY_FILE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, PELION_PROGRAM_FILE, &actions, nullptr, argv.data(), environ) == 0)
        pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

// Waits without a time limit, so a child that does not end by itself has to be signalled first.
PelionProcess::~PelionProcess()
{
    finish();
    for (const std::string &p : {inPath_, outPath_, errPath_})
        unlink(p.c_str());
}

std::string PelionProcess::outputSoFar() const { return readFile(outPath_); }

void PelionProcess::signal(int number) const { kill(pid_, number); }

ProgramRun PelionProcess::finish()
{
    ProgramRun run;
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
        // The id is no longer valid once waited for; this makes a second finish(), such as the
        // destructor's, skip the wait.
        pid_ = -1;
        // An end by a signal has no exit code and is given as -1.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    run.out = readFile(outPath_);
    run.err = readFile(errPath_);
    return run;
}

std::string fileContents(const std::string &path) { return readFile(path); }

BackgroundCommand::BackgroundCommand(const std::string &command)
{
    const char *argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char **>(argv), environ) == 0)
        pid_ = pid;
}

BackgroundCommand::~BackgroundCommand()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

bool BackgroundCommand::finish()
{
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_)
        return false;
    // Keeps the destructor from signalling a process that is already gone.
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool waitForPath(const std::string &path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Looks before checking the time, so a path that exists already is found at once. It tells
    // that the path is there, not that its contents are complete.
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

ProgramRun runPelion(const std::vector<std::string> &args, const std::string &input,
                     const std::string &directory)
{
    PelionProcess process(args, input, directory);
    return process.finish();
}

TempScript::TempScript(const std::string &text, const std::string &name)
{
    char dir[] = "/tmp/pelion-script-XXXXXX";
    directory_ = mkdtemp(dir) ? dir : "/tmp";
    path_ = directory_ + "/" + name;
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // the constructor returns.
    std::ofstream(path_, std::ios::binary) << text;
}

TempScript::~TempScript()
{
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

} // namespace pelion::testing
