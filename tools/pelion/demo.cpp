/*
 * Runs both ends of a file transfer on one machine and judges the result. It parses the caller's
 * script, lays out a temporary directory with an OUT and an IN for each host, writes the files to
 * send, and starts a second copy of this program as the answerer with its output on a pipe. The
 * caller then runs in this process through a Session, whose console also follows that pipe. When
 * both have ended, each receiver's IN is compared with freshly generated contents. Directories and
 * environment variables must be ready before the process or session that uses them starts.
 */
#include "demo.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include "console/terminal.h"
#include "script/statements.h"
#include "session.h"

extern char **environ;

namespace pelion::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char *kCallerNumber = "5550101";
constexpr const char *kAnswererNumber = "5550102";
// How long the answerer may take to end after the caller has.
constexpr auto kAnswererPatience = std::chrono::seconds(30);

// One file of the batch. The flag settles both whose OUT directory the file is written to and
// whose IN directory it is looked for in.
struct DemoFile {
    const char *name;
    bool fromCaller; // sent by the caller with ZMODEM, else by the answerer with YMODEM
    // Called once to write the file and again to check it, so it must return the same bytes each
    // time.
    std::string (*content)();
};

// Deterministic bytes, so that every run sends the same files.
std::string noise(std::size_t size, std::uint32_t seed)
{
    std::string bytes(size, '\0');
    for (char &b : bytes) {
        // A linear congruential step; the unsigned product wraps at 32 bits by definition. The
        // high byte is used because the low bits of such a generator repeat after short periods.
        // With seed 7 the first state is 1025555898, whose high byte is 61, so TABLE.DAT begins
        // with '='.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<char>(seed >> 24);
    }
    return bytes;
}

std::string notes()
{
    std::string text;
    for (int i = 1; i <= 60; ++i)
        text += "Note " + std::to_string(i) + ": the caller's notes travel by ZMODEM.\r\n";
    return text;
}

std::string table() { return noise(20000, 7); }

std::string report()
{
    // The 80 lines come to 3031 bytes, which is no whole number of 128-byte blocks, so padding
    // left on the end by a receiver would make the comparison fail.
    std::string text;
    for (int i = 1; i <= 80; ++i)
        text += "Report line " + std::to_string(i) + ", sent back by YMODEM.\r\n";
    return text;
}

// Every byte value, the protocols' control characters among them, then noise.
std::string image()
{
    // Eight rounds of 256 values and 10000 bytes of noise make 12048 bytes.
    std::string bytes;
    for (int round = 0; round < 8; ++round)
        for (int b = 0; b < 256; ++b)
            bytes += static_cast<char>(b);
    return bytes + noise(10000, 11);
}

const DemoFile kFiles[] = {
    {"NOTES.TXT", true, notes},
    {"TABLE.DAT", true, table},
    {"REPORT.TXT", false, report},
    {"IMAGE.BIN", false, image},
};

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // An empty file inserts nothing and sets the stream's fail bit, but str() still returns the
    // empty string.
    bytes << in.rdbuf();
    return bytes.str();
}

// The file of that name in dir, whatever the case of its letters (a
// ZMODEM receiver may write names in lower case).
std::optional<fs::path> findFile(const fs::path &dir, const std::string &name)
{
    std::error_code error;
    // With the error argument, a directory that cannot be opened gives an empty range, so the file
    // counts as not found instead of raising an exception here.
    for (const fs::directory_entry &e : fs::directory_iterator(dir, error)) {
        const std::string found = e.path().filename().string();
        if (found.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(found[i])) ==
                   std::toupper(static_cast<unsigned char>(name[i]));
        if (same)
            return e.path();
    }
    return std::nullopt;
}

fs::path examplesDirectory()
{
    // An empty variable counts as unset, and the directory fixed at build time is used.
    if (const char *dir = std::getenv("PELION_EXAMPLES"); dir && *dir)
        return dir;
    return PELION_EXAMPLES_DIR;
}

