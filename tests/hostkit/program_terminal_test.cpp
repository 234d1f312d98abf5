// The pelion program on a terminal, as a user sees it: keys typed reach the
// script and the library as the host's key codes, windows are drawn live,
// and the terminal is put back as it was however the program ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "program_run.h"
#include "terminal_session.h"

namespace pelion::testing {
namespace {

// The far end of a pty: port, as another program on it sees the line.
class FarEnd {
public:
    explicit FarEnd(const std::string &link)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (fd_ < 0 && std::chrono::steady_clock::now() < deadline) {
            fd_ = open(link.c_str(), O_RDWR | O_NOCTTY);
            if (fd_ < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        termios raw{};
        if (fd_ >= 0 && tcgetattr(fd_, &raw) == 0) {
            cfmakeraw(&raw);
            tcsetattr(fd_, TCSANOW, &raw);
        }
    }
    ~FarEnd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool opened() const { return fd_ >= 0; }
    // What has come, once it holds wanted or after a generous wait.
    std::string readUntil(const std::string &wanted)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (got_.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buffer[256];
                const ssize_t n = read(fd_, buffer, sizeof buffer);
                if (n > 0)
                    got_.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return got_;
    }
    void write(const std::string &bytes) { (void)::write(fd_, bytes.data(), bytes.size()); }

private:
    int fd_ = -1;
    std::string got_;
};

class ProgramOnATerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tmuxAvailable())
            GTEST_SKIP() << "tmux is not installed";
    }
};

TEST_F(ProgramOnATerminal, KeysTypedBecomeTheHostsKeyCodes)
{
    TempScript script("? 'ready'\n"
                      "n = 0\n"
                      "DO WHILE n < 9\n"
                      "   ?? STR(INKEY(0), 4)\n"
                      "   n = n + 1\n"
                      "ENDDO\n"
                      "? 'done'\n");
    TerminalSession session({"run", script.path()});
    ASSERT_TRUE(session.waitForText("ready")) << session.screen();
    session.type("a");
    session.sendKeys({"Up", "Down", "F1", "F10", "C-x", "BSpace", "Home", "PageDown"});
    ASSERT_EQ(session.waitForExit(), 0) << session.screen();
    EXPECT_NE(session.screen().find("  97   5  24  28  -9  24 127   1   3\ndone"), std::string::npos)
        << session.screen();
    EXPECT_EQ(session.settingsAfter(), session.settingsBefore());
}

TEST_F(ProgramOnATerminal, KeysReachTheLibraryDuringACall)
{
    // PLRXSTRING waits up to 30 seconds for a line; its abort key, Ctrl-X,
    // ends the wait at once.
    TempScript script("= PLOPENCOM(0, 1024, 1024, 0)\n"
                      "? 'waiting'\n"
                      "r = PLRXSTRING(0, @cLine, 80, 13, 30, .F., .F., 0, 24)\n"
                      "? 'ended with', r, PLERRTOTXT(r, 0)\n"
                      "= PLCLOSECOM(0, 0)\n");
    TerminalSession session({"--port", "COM1=loop", "run", script.path()});
    ASSERT_TRUE(session.waitForText("waiting")) << session.screen();
    session.sendKeys({"C-x"});
    ASSERT_EQ(session.waitForExit(), 0) << session.screen();
    EXPECT_NE(session.screen().find("ended with -485 PLCLOCALABORT"), std::string::npos)
        << session.screen();
}

