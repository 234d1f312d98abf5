// The pelion program started as a user starts it, for tests.
#pragma once

#include <string>
#include <vector>

namespace pelion::testing {

struct ProgramRun {
    int status = -1; // the exit status, -1 when it did not exit
    std::string out;
    std::string err;
};

// The program running with --lib naming the library under test, then
// args; input is its standard input (not a terminal); directory, when
// given, its working directory.
class PelionProcess {
public:
    explicit PelionProcess(const std::vector<std::string> &args, const std::string &input = "",
                           const std::string &directory = "");
    ~PelionProcess();
    PelionProcess(const PelionProcess &) = delete;
    PelionProcess &operator=(const PelionProcess &) = delete;
    // Waits for it to end.
    ProgramRun finish();
    // What it has written on its standard output so far.
    std::string outputSoFar() const;
    // Sends it a signal.
    void signal(int number) const;

private:
    int pid_ = -1;
    std::string inPath_, outPath_, errPath_;
};

// Runs the program to its end.
ProgramRun runPelion(const std::vector<std::string> &args, const std::string &input = "",
                     const std::string &directory = "");

// A shell command run in the background (another program on a line);
// ended with SIGTERM if it is still running at the end.
class BackgroundCommand {
public:
    explicit BackgroundCommand(const std::string &command);
    ~BackgroundCommand();
    BackgroundCommand(const BackgroundCommand &) = delete;
    BackgroundCommand &operator=(const BackgroundCommand &) = delete;
    // Waits for it to end; whether it ended with status 0.
    bool finish();

private:
    int pid_ = -1;
};

// Waits (up to a generous limit) until path exists; whether it does.
bool waitForPath(const std::string &path);

// The bytes of a file ("" when it cannot be read).
std::string fileContents(const std::string &path);

// A file of the given text in a new directory; both removed at the end.
class TempScript {
public:
    explicit TempScript(const std::string &text, const std::string &name = "script.prg");
    ~TempScript();
    TempScript(const TempScript &) = delete;
    TempScript &operator=(const TempScript &) = delete;
    const std::string &path() const { return path_; }
    const std::string &directory() const { return directory_; }

private:
    std::string directory_;
    std::string path_;
};

} // namespace pelion::testing
