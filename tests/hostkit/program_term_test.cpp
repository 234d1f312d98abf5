// pelion term as a user runs it in a terminal: a shell on the far side of
// a pty: port, keys going out as the terminal sends them, what arrives in
// the window and the log, a ZMODEM download that starts by itself, and
// the prompt of Ctrl-].
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "program_run.h"
#include "terminal_session.h"

namespace pelion::testing {
namespace {

namespace fs = std::filesystem;

// An interactive shell on the far side of the line at link, in directory.
class FarShell : public BackgroundCommand {
public:
    FarShell(const fs::path &link, const fs::path &directory)
        : BackgroundCommand((waitForPath(link), "cd '" + directory.string() + "' && exec socat FILE:'" +
                                                    link.string() +
                                                    "',raw,echo=0 EXEC:'env PS1=far$ sh -i',pty,stderr,setsid,"
                                                    "ctty,sane 2>/dev/null"))
    {
    }
};

class TermCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tmuxAvailable() || runCommand({"sh", "-c", "command -v sz && command -v socat"}).status != 0)
            GTEST_SKIP() << "tmux, lrzsz or socat is not installed";
        here = place.directory();
        fs::create_directory(here / "near");
        fs::create_directory(here / "far");
    }
    TempScript place{""};
    fs::path here;
};

TEST_F(TermCommand, ASessionWithAShellOnTheFarSide)
{
    const fs::path link = here / "line";
    TerminalSession session({"term", "--port", "pty:" + link.string(), "--log", (here / "log").string()}, 30, 90, "",
                            (here / "near").string());
    FarShell shell(link, here / "far");
    ASSERT_TRUE(session.waitForText("COM1 ansi (Ctrl-] for the prompt)")) << session.screen();
    ASSERT_TRUE(session.waitForText("far$")) << session.screen();
    session.type("echo one two");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("\n║one two")) << session.screen();
    // Cursor keys as the ANSI terminal sends them; Ctrl-C reaches the
    // far end (it ends cat there) and not this program.  The keys show
    // twice: the far terminal's echo, which comes even before cat runs,
    // and then cat's line, once cat runs and is the one Ctrl-C reaches.
    session.type("cat -v");
    session.sendKeys({"Enter"});
    session.sendKeys({"Up", "Left", "Enter"});
    ASSERT_TRUE(session.waitForScreen([](const std::string &s) {
        const std::size_t echo = s.find("^[[A^[[D");
        return echo != std::string::npos && s.find("\n║^[[A^[[D", echo) != std::string::npos;
    })) << session.screen();
    // A line typed before cat has gone would be cat's last read, lost with
    // it: the shell's prompt shows it has gone.
    session.sendKeys({"C-c"});
    ASSERT_TRUE(session.waitForScreen([](const std::string &s) {
        const std::size_t interrupt = s.find("^C");
        return interrupt != std::string::npos && s.find("\n║far$", interrupt) != std::string::npos;
    })) << session.screen();
    session.type("echo after");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("\n║after")) << session.screen();
    EXPECT_NE(fileContents(here / "log").find("one two\r\n"), std::string::npos) << fileContents(here / "log");

    // The prompt: Esc goes back to the session, q ends it.
    session.sendKeys({"C-]"});
    ASSERT_TRUE(session.waitForText("q ends the session, s FILE... sends, Esc returns:")) << session.screen();
    session.sendKeys({"Escape"});
    ASSERT_TRUE(session.waitForScreen(
        [](const std::string &s) { return s.find("q ends the session") == std::string::npos; }))
        << session.screen();
    session.type("echo still here");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("\n║still here")) << session.screen();
    session.sendKeys({"C-]"});
    ASSERT_TRUE(session.waitForText("Esc returns:")) << session.screen();
    session.type("q");
    session.sendKeys({"Enter"});
    EXPECT_EQ(session.waitForExit(), 0) << session.screen();
    EXPECT_EQ(session.settingsAfter(), session.settingsBefore());
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(TermCommand, FilesGoBothWaysWithZmodem)
{
    std::string download;
    for (int i = 0; i < 3000; ++i)
        download += "line " + std::to_string(i) + " of the download\n";
    std::ofstream(here / "far" / "down.txt", std::ios::binary) << download;
    const std::string upload(20000, 'u');
    std::ofstream(here / "up.bin", std::ios::binary) << upload;

    const fs::path link = here / "line";
    TerminalSession session({"term", "--port", "pty:" + link.string()}, 30, 90, "", (here / "near").string());
    FarShell shell(link, here / "far");
    ASSERT_TRUE(session.waitForText("far$")) << session.screen();
    // sz on the far side starts a sender: the session receives at once,
    // into its current directory, and goes on.
    session.type("sz down.txt");
    session.sendKeys({"Enter"});
    // Then the shell's prompt, once sz has gone (Enter asks for one: the
    // receive may have read the first past its end).
    ASSERT_TRUE(session.waitForText("[ZMODEM receive: PLCSUCCESSFUL, the operation succeeded]"))
        << session.screen();
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForScreen([](const std::string &s) {
        const std::size_t result = s.find("[ZMODEM receive: PLCSUCCESSFUL, the operation succeeded]");
        return result != std::string::npos && s.find("\n║far$", result) != std::string::npos;
    })) << session.screen();
    EXPECT_EQ(fileContents(here / "near" / "down.txt"), download);
    // rz on the far side waits; the prompt's s sends to it.
    session.type("rz");
    session.sendKeys({"Enter"});
    session.sendKeys({"C-]"});
    ASSERT_TRUE(session.waitForText("Esc returns:")) << session.screen();
    session.type("s " + (here / "up.bin").string());
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("[ZMODEM send " + (here / "up.bin").string() + ": PLCSUCCESSFUL"))
        << session.screen();
    EXPECT_EQ(fileContents(here / "far" / "up.bin"), upload);
    session.type("echo back");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("\n║back")) << session.screen();
    session.sendKeys({"C-]"});
    session.type("q");
    session.sendKeys({"Enter"});
    EXPECT_EQ(session.waitForExit(), 0) << session.screen();
}

TEST_F(TermCommand, CtrlCAtThePromptEndsTheProgram)
{
    const fs::path link = here / "line";
    TerminalSession session({"term", "--port", "pty:" + link.string()});
    ASSERT_TRUE(session.waitForText("Ctrl-] for the prompt")) << session.screen();
    session.sendKeys({"C-]"});
    ASSERT_TRUE(session.waitForText("Esc returns:")) << session.screen();
    session.sendKeys({"C-c"});
    EXPECT_EQ(session.waitForExit(), 130) << session.screen();
    EXPECT_EQ(session.settingsAfter(), session.settingsBefore());
    EXPECT_FALSE(session.onAlternateScreen());
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

} // namespace
} // namespace pelion::testing