TEST_F(ProgramOnATerminal, AStatusWindowIsDrawnDuringATransferAndCtrlXCancelsIt)
{
    // An XMODEM send on a loop-back plug waits for a receiver that never
    // answers, with its status window up, until Ctrl-X.
    TempScript file(std::string(1000, 'x'), "file.bin");
    TempScript script("= PLOPENCOM(0, 4096, 4096, 0)\n"
                      "? 'sending'\n"
                      "r = PLTXMODEM(0, '" + file.path() + "')\n"
                      "? 'result', r, PLERRTOTXT(r, 0)\n"
                      "= PLCLOSECOM(0, 0)\n");
    TerminalSession session({"--port", "COM1=loop", "run", script.path()});
    ASSERT_TRUE(session.waitForText("PROTOCOL: XMODEM")) << session.screen();
    const std::string during = session.screen();
    EXPECT_TRUE(session.onAlternateScreen());
    // At its place (row 5, column 5 by default) with its border; the output behind it.
    EXPECT_NE(during.find("sending\n"), std::string::npos) << during;
    EXPECT_NE(during.find("\n    ╔════"), std::string::npos) << during;
    EXPECT_NE(during.find("    ║          FILE NAME: file.bin"), std::string::npos) << during;
    EXPECT_NE(during.find("║    Press Ctrl-X to CANCEL Transfer     ║\n    ╚═"), std::string::npos)
        << during;

    session.sendKeys({"C-x"});
    ASSERT_TRUE(session.waitForText("LAST MESSAGE: PLCLOCALABORT")) << session.screen();
    // Any key ends the hold of the window at the end.
    session.sendKeys({"Space"});
    ASSERT_EQ(session.waitForExit(), 0) << session.screen();
    const std::string after = session.screen();
    EXPECT_FALSE(session.onAlternateScreen());
    EXPECT_NE(after.find("sending\nresult -485 PLCLOCALABORT"), std::string::npos) << after;
    EXPECT_EQ(after.find("PROTOCOL"), std::string::npos) << after;
    EXPECT_EQ(session.settingsAfter(), session.settingsBefore());
}

