// The pelion program as a user runs it: its commands, what it prints, its
// messages and its exit statuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <functional>
#include <thread>
#include <vector>

#include "program_run.h"

namespace pelion::testing {
namespace {

// Starts the pelion program as a separate process for each case and compares its exit status,
// standard output and standard error with expected text, whole or in part. Cases that need only
// the result use runPelion, which returns once the program has ended. Cases that act on a running
// program hold a PelionProcess, poll outputSoFar through eventually, then signal it or finish it.
// Settings for the child go into this process's own environment just before the run and are taken
// out afterwards, so that later tests do not inherit them. Status 2 goes with refusals before
// anything runs, 1 with failures in running, and QUIT gives its own.
bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

TEST(Program, VersionAndHelp)
{
    ProgramRun version = runPelion({"--version"});
    EXPECT_EQ(version.status, 0);
    // With a start position of 0, rfind can match only at the very beginning, so this checks a
    // prefix: the same text further on would give npos, not 0.
    EXPECT_EQ(version.out.rfind("pelion ", 0), 0u) << version.out;
    ProgramRun help = runPelion({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *part : {"run SCRIPT", "-e LINE", "demo", "help [NAME]", "--port COMn=SPEC", "--screens",
                             "pelion send", "pelion receive", "pelion term", "--protocol P"})
        EXPECT_TRUE(contains(help.out, part)) << part;
}

// pelion help: the index of the reference, or one name of it in any case.
TEST(Program, HelpShowsTheReference)
{
    const struct {
        std::vector<std::string> args;
        const char *part;
    } cases[] = {
        {{"help"}, "PLOPENCOM       Opens a port"},
        {{"help", "plsettrans"}, "PLSETTRANS(option[, value])"},
        {{"help", "PLCNOCARRIER"}, "PLCNOCARRIER = -489"},
        {{"help", "codes"}, "PLCINVALIDPARAMETER"},
    };
    for (const auto &c : cases) {
        ProgramRun run = runPelion(c.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(contains(run.out, c.part)) << run.out;
    }
}

TEST(Program, UsageErrorsStopBeforeAnyCall)
{
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    // COM0 is refused because port names count from 1, while the library's port 0 is COM1.
    // Positions read source:line:column, each -e counting as one line: "PLX(1," has 6 characters,
    // so the missing expression is reported at 2:7, just past its end.
    const Case cases[] = {
        {{}, "nothing to do"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"-e"}, "-e needs a line"},
        {{"run"}, "run needs a script"},
        {{"run", "/nonexistent/x.prg"}, "cannot read /nonexistent/x.prg"},
        {{"-e", "? 1", "run", "a.prg"}, "'run' cannot come with another command or -e"},
        {{"help", "PLNOTHING"}, "the reference has no function, result code or key called PLNOTHING"},
        {{"demo", "-e", "? 1"}, "-e cannot come with a command"},
        {{"-e", "? 1", "demo"}, "'demo' cannot come with another command or -e"},
        // The text of all lines is read before the first one runs.
        {{"-e", "? PLASYNCREV()", "-e", "PLX(1,"}, "-e:2:7: expected an expression, found the end of the line"},
        {{"-e", "? PLASYNCREV()", "-e", "IF .T."}, "-e:2:1: IF without ENDIF"},
        {{"--port", "LPT1=loop", "-e", "PLASYNCREV()"}, "--port wants COMn=SPEC"},
        {{"--port", "COM0=loop", "-e", "PLASYNCREV()"}, "--port wants COMn=SPEC"},
        {{"--port", "COM1=", "-e", "PLASYNCREV()"}, "--port wants COMn=SPEC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ProgramRun run = runPelion(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        // The empty output is what shows that nothing ran: two of the cases begin with a good line
        // that would have printed a value.
        EXPECT_EQ(run.out, "");
    }
}

TEST(Program, ALibraryThatCannotBeLoadedIsAHostError)
{
    // runPelion puts its own --lib ahead of these arguments, so the test also relies on the later
    // --lib being the one used.
    ProgramRun run = runPelion({"--lib", "/nonexistent/libpelion.so", "-e", "PLASYNCREV()"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "cannot load /nonexistent/libpelion.so")) << run.err;
}

TEST(Program, LinesRunInOrderAsOneProgramAndStopAtAnError)
{
    // An unknown function is found only when its line is reached, unlike a syntax error: the two
    // lines before it print, the fourth never runs, and the status is 1 rather than 2.
    ProgramRun run = runPelion({"-e", "? PLASYNCVER()", "-e", "? PLERRTOTXT(-463, 0)", "-e",
                                "PLNOSUCHFN(1)", "-e", "? PLASYNCREV()"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "4\nPLCREXMITACKEDBLOCK\n");
    EXPECT_EQ(run.err, "pelion: -e:3:1: no function PLNOSUCHFN\n    PLNOSUCHFN(1)\n    ^\n");

    ProgramRun block = runPelion({"--port", "COM1=loop", "-e", "n = 0", "-e", "DO WHILE n < 3",
                                  "-e", "n = n + 1", "-e", "?? n", "-e", "ENDDO", "-e",
                                  "? PLOPENCOM(0, 1024, 1024, 0), PLCLOSECOM(0, 0)"});
    EXPECT_EQ(block.status, 0) << block.err;
    EXPECT_EQ(block.out, "123\n0 0\n");
}

// Waits (up to a generous limit) until done holds.
bool eventually(const std::function<bool()> &done)
{
    // The steady clock keeps the limit at 20 seconds even if the system's time is changed
    // meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // done is called again and again until it holds, so it must be fit to repeat; here the
        // callers only read the output so far.
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(Program, TheLastLineGoesOutWholeWhenTheProgramWaits)
{
    // A reader of the output sees the line while the program waits for a
    // key or a library call.
    for (const char *wait : {"= INKEY(30)", "= PLWAIT(300)"}) {
        PelionProcess program({"-e", "? 'first'", "-e", "?? ' and more'", "-e", "? 'second'", "-e", wait});
        EXPECT_TRUE(eventually([&] { return program.outputSoFar() == "first and more\nsecond\n"; }))
            << wait << ": " << program.outputSoFar();
        // Ends the wait early instead of sitting it out. The check above is an EXPECT, so this is
        // reached even when it fails, and finish then waits for the end before the next round.
        program.signal(SIGTERM);
        program.finish();
    }
}

TEST(Program, ASignalThatEndsTheProgramRemovesTheLinksItMade)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        // Only the directory of this empty script is used, as a fresh place for the link.
        TempScript place("");
        const std::string link = place.directory() + "/line";
        PelionProcess program({"--port", "COM1=pty:" + link, "-e", "? PLOPENCOM(0, 1024, 1024, 0)",
                               "-e", "= INKEY(30)"});
        struct stat info {};
        // The printed 0 is the result of PLOPENCOM, so the port is open and the link can be looked
        // for; checking straight after the start would race with the program.
        ASSERT_TRUE(eventually([&] { return program.outputSoFar() == "0\n"; }))
            << program.outputSoFar();
        // lstat looks at the link itself. stat would follow it, and would fail on a link left
        // behind whose target had gone, which would hide the very thing tested below.
        ASSERT_EQ(lstat(link.c_str(), &info), 0);
        program.signal(signal);
        program.finish();
        EXPECT_NE(lstat(link.c_str(), &info), 0) << link << " is left";
    }
}

TEST(Program, RunsAScriptFile)
{
    // One line ends in CR LF and the others in LF, so both endings must be accepted in one script.
    // SUBSTR keeps the first four characters, so the output does not depend on what follows ping
    // in cLine.
    TempScript script("* Sends a line round a loop-back plug and reads it back.\n"
                      "IF PLOPENCOM(0, 1024, 1024, 0) <> 0\r\n"
                      "   ? 'cannot open COM1'\n"
                      "   QUIT 3\n"
                      "ENDIF\n"
                      "= PLTXSTRING(0, 'ping' + CHR(13))   && CR ends the line\n"
                      "n = PLRXSTRING(0, @cLine, 80, 13, 2, .F., .F., 0, 27)\n"
                      "? 'got', SUBSTR(cLine, 1, 4), n = -478\n"
                      "= PLCLOSECOM(0, 0)\n");
    ProgramRun run = runPelion({"--port", "COM1=loop", "run", script.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "got ping .T.\n");
    EXPECT_EQ(run.err, "");

    // QUIT's status is the program's.
    ProgramRun busy = runPelion({"--port", "COM1=loop", "-e", "= PLOPENCOM(0, 1024, 1024, 0)",
                                 "run", script.path()});
    EXPECT_EQ(busy.status, 2); // -e and run do not mix
    // The device does not exist, so PLOPENCOM gives something other than 0 and the script leaves
    // by QUIT 3 before it sends anything.
    ProgramRun refused = runPelion({"--port", "COM1=/nonexistent/tty", "run", script.path()});
    EXPECT_EQ(refused.status, 3) << refused.err;
    EXPECT_EQ(refused.out, "cannot open COM1\n");
}

// What follows the script on the command line is the script's, options
// included, as text.
TEST(Program, AScriptReadsItsArgumentsAndTheEnvironment)
{
    // The arguments are -e, 3 and --port: PCOUNT() is 3 although only two are named, and
    // VAL(count) * 2 is 6. Inside IIF_NONE, PCOUNT() counts that call's own arguments, none, so
    // QUIT gets 0 + 4.
    TempScript script("PARAMETERS name, count\n"
                      "? PCOUNT(), name, VAL(count) * 2, GETENV('PELION_ARGUMENT_TEST')\n"
                      "s = ''\n"
                      "FOR i = 1 TO VAL(count)\n"
                      "  s = s + STR(i, 1)\n"
                      "NEXT\n"
                      "? s\n"
                      "QUIT IIF_NONE()\n"
                      "FUNCTION IIF_NONE\n"
                      "RETURN PCOUNT() + 4\n");
    setenv("PELION_ARGUMENT_TEST", "set", 1);
    ProgramRun run = runPelion({"run", script.path(), "-e", "3", "--port"});
    unsetenv("PELION_ARGUMENT_TEST");
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_EQ(run.out, "3 -e 6 set\n123\n");
}

TEST(Program, ScriptErrorsNameTheScriptLineAndColumn)
{
    TempScript failing("? 'one'\n"
                       "n = 1\n"
                       "? n + 'two'\n"
                       "? 'three'\n");
    ProgramRun run = runPelion({"run", failing.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "one\n");
    EXPECT_EQ(run.err, "pelion: " + failing.path() +
                           ":3:5: '+' cannot combine a number and text\n    ? n + 'two'\n        ^\n");

    // A script whose text is wrong does not start.
    TempScript wrong("? 'one'\nDO WHILE .T.\n? 'two'\n");
    ProgramRun never = runPelion({"run", wrong.path()});
    EXPECT_EQ(never.status, 2);
    EXPECT_EQ(never.out, "");
    EXPECT_TRUE(contains(never.err, wrong.path() + ":2:1: DO WHILE without ENDDO")) << never.err;
}

TEST(Program, RunsAScriptFromStandardInput)
{
    ProgramRun run = runPelion({"run", "-"}, "x = 'in'\n? x + 'put'\n? PLASYNCVER()\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "input\n4\n");
}

TEST(Program, WithoutATerminalNoKeyComes)
{
    // INKEY(0) would wait for ever for a key that cannot come: it answers at once.
    ProgramRun run = runPelion({"-e", "? INKEY(), INKEY(0), INKEY(0.1)"}, "typed text\n");
    EXPECT_EQ(run.status, 0) << run.err;
    // The text waiting on standard input is not taken for keys, so all three calls give 0.
    EXPECT_EQ(run.out, "0 0 0\n");
}

TEST(Program, TextIsCodePage437InsideAndUtf8Outside)
{
    // LEN counts characters of the inner code page: é is two bytes in UTF-8 but one here, the same
    // character as CHR(130).
    ProgramRun run = runPelion({"-e", "? CHR(201) + CHR(205) + CHR(187), LEN('é'), CHR(130)"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "╔═╗ 1 é\n");
}

TEST(Program, TheDemonstrationRunsWithoutHardwareAndEndsWell)
{
    ProgramRun run = runPelion({"demo"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Each part is looked for on its own, so the order in which the lines of caller and answerer
    // mix does not matter.
    for (const char *step :
         {"[caller]   modem: CONNECT", "[answerer] modem: RING", "[answerer] guest logged in",
          "[caller]   ZMODEM: PLCSUCCESSFUL", "[answerer] ZMODEM: PLCSUCCESSFUL",
          "[caller]   YMODEM: PLCSUCCESSFUL", "[answerer] YMODEM: PLCSUCCESSFUL",
          "[answerer] welcome screen sent", "[caller]   welcome screen shown with PLSAYANSI",
          "[answerer] modem: NO CARRIER", "[caller]   done", "[answerer] done",
          "NOTES.TXT     2811 bytes, caller to answerer by ZMODEM: identical",
          "IMAGE.BIN    12048 bytes, answerer to caller by YMODEM: identical",
          "[demo]     all went well"})
        EXPECT_TRUE(contains(run.out, step)) << step << "\n" << run.out;
    EXPECT_EQ(run.err, "");

    // Its scripts are the examples'; without them it cannot start.
    setenv("PELION_EXAMPLES", "/nonexistent", 1);
    ProgramRun lost = runPelion({"demo"});
    unsetenv("PELION_EXAMPLES");
    EXPECT_EQ(lost.status, 2);
    EXPECT_TRUE(contains(lost.err, "scripts are not in")) << lost.err;
}

TEST(Program, ScreensPrintsEachWindowWhenItIsReleased)
{
    // An XMODEM transfer between two programs over a virtual cable: each
    // shows its status window, which is printed when the transfer ends.
    TempScript sent(std::string(300, 'x'), "sent.bin");
    const std::string received = sent.directory() + "/received.bin";
    // Set before either program starts, since both must inherit the same directory to meet on the
    // cable named screens.
    setenv("PELION_CABLE_DIR", sent.directory().c_str(), 1);
    const std::string open = "= PLOPENCOM(0, 4096, 4096, 0)";
    const std::string noHold = "= PLSETTRANS(10, 0)";
    // The receiver has to run in the background: each side needs the other, and runPelion would
    // not return while its program waited for a partner.
    PelionProcess receiver({"--screens", "--port", "COM1=cable:screens", "-e", open, "-e", noHold,
                            "-e", "? 'received', PLRXMODEM(0, '" + received + "')"});
    ProgramRun sender = runPelion({"--screens", "--port", "COM1=cable:screens", "-e", open, "-e",
                                   noHold, "-e", "? 'sent', PLTXMODEM(0, '" + sent.path() + "')"});
    ProgramRun receiving = receiver.finish();
    // Taken out only now that both programs have ended.
    unsetenv("PELION_CABLE_DIR");

    ASSERT_EQ(sender.status, 0) << sender.err;
    ASSERT_EQ(receiving.status, 0) << receiving.err;
    for (const ProgramRun *run : {&sender, &receiving}) {
        SCOPED_TRACE(run->out);
        // The window has to be the first thing printed, ahead of the script's own line, which the
        // checks for sent 0 and received 0 find right after the bottom border.
        EXPECT_EQ(run->out.rfind("-- window 2, released --\n╔═══", 0), 0u);
        EXPECT_TRUE(contains(run->out, "║           PROTOCOL: Transfer Complete  ║\n"));
        EXPECT_TRUE(contains(run->out, "║   GRAPH % COMPLETE: "));
        EXPECT_TRUE(contains(run->out, "║    Press Ctrl-X to CANCEL Transfer     ║\n╚═"));
    }
    EXPECT_TRUE(contains(sender.out, "TRANSFER DIRECTION: Sending"));
    EXPECT_TRUE(contains(sender.out, "═╝\nsent 0\n"));
    EXPECT_TRUE(contains(receiving.out, "TRANSFER DIRECTION: Receiving"));
    EXPECT_TRUE(contains(receiving.out, "═╝\nreceived 0\n"));

    // Without --screens nothing of the windows is printed.
    ProgramRun plain = runPelion({"--port", "COM1=loop", "-e", open, "-e",
                                  "? PLTXSTRING(0, 'x')"});
    // The whole output is compared, so any window text would fail it; the 1 is the result of
    // PLTXSTRING.
    EXPECT_EQ(plain.out, "1\n");
}

} // namespace
} // namespace pelion::testing