// The answering host: this program again, in its own directory, its
// output on a pipe.
struct Answerer {
    // Stays -1 when the pipe or the process could not be made; runDemo() tests this before it uses
    // the rest.
    pid_t pid = -1;
    int output = -1;
};

Answerer startAnswerer(const Options &options, const fs::path &script, const fs::path &dir)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    // The link leads to the running program itself, so the answerer is the same build wherever it
    // was started from.
    std::vector<std::string> args = {"/proc/self/exe"};
    if (!options.library.empty())
        args.insert(args.end(), {"--lib", fs::absolute(options.library).string()});
    if (options.screens)
        args.push_back("--screens");
    args.insert(args.end(), {"--port", std::string("COM1=modem:") + kAnswererNumber, "--port",
                             "COM2=cable:demo", "run", script.string()});
    // These pointers lead into the strings of args, so args must not change or go away before
    // posix_spawn() has returned.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order they are added. Standard input is /dev/null, so
    // the answerer takes no keys from the caller's terminal, and both output streams are copied
    // from the pipe before its own descriptors are closed.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    Answerer answerer;
    if (posix_spawn(&answerer.pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0)
        answerer.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its write end; while it held one, the pipe would never report its end,
    // even after the answerer had gone.
    close(pipeFds[1]);
    answerer.output = pipeFds[0];
    return answerer;
}

