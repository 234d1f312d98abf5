// What the ZMODEM tests share: port 0 on a line of the test's choosing, the
// transfer calls and options, files with set dates in a temporary tree,
// and the far ends run as programs beside the test (lrzsz's sz and rz on a
// pseudo-terminal, or the pelion program on the other end of a cable).
// The clock is the real one: the far end runs in its own process.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/library_fixture.h"
#include "support/temp_tree.h"
#include "support/test_data.h"

namespace pelion::testing {

// A modification time every side holds exactly (an even second), read as
// local wall-clock time: 2023-11-14 22:13:20.
constexpr std::time_t kOfferTime = 1700000000;

class ZmodemTest : public LibraryTest {
protected:
    static constexpr int kPort = 0;
    static constexpr std::uint16_t kQueueSize = 16384;

    void SetUp() override;
    void TearDown() override;

    // Opens port 0 on the line (a PELION_COM1 value).
    void OpenPort(const std::string &line);
    void ClosePort();

    std::int32_t Receive(const std::string &directory);
    std::int32_t Send(const std::string &specification);
    void Option(int option, std::int32_t value);
    void LogicalOption(int option, bool value);

    // A file of the tree with the given contents and modification time
    // (seconds counted from 1970 as local wall-clock time).
    void MakeFile(const std::string &relative, const std::string &contents,
                  std::time_t wallClock = kOfferTime) const;
    // A file's modification time, the same way.
    std::time_t WallClockTime(const std::string &relative) const;

    TempTree tree;

private:
    std::unique_ptr<ScopedEnv> com1_;
    bool open_ = false;
};

// Sets and reads a file's modification time as seconds counted from 1970
// in local wall-clock time, the way ZMODEM offers carry it.
void SetWallClockTime(const std::string &path, std::time_t wallClock);
std::time_t WallClockTimeOf(const std::string &path);

// The pseudo-terminal a pty: line links to, for lrzsz to work on.
std::string PtyLine(const TempTree &tree);

// rz with its input and output on the line, receiving into directory.
std::unique_ptr<ChildProcess> StartRz(const std::string &line, const std::string &directory,
                                      const std::string &options, const std::string &log);
// sz on the line through a socket pair (so that its last bytes are not
// lost when it flushes its terminal), sending the files named in arguments
// (relative to directory).
std::unique_ptr<ChildProcess> StartSz(const std::string &line, const std::string &directory,
                                      const std::string &arguments, const std::string &log);
// sz on the line as StartSz, through socket buffers of a few kilobytes as
// a modem line has: little of what it sent is still on its way when the
// receiver asks it to go back.
std::unique_ptr<ChildProcess> StartSzThroughSmallBuffers(const std::string &line, const std::string &directory,
                                            const std::string &arguments, const std::string &log);
// The pelion program with COM1 on the line, running the program lines.
std::unique_ptr<ChildProcess> StartPelion(const std::string &line,
                                          const std::vector<std::string> &program,
                                          const std::string &log);
// The number the pelion program printed last (for a "? f(...)" line).
std::int32_t LastNumberPrinted(const std::string &output);

}  // namespace pelion::testing
