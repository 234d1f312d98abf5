// The pelion program as a user runs it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ProgramRun runPelion(const std::vector<std::string> &args)
{
    char outPath[] = "/tmp/pelion-test-out-XXXXXX";
    char errPath[] = "/tmp/pelion-test-err-XXXXXX";
    close(mkstemp(outPath));
    close(mkstemp(errPath));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath, O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath, O_WRONLY | O_TRUNC, 0);
    std::vector<std::string> all = {PELION_PROGRAM_FILE, "--lib", PELION_LIBRARY_FILE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ProgramRun run;
    pid_t pid = 0;
    if (posix_spawn(&pid, PELION_PROGRAM_FILE, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    unlink(outPath);
    unlink(errPath);
    return run;
}

TEST(Program, VersionAndHelp)
{
    ProgramRun version = runPelion({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("pelion ", 0), 0u) << version.out;
    ProgramRun help = runPelion({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("-e CALL"), std::string::npos) << help.out;
}

TEST(Program, UsageErrorsStopBeforeAnyCall)
{
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    const Case cases[] = {
        {{}, "nothing to do"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"-e"}, "-e needs a call"},
        {{"-e", "PLASYNCREV()", "-e", "PLX(1,"}, "-e 'PLX(1,': column 7: expected an argument"},
        {{"--port", "LPT1=loop", "-e", "PLASYNCREV()"}, "--port wants COMn=SPEC"},
        {{"--port", "COM0=loop", "-e", "PLASYNCREV()"}, "--port wants COMn=SPEC"},
        {{"--port", "COM1=", "-e", "PLASYNCREV()"}, "--port wants COMn=SPEC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ProgramRun run = runPelion(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(Program, ALibraryThatCannotBeLoadedIsAHostError)
{
    ProgramRun run = runPelion({"--lib", "/nonexistent/libpelion.so", "-e", "PLASYNCREV()"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot load /nonexistent/libpelion.so"), std::string::npos) << run.err;
}

TEST(Program, RunsCallsInOrderAndStopsAtAnUnknownFunction)
{
    ProgramRun run = runPelion({"-e", "? PLASYNCVER()", "-e", "? PLERRTOTXT(-463, 0)", "-e",
                         "PLNOSUCHFN(1)", "-e", "? PLASYNCREV()"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "4\nPLCREXMITACKEDBLOCK\n");
    EXPECT_NE(run.err.find("-e 'PLNOSUCHFN(1)': the library has no function PLNOSUCHFN"),
              std::string::npos)
        << run.err;
}

TEST(Program, PrintingAVariableThatWasNeverSetIsAnError)
{
    ProgramRun run = runPelion({"-e", "? PLASYNCREV()", "-e", "? cLine"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "0\n");
    EXPECT_NE(run.err.find("-e '? cLine': no variable cLine"), std::string::npos) << run.err;
}

} // namespace