TEST_F(ProgramOnATerminal, SendDrawsTheStatusWindowAndOnlyCtrlXCancels)
{
    TempScript file(std::string(3000, 'x'), "file.bin");
    TerminalSession session({"send", "--protocol", "xmodem", "--port", "loop", file.path()});
    ASSERT_TRUE(session.waitForText("PROTOCOL: XMODEM")) << session.screen();
    // Down shares its host code with Ctrl-X, but is no key to a transfer.
    session.sendKeys({"Down"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(session.screen().find("PLCLOCALABORT"), std::string::npos) << session.screen();
    session.sendKeys({"C-x"});
    EXPECT_EQ(session.waitForExit(), 1) << session.screen();
    EXPECT_NE(session.screen().find("pelion: send (xmodem): PLCLOCALABORT: "), std::string::npos)
        << session.screen();
    EXPECT_FALSE(session.onAlternateScreen());
    EXPECT_EQ(session.settingsAfter(), session.settingsBefore());
}

TEST_F(ProgramOnATerminal, ATerminalWindowShowsWhatComesInWithItsCaretAsTheCursor)
{
    // A TTY terminal on a loop-back plug: what is typed goes out and comes
    // back into the window; "-" (the exit key) ends the terminal loop.
    TempScript script("= PLOPENCOM(0, 4096, 4096, 0)\n"
                      "= PLSETTERM(20, 'Loop terminal')\n"
                      "= PLSETTERM(3, 9)\n"          // bottom row
                      "= PLSETTERM(4, 49)\n"         // right column
                      "k = PLTTYTERM(0)\n"
                      "? 'ended with', k\n"
                      "= PLSAYANSI(0, CHR(27) + '[2J' + CHR(27) + '[1;31mRed' + CHR(27) + '[0m text')\n"
                      "= INKEY(0)\n"
                      "= PLWINCTRL(0, -1)\n"
                      "? 'closed'\n");
    TerminalSession session({"--port", "COM1=loop", "run", script.path()});
    ASSERT_TRUE(session.waitForText("Loop terminal")) << session.screen();
    session.type("hello");
    ASSERT_TRUE(session.waitForText("║hello ")) << session.screen();
    const std::string screen = session.screen();
    // 10 rows of 50 columns at the top left, its border just inside the screen.
    // Its title says how to leave the session.
    EXPECT_EQ(screen.rfind("╔═════════ Loop terminal (Ctrl-] leaves) ══════════╗\n║hello", 0), 0u)
        << screen;
    std::string bottom = "╚";
    for (int i = 0; i < 50; ++i)
        bottom += "═";
    EXPECT_NE(screen.find("\n" + bottom + "╝\n"), std::string::npos) << screen;
    ASSERT_TRUE(session.waitForScreen([&](const std::string &) {
        const TerminalSession::CursorPlace c = session.cursor();
        return c.shown && c.column == 6 && c.row == 1;
    })) << "the cursor is at " << session.cursor().column << "," << session.cursor().row;

    session.type("-");
    ASSERT_TRUE(session.waitForText("Red text")) << session.screen();
    EXPECT_NE(session.colouredScreen().find("[91m"), std::string::npos) << session.colouredScreen();
    session.sendKeys({"Space"});
    ASSERT_EQ(session.waitForExit(), 0) << session.screen();
    EXPECT_NE(session.screen().find("ended with 45\nclosed\n"), std::string::npos) << session.screen();
    EXPECT_EQ(session.settingsAfter(), session.settingsBefore());
}

TEST_F(ProgramOnATerminal, TheTerminalIsPutBackAfterAnErrorAndAfterCtrlC)
{
    TempScript failing("? 'before'\n? 1 + 'x'\n");
    TerminalSession failed({"run", failing.path()});
    ASSERT_EQ(failed.waitForExit(), 1) << failed.screen();
    EXPECT_NE(failed.screen().find("'+' cannot combine a number and text"), std::string::npos)
        << failed.screen();
    EXPECT_EQ(failed.settingsAfter(), failed.settingsBefore());

    TempScript waiting("? 'press a key'\n= INKEY(0)\n");
    TerminalSession interrupted({"run", waiting.path()});
    ASSERT_TRUE(interrupted.waitForText("press a key")) << interrupted.screen();
    interrupted.sendKeys({"C-c"});
    EXPECT_EQ(interrupted.waitForExit(), 130) << interrupted.screen();
    EXPECT_EQ(interrupted.settingsAfter(), interrupted.settingsBefore());
    EXPECT_FALSE(interrupted.onAlternateScreen());
}

TEST_F(ProgramOnATerminal, CtrlCInTheCommandWindowKeepsItsTranscriptAndRemovesItsLinks)
{
    TempScript place("");
    const std::string link = place.directory() + "/line";
    TerminalSession session({"--port", "COM1=pty:" + link});
    ASSERT_TRUE(session.waitForText("pelion>")) << session.screen();
    session.type("? 'opened', PLOPENCOM(0, 1024, 1024, 0)");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("opened 0")) << session.screen();
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    session.sendKeys({"C-c"});
    EXPECT_EQ(session.waitForExit(), 130) << session.screen();
    EXPECT_FALSE(session.onAlternateScreen());
    EXPECT_NE(session.screen().find("opened 0"), std::string::npos) << session.screen();
    EXPECT_EQ(session.settingsAfter(), session.settingsBefore());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST_F(ProgramOnATerminal, CtrlZStopsTheProgramAndFgBringsItBackRedrawn)
{
    TerminalSession session = TerminalSession::withJobControl({"--port", "COM1=loop"});
    ASSERT_TRUE(session.waitForText("pelion>")) << session.screen();
    session.type("? 'before the stop'");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("before the stop")) << session.screen();
    session.sendKeys({"C-z"});
    // Stopped, not spinning, with the shell's terminal as it was.  (The
    // subshell around the program stops at once and the shell may say so
    // while the program's window is still up, which leaving it wipes; the
    // shell is asked again once the program has stopped.  fg waits for the
    // program's own stop, which puts the terminal back first.)
    ASSERT_TRUE(session.waitForScreen([&](const std::string &) { return session.programState() == 'T'; }))
        << session.screen();
    EXPECT_FALSE(session.onAlternateScreen());
    session.type("jobs");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("Stopped")) << session.screen();
    session.type("fg");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForScreen([](const std::string &s) {
        return s.find("before the stop") != std::string::npos && s.find("pelion>") != std::string::npos &&
               s.find("Stopped") == std::string::npos;
    })) << session.screen();
    EXPECT_TRUE(session.onAlternateScreen());
    // The same in a terminal loop, whose keys go on to the far end after.
    session.type("= PLSETTERM(20, 'Looped') + STR(PLOPENCOM(0, 1024, 1024, 0))");
    session.sendKeys({"Enter"});
    session.type("? 'loop ended with', PLTTYTERM(0)");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("Looped (Ctrl-] leaves)")) << session.screen();
    session.sendKeys({"C-z"});
    // The shell's screen still shows the first stop: the process tells.
    ASSERT_TRUE(session.waitForScreen([&](const std::string &) { return session.programState() == 'T'; }))
        << session.screen();
    EXPECT_FALSE(session.onAlternateScreen());
    session.type("fg");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("Looped (Ctrl-] leaves)")) << session.screen();
    session.type("back");
    ASSERT_TRUE(session.waitForText("║back")) << session.screen();
    session.sendKeys({"C-]"});
    ASSERT_TRUE(session.waitForText("loop ended with 45")) << session.screen();
    session.type("QUIT");
    session.sendKeys({"Enter"});
    EXPECT_EQ(session.waitForExit(), 0) << session.screen();
    EXPECT_EQ(session.settingsAfter(), session.settingsBefore());
}