// Takes the answerer's output until it ends; its exit status, -1 when it
// had to be stopped.
int finishAnswerer(Answerer &answerer, console::Console &console)
{
    // The time runs from the moment the caller has finished, on a clock that changes of the system
    // time do not move.
    const auto deadline = std::chrono::steady_clock::now() + kAnswererPatience;
    int status = -1;
    bool exited = false;
    while (!exited) {
        console.refresh(true);
        int wstatus = 0;
        if (waitpid(answerer.pid, &wstatus, WNOHANG) == answerer.pid) {
            exited = true;
            // An answerer ended by a signal has no exit status and counts as -1, which runDemo()
            // takes as a failure.
            status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        } else if (std::chrono::steady_clock::now() > deadline) {
            console.print("[demo]     the answerer does not end: stopping it", true);
            kill(answerer.pid, SIGTERM);
            // This waits without a limit and collects the process; status keeps its -1.
            waitpid(answerer.pid, &wstatus, 0);
            exited = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The pipe can still hold output written just before the process ended, so reading goes on
    // until readFollowed() returns false, and the descriptor is closed only then.
    while (console.readFollowed())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    close(answerer.output);
    return status;
}

// Compares what arrived with what was sent; prints one line per file.
bool checkFiles(console::Console &console, const fs::path &caller, const fs::path &answerer)
{
    console.print("[demo]     checking the files:", true);
    bool allSame = true;
    for (const DemoFile &f : kFiles) {
        const fs::path into = (f.fromCaller ? answerer : caller) / "IN";
        const std::optional<fs::path> arrived = findFile(into, f.name);
        const std::string sent = f.content();
        // A missing file is settled first, so readFile() is never given an empty optional. The
        // loop goes on after a mismatch, and every file gets its line.
        const bool same = arrived && readFile(*arrived) == sent;
        allSame = allSame && same;
        char head[64];
        std::snprintf(head, sizeof head, "[demo]       %-11s %6zu bytes, ", f.name, sent.size());
        std::string line = head;
        line += std::string() +
                (f.fromCaller ? "caller to answerer by ZMODEM" : "answerer to caller by YMODEM") +
                ": " + (!arrived ? "MISSING" : same ? "identical" : "DIFFERENT");
        console.print(line, true);
    }
    return allSame;
}

} // namespace

int runDemo(const Options &options)
{
    // Made absolute now, because the working directory changes below and the answerer is started
    // in yet another one.
    const fs::path examples = fs::absolute(examplesDirectory());
    const fs::path callScript = examples / "demo" / "call.prg";
    const fs::path answerScript = examples / "demo" / "answer.prg";
    if (!fs::exists(callScript) || !fs::exists(answerScript)) {
        std::cerr << "pelion: the demonstration's scripts are not in " << (examples / "demo")
                  << " (PELION_EXAMPLES names another examples directory)\n";
        return kExitUsage;
    }
    script::Source source;
    script::Program program;
    {
        std::ifstream in(callScript, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        source = script::Source::fromText(callScript.string(), text.str());
        try {
            // Parsing comes before any directory or process is made, so an error in the caller's
            // script leaves nothing behind.
            program = script::parseProgram(source);
        } catch (const script::ScriptError &e) {
            std::cerr << "pelion: " << describe(e, source);
            return kExitUsage;
        }
    }

    // A directory of its own for each host, and for the lines between them.
    std::string pattern = (fs::temp_directory_path() / "pelion-demo-XXXXXX").string();
    // mkdtemp() replaces the X's in place, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data())) {
        std::cerr << "pelion: cannot make a directory for the demonstration\n";
        return kExitFailed;
    }
    const fs::path work = pattern;
    const fs::path caller = work / "caller";
    const fs::path answerer = work / "answerer";
    for (const fs::path &dir : {caller / "OUT", caller / "IN", answerer / "OUT", answerer / "IN", work / "lines"})
        fs::create_directories(dir);
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before the answerer starts.
    for (const DemoFile &f : kFiles)
        std::ofstream((f.fromCaller ? caller : answerer) / "OUT" / f.name, std::ios::binary) << f.content();
    // Set before the answerer starts, which inherits it, so both hosts look for the cable in the
    // same directory.
    setenv("PELION_CABLE_DIR", (work / "lines").c_str(), 1);

    Answerer other = startAnswerer(options, answerScript, answerer);
    if (other.pid < 0) {
        std::cerr << "pelion: cannot start the answering host\n";
        return kExitFailed;
    }

    // This process is the caller.
    setenv("PELION_COM1", (std::string("modem:") + kCallerNumber).c_str(), 1);
    setenv("PELION_COM2", "cable:demo", 1);
    const fs::path home = fs::current_path();
    fs::current_path(caller);
    namespace terminal = console::terminal;
    console::ConsoleOptions consoleOptions;
    consoleOptions.live = terminal::outputCanDraw();
    consoleOptions.keyboard = terminal::inputIsTerminal();
    consoleOptions.screens = options.screens;
    Session session(options, consoleOptions);
    console::Console &console = session.console();
    console.follow(other.output);
    console.print("[demo]     Pelion demonstration: two hosts with simulated modems, and a cable "
                  "between them",
                  true);
    console.print(std::string("[demo]     this host calls from ") + kCallerNumber +
                      "; the other answers on " + kAnswererNumber,
                  true);
    console.print("[demo]     their programs: " + callScript.string() + " and " +
                      answerScript.string(),
                  true);

    const int callerStatus = session.loaded() ? session.run(source, program) : kExitFailed;
    // Done even when the caller failed or its session did not load, so the answerer is collected
    // before the files are checked.
    const int answererStatus = finishAnswerer(other, console);
    const bool filesSame = checkFiles(console, caller, answerer);
    const bool allWell = callerStatus == 0 && answererStatus == 0 && filesSame;
    if (allWell) {
        console.print("[demo]     all went well: every file arrived identical", true);
    } else {
        console.print("[demo]     FAILED (caller status " + std::to_string(callerStatus) +
                          ", answerer status " + std::to_string(answererStatus) +
                          "); the hosts' files are kept in " + work.string(),
                      true);
    }
    fs::current_path(home);
    const int status = session.end(allWell ? 0 : kExitFailed);
    if (allWell) {
        std::error_code ignored;
        // An error while deleting is dropped, so it does not change the status of a demonstration
        // that went well.
        fs::remove_all(work, ignored);
    }
    return status;
}

} // namespace pelion::cli
