// The example scripts users start from: each is a program, and each does
// what its comments say, run as they say to run it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "program_run.h"
#include "script/statements.h"
#include "terminal_session.h"

namespace pelion::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kExamples = PELION_EXAMPLES_DIR;

// Reads in binary so that CR LF pairs and padding compare byte for byte. A file that cannot be
// opened gives an empty string, not an error.
std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Cables and modems of a test meet only each other.
class ExampleScripts : public ::testing::Test {
protected:
    // The programs a test starts inherit this variable, so it must be set before the first of them
    // runs. GoogleTest makes a new fixture for each test, and with it a new lines_.
    void SetUp() override { setenv("PELION_CABLE_DIR", lines_.directory().c_str(), 1); }
    void TearDown() override { unsetenv("PELION_CABLE_DIR"); }
    std::string example(const char *name) const { return (kExamples / name).string(); }

    // Used only for its directory; the script in it is never run. As a member it exists before
    // SetUp and outlives TearDown.
    TempScript lines_{"", "unused"};
};

// Only parses the scripts and starts no program, so it does without the fixture and its cable
// directory.
TEST(Examples, EveryExampleIsAProgram)
{
    int scripts = 0;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(kExamples)) {
        if (e.path().extension() != ".prg")
            continue;
        ++scripts;
        SCOPED_TRACE(e.path().string());
        const script::Source source = script::Source::fromText(e.path().string(), readFile(e.path()));
        EXPECT_NO_THROW(script::parseProgram(source));
    }
    // Guards against a wrong or empty directory, with which the loop would check nothing and the
    // test would pass.
    EXPECT_GT(scripts, 0);
}

TEST_F(ExampleScripts, LoopBack)
{
    ProgramRun run = runPelion({"--port", "COM1=loop", "run", example("loop-back.prg")});
    EXPECT_EQ(run.status, 0) << run.err;
    // The whole output is compared, so any change to the wording of the script has to be repeated
    // here.
    EXPECT_EQ(run.out, "COM1 is open at 9600 baud, 8 data bits\n"
                       "13 bytes are waiting\n"
                       "read back: Hello, line! (PLCTERMINATORREACHED)\n"
                       "DSR .T. carrier .T.\n"
                       "DSR .F. carrier .F.\n");
}

