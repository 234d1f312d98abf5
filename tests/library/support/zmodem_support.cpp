/*
 * Wraps the library's port, transfer and option calls for the ZMODEM tests, and starts the
 * programs that act as the far end. A test opens the port on a line, starts a program on the other
 * end, then calls Receive() or Send(). File times are converted between real times and wall-clock
 * seconds, so that checks do not depend on the time zone.
 */
#include "support/zmodem_support.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

namespace pelion::testing {

void ZmodemTest::SetUp() {
    LibraryTest::SetUp();
    // A failed ASSERT leaves only the function it is in, so the base's failure has to be checked
    // here.
    if (HasFatalFailure()) return;
    // The window is drawn but not held open at the end.
    Option(10, 0);
}

void ZmodemTest::TearDown() {
    // The hook goes first, since it may refer to locals of a test body that has already ended.
    // host can be null when SetUp failed. The port is closed before the base fixture is taken
    // down.
    if (host) host->setServiceHook({});
    if (open_) ClosePort();
    LibraryTest::TearDown();
    com1_.reset();
}

void ZmodemTest::OpenPort(const std::string &line) {
    // Without this reset the assignment below would build the new ScopedEnv first and destroy the
    // old one after it.
    com1_.reset();
    com1_ = std::make_unique<ScopedEnv>("PELION_COM1", line);
    ASSERT_EQ(Int("PLOPENCOM", {Arg::integer(kPort), Arg::integer(kQueueSize), Arg::integer(kQueueSize),
                                Arg::integer(0)}),
              0)
        << line;
    open_ = true;
}

void ZmodemTest::ClosePort() {
    Int("PLCLOSECOM", {Arg::integer(kPort), Arg::integer(0)});
    open_ = false;
}

std::int32_t ZmodemTest::Receive(const std::string &directory) {
    return Int("PLRZMODEM", {Arg::integer(kPort), Arg::text(directory)});
}

std::int32_t ZmodemTest::Send(const std::string &specification) {
    return Int("PLTZMODEM", {Arg::integer(kPort), Arg::text(specification)});
}

void ZmodemTest::Option(int option, std::int32_t value) {
    Int("PLSETTRANS", {Arg::integer(option), Arg::integer(value)});
}

void ZmodemTest::LogicalOption(int option, bool value) {
    Logical("PLSETTRANS", {Arg::integer(option), Arg::logical(value)});
}

void ZmodemTest::MakeFile(const std::string &relative, const std::string &contents,
                          std::time_t wallClock) const {
    tree.makeFile(relative, contents);
    // Set after the contents, because writing the file changes its modification time.
    SetWallClockTime(tree.path(relative), wallClock);
}

std::time_t ZmodemTest::WallClockTime(const std::string &relative) const {
    return WallClockTimeOf(tree.path(relative));
}

void SetWallClockTime(const std::string &path, std::time_t wallClock) {
    // The wall-clock fields of the time, as the local clock shows them.
    std::tm fields{};
    // The number is split into fields as if it were UTC, and mktime reads those fields as local
    // time, finding out itself whether summer time applies. In a zone one hour ahead of UTC,
    // 1700000000 (22:13:20) is stored as 1699996400.
    gmtime_r(&wallClock, &fields);
    fields.tm_isdst = -1;
    std::time_t local = mktime(&fields);
    timespec times[2] = {{local, 0}, {local, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::time_t WallClockTimeOf(const std::string &path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return -1;
    std::tm fields{};
    localtime_r(&status.st_mtime, &fields);
    // The reverse of SetWallClockTime: local fields counted as if UTC, so 1699996400 in that zone
    // gives 1700000000 again.
    return timegm(&fields);
}

std::string PtyLine(const TempTree &tree) { return tree.path("line"); }

std::unique_ptr<ChildProcess> StartRz(const std::string &line, const std::string &directory,
                                      const std::string &options, const std::string &log) {
    // With exec the shell becomes rz, so the child process is rz itself. The shell splits options
    // into words.
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"sh", "-c", "exec rz " + options + " <'" + line + "' >'" + line + "'"},
        ChildOptions{directory, log});
}

std::unique_ptr<ChildProcess> StartSz(const std::string &line, const std::string &directory,
                                      const std::string &arguments, const std::string &log) {
    // raw and echo=0 keep the terminal from changing or echoing bytes. The arguments become part
    // of a socat address, where a comma would begin an option.
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"socat", line + ",raw,echo=0", "SYSTEM:exec sz " + arguments},
        ChildOptions{directory, log});
}

std::unique_ptr<ChildProcess> StartSzThroughSmallBuffers(const std::string &line, const std::string &directory,
                                            const std::string &arguments, const std::string &log) {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"socat", "-b", "1024", line + ",raw,echo=0",
                                 "SYSTEM:exec sz " + arguments + ",sndbuf=2048,rcvbuf=2048"},
        ChildOptions{directory, log});
}

std::unique_ptr<ChildProcess> StartPelion(const std::string &line, const std::vector<std::string> &program,
                                          const std::string &log) {
    std::vector<std::string> argv = {PELION_PROGRAM_FILE, "--port", "COM1=" + line};
    for (const std::string &statement : program) {
        argv.push_back("-e");
        argv.push_back(statement);
    }
    return std::make_unique<ChildProcess>(argv, ChildOptions{"", log});
}

std::int32_t LastNumberPrinted(const std::string &output) {
    std::istringstream words(output);
    std::string word;
    std::int32_t number = 1;  // no number printed: a value no transfer gives
    while (words >> word) {
        char *end = nullptr;
        long value = std::strtol(word.c_str(), &end, 10);
        // Only a word that is a number to its end counts: "12" does, "12abc" does not.
        if (end != word.c_str() && *end == '\0') number = static_cast<std::int32_t>(value);
    }
    return number;
}

}  // namespace pelion::testing