TEST_F(ProgramOnATerminal, CtrlKeysOfATerminalLoopReachTheFarEndAndCtrlBracketLeaves)
{
    TempScript place("");
    const std::string link = place.directory() + "/line";
    TerminalSession session({"--port", "COM1=pty:" + link});
    ASSERT_TRUE(session.waitForText("pelion>")) << session.screen();
    session.type("= PLOPENCOM(0, 4096, 4096, 0) + PLSETTERM(20, 'Far') + PLSETTERM(3, 9)");
    session.sendKeys({"Enter"});
    session.type("? 'ended with', PLANSITERM(0)");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("Far (Ctrl-] leaves)")) << session.screen();
    FarEnd far(link);
    ASSERT_TRUE(far.opened());
    far.write("from far");
    ASSERT_TRUE(session.waitForText("from far")) << session.screen();
    // Ctrl-C, Ctrl-D and Ctrl-X go out as themselves, Down as its sequence.
    session.sendKeys({"C-c", "C-d", "C-x", "Down", "a"});
    const std::string keys = "\x03\x04\x18\x1b[Ba";
    EXPECT_NE(far.readUntil(keys).find(keys), std::string::npos) << far.readUntil(keys);
    session.sendKeys({"C-]"});
    ASSERT_TRUE(session.waitForText("ended with 45")) << session.screen();
    // The command window is on top again; drawing in the window shows it.
    ASSERT_TRUE(session.waitForScreen([](const std::string &s) {
        return s.find("from far") == std::string::npos && s.find("pelion> ") != std::string::npos;
    })) << session.screen();
    session.type("= PLSAYANSI(0, ' again')");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("from far again")) << session.screen();
    EXPECT_EQ(session.screen().find("Ctrl-] leaves"), std::string::npos) << session.screen();
    session.type("QUIT");
    session.sendKeys({"Enter"});
    EXPECT_EQ(session.waitForExit(), 0) << session.screen();
    EXPECT_EQ(session.settingsAfter(), session.settingsBefore());
}

TEST_F(ProgramOnATerminal, ATerminalLoopWithTheScriptsExitKeySendsCtrlBracketOn)
{
    TempScript place("");
    const std::string link = place.directory() + "/line";
    TempScript script("= PLOPENCOM(0, 4096, 4096, 0)\n"
                      "= PLSETTERM(0, 27)\n"
                      "? 'ended with', PLANSITERM(0)\n");
    TerminalSession session({"--port", "COM1=pty:" + link, "run", script.path()});
    FarEnd far(link);
    ASSERT_TRUE(far.opened());
    far.write("ready");
    ASSERT_TRUE(session.waitForText("ready")) << session.screen();
    EXPECT_EQ(session.screen().find("Ctrl-]"), std::string::npos) << session.screen();
    session.sendKeys({"C-]"});
    EXPECT_NE(far.readUntil("\x1d").find('\x1d'), std::string::npos);
    session.sendKeys({"Escape"});
    EXPECT_EQ(session.waitForExit(), 0) << session.screen();
    EXPECT_NE(session.screen().find("ended with 27"), std::string::npos) << session.screen();
}