TEST_F(ExampleScripts, ModemAnswers)
{
    ProgramRun run = runPelion({"--port", "COM1=modem:5550101", "run", example("modem-answers.prg")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "ATZ\n   OK\nATE0\n   OK\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "ATS0?\n   000\n   OK\n")) << run.out;
}

TEST_F(ExampleScripts, SendAndReceiveAFileWithEachProtocol)
{
    TempScript sent("", "SAMPLE.TXT");
    std::string sample;
    // The 400 lines come to 9492 bytes, which is no multiple of 128, so XMODEM has to pad the last
    // block: 75 blocks of 128 make 9600 bytes, 108 of them padding.
    for (int i = 1; i <= 400; ++i)
        sample += "line " + std::to_string(i) + " of the sample\r\n";
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before the sender opens it.
    std::ofstream(sent.path(), std::ios::binary) << sample;
    TempScript receiving("", "unused");
    const fs::path into = receiving.directory();

    // The receiver runs in the background while the sender runs to its end; the name files after
    // cable: joins the two ports. Each works in its own directory, so the received files cannot
    // overwrite the sample.
    PelionProcess receiver({"--port", "COM1=cable:files", "run", example("receive-files.prg")}, "",
                           into.string());
    ProgramRun sender = runPelion({"--port", "COM1=cable:files", "run", example("send-files.prg")},
                                  "", sent.directory());
    ProgramRun received = receiver.finish();
    // Asserted, because the files compared below mean nothing if either side failed.
    ASSERT_EQ(sender.status, 0) << sender.out << sender.err;
    ASSERT_EQ(received.status, 0) << received.out << received.err;
    EXPECT_EQ(sender.out, "XMODEM: PLCSUCCESSFUL\n1K-XMODEM: PLCSUCCESSFUL\n"
                          "YMODEM: PLCSUCCESSFUL\nZMODEM: PLCSUCCESSFUL\n");

    // XMODEM fills up its last block; the others write the file exactly.
    for (const char *name : {"XMODEM.TXT", "XMODEM1K.TXT"}) {
        const std::string got = readFile(into / name);
        ASSERT_GE(got.size(), sample.size()) << name;
        EXPECT_EQ(got.substr(0, sample.size()), sample) << name;
        // 1K blocks are eight times 128 bytes, so this holds for both variants, and the padding is
        // always shorter than one 1K block.
        EXPECT_EQ(got.size() % 128, 0u) << name;
        EXPECT_LT(got.size() - sample.size(), 1024u) << name;
    }
    EXPECT_EQ(readFile(into / "YMODEM" / "SAMPLE.TXT"), sample);
    std::string zmodem;
    // Takes the file whatever its name; the loop expects a single one, and with several the last
    // one visited would count.
    for (const fs::directory_entry &e : fs::directory_iterator(into / "ZMODEM"))
        zmodem = readFile(e.path());
    EXPECT_EQ(zmodem, sample);
}

TEST_F(ExampleScripts, DialAndChatWithTheEchoHost)
{
    if (!tmuxAvailable())
        GTEST_SKIP() << "tmux is not installed";
    // Started before the caller, so that a modem is there to answer the call.
    PelionProcess echoHost({"--port", "COM1=modem:5550102", "run", example("answer-and-echo.prg")});
    TerminalSession chat({"--port", "COM1=modem:5550101", "run", example("dial-and-chat.prg")});
    ASSERT_TRUE(chat.waitForText("Esc hangs up")) << chat.screen();
    ASSERT_TRUE(chat.waitForText("Hello from the echo host")) << chat.screen();
    chat.type("good morning");
    // Two characters are deleted and typed again. If the backspaces had no effect, the host would
    // report "good morningng" below.
    chat.sendKeys({"BSpace", "BSpace", "n", "g", "Enter"});
    // The text was typed in lower case, so capitals on the screen can only have come back from the
    // host.
    ASSERT_TRUE(chat.waitForText("GOOD MORNING")) << chat.screen();
    chat.sendKeys({"Escape"});
    EXPECT_EQ(chat.waitForExit(), 0) << chat.screen();
    EXPECT_TRUE(contains(chat.screen(), "hanging up")) << chat.screen();

    // The host's program ends once the caller has hung up, so it is waited for only after the chat
    // has ended.
    ProgramRun host = echoHost.finish();
    EXPECT_EQ(host.status, 0) << host.out << host.err;
    EXPECT_TRUE(contains(host.out, "echoing: good morning\nthe caller hung up\n")) << host.out;
}

TEST_F(ExampleScripts, ATerminalSession)
{
    if (!tmuxAvailable())
        GTEST_SKIP() << "tmux is not installed";
    TerminalSession session({"--port", "COM1=loop", "run", example("terminal.prg")});
    ASSERT_TRUE(session.waitForText("COM1: Esc or F10 ends the session")) << session.screen();
    session.type("dir");
    // The loop sends the typed text back; the border character before it shows that it stands at
    // the left edge of the window.
    ASSERT_TRUE(session.waitForText("║dir ")) << session.screen();
    session.sendKeys({"F10"});
    EXPECT_EQ(session.waitForExit(), 0) << session.screen();
    // -9 is the host's key code for F10.
    EXPECT_TRUE(contains(session.screen(), "the session ended with the key -9")) << session.screen();
    // The session must leave the terminal's settings as it found them, or the user's shell would
    // be left in a changed mode.
    EXPECT_EQ(session.settingsAfter(), session.settingsBefore());
}

} // namespace
} // namespace pelion::testing