TEST_F(ProgramOnATerminal, TheCommandWindowRunsEachLineAtOnce)
{
    TerminalSession session({"--port", "COM1=loop"});
    ASSERT_TRUE(session.waitForText("pelion>")) << session.screen();
    EXPECT_TRUE(session.onAlternateScreen());
    session.type("n = PLOPENCOM(0, 1024, 1024, 0)");
    session.sendKeys({"Enter"});
    session.type("? 'opened:', n");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("opened: 0")) << session.screen();
    // A call on its own shows its result; an error does not end the window.
    session.type("PLERRTOTXT(-496, 0)");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("PLCNOUARTPRESENT")) << session.screen();
    session.type("? nowhere");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("variable nowhere is not defined")) << session.screen();
    // A block is read to its end before it runs; Up brings back a line.
    session.type("IF n = 0");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("\n    ...")) << session.screen();
    session.type("?? 'in the block'");
    session.sendKeys({"Enter"});
    session.type("ENDIF");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("in the block")) << session.screen();
    session.sendKeys({"Up", "Up", "Up", "Up", "Up", "Up", "Enter"});
    ASSERT_TRUE(session.waitForScreen([](const std::string &s) {
        return s.find("opened: 0") != s.rfind("opened: 0");
    })) << session.screen();
    session.type("QUIT 5");
    session.sendKeys({"Enter"});
    EXPECT_EQ(session.waitForExit(), 5) << session.screen();
    EXPECT_EQ(session.settingsAfter(), session.settingsBefore());
    // The transcript stays on the terminal's own screen.
    EXPECT_FALSE(session.onAlternateScreen());
    EXPECT_NE(session.screen().find("pelion> ? 'opened:', n\nopened: 0"), std::string::npos)
        << session.screen();
}

// Tab completes function names, Ctrl-U empties the line before the cursor,
// PgUp and PgDn scroll the output, and the lines entered come back in the
// next run.
TEST_F(ProgramOnATerminal, TheCommandWindowCompletesScrollsAndKeepsItsHistory)
{
    char state[] = "/tmp/pelion-state-XXXXXX";
    ASSERT_NE(mkdtemp(state), nullptr);
    {
        TerminalSession session({}, 12, 60, state);
        ASSERT_TRUE(session.waitForText("pelion>")) << session.screen();
        session.type("? plasyncv");
        session.sendKeys({"Tab"});
        session.type("()");
        session.sendKeys({"Enter"});
        ASSERT_TRUE(session.waitForText("pelion> ? PLASYNCVER()\n4\n")) << session.screen();
        session.type("= PLGETC");
        session.sendKeys({"Tab"});
        ASSERT_TRUE(session.waitForText("PLGETCD  PLGETCTS  PLGETCOMER\npelion> = PLGETC")) << session.screen();
        session.sendKeys({"C-u"});
        session.type("FOR i = 1 TO 30");
        session.sendKeys({"Enter"});
        session.type("? 'row', i");
        session.sendKeys({"Enter"});
        session.type("NEXT");
        session.sendKeys({"Enter"});
        ASSERT_TRUE(session.waitForText("row 30\npelion>")) << session.screen();
        session.sendKeys({"PPage"});
        ASSERT_TRUE(session.waitForScreen([](const std::string &s) {
            return s.find("row 20\n") != std::string::npos && s.find("row 30") == std::string::npos;
        })) << session.screen();
        session.sendKeys({"PPage", "PPage", "PPage", "PPage"}); // as far back as there is
        ASSERT_TRUE(session.waitForText(": the command window")) << session.screen();
        session.sendKeys({"NPage", "NPage", "NPage", "NPage", "NPage"});
        ASSERT_TRUE(session.waitForText("row 30\npelion>")) << session.screen();
        // A function typed line by line is read to its ENDFUNC.
        for (const char *line : {"FUNCTION sq", "PARAMETERS n", "RETURN n * n", "ENDFUNC", "? sq(7)"}) {
            session.type(line);
            session.sendKeys({"Enter"});
        }
        ASSERT_TRUE(session.waitForText("    ... ENDFUNC\npelion> ? sq(7)\n49\n")) << session.screen();
        session.type("QUIT");
        session.sendKeys({"Enter"});
        EXPECT_EQ(session.waitForExit(), 0) << session.screen();
    }
    TerminalSession next({}, 12, 60, state);
    ASSERT_TRUE(next.waitForText("pelion>")) << next.screen();
    next.sendKeys({"Up", "Up"});
    ASSERT_TRUE(next.waitForText("pelion> ? sq(7)")) << next.screen();
    next.sendKeys({"Escape"});
    next.type("QUIT 3");
    next.sendKeys({"Enter"});
    EXPECT_EQ(next.waitForExit(), 3) << next.screen();
    std::filesystem::remove_all(state);
}

} // namespace
} // namespace pelion::testing
