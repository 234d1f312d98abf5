// Terminal loops against real programs on the other side of a
// pseudo-terminal (the port's line is pty:LINK): a shell script, and the
// first screens of vttest.  These run on the real clock.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "pelion/platform/clock.h"
#include "support/child_process.h"
#include "support/temp_tree.h"
#include "support/term_fixture.h"

namespace pelion::testing {
namespace {

class TermPtyTest : public TermTest {
protected:
    void SetUp() override {
        TermTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(Int("PLCLOSECOM", {Arg::integer(kPort), Arg::integer(0)}), 0);
        platform::SetTestClock(false);
        link_ = tree.path("line");
        line_ = std::make_unique<ScopedEnv>("PELION_COM1", "pty:" + link_);
        ASSERT_EQ(Int("PLOPENCOM", {Arg::integer(kPort), Arg::integer(kQueueSize),
                                    Arg::integer(kQueueSize), Arg::integer(0)}),
                  0);
        ASSERT_EQ(access(link_.c_str(), F_OK), 0) << "no link to the pseudo-terminal";
    }
    void TearDown() override {
        program_.reset();
        TermTest::TearDown();
        line_.reset();
    }

    // Starts a shell command in a session of its own with its standard
    // input and output on the line, which also becomes its controlling
    // terminal (vttest talks to /dev/tty).
    void Attach(const std::string &command) {
        program_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"setsid", "/bin/sh", "-c", "exec <'" + link_ + "' >'" + link_ + "'; " + command},
            ChildOptions{.directory = "", .outputPath = tree.path("stderr")});
        ASSERT_TRUE(program_->started());
    }

    // True once some row of the window holds text.
    bool Shows(const std::string &text) const {
        for (const std::string &row : Rows())
            if (row.find(text) != std::string::npos) return true;
        return false;
    }
    auto Showing(const std::string &text) {
        return Until([this, text] { return Shows(text); });
    }

    TempTree tree;
    std::string link_;
    std::unique_ptr<ScopedEnv> line_;
    std::unique_ptr<ChildProcess> program_;
};

TEST_F(TermPtyTest, AShellScriptTalksWithTheTtyLoop) {
    Attach("stty raw -echo; printf 'ready\\r\\n'; IFS= read -r line; printf 'got %s\\r\\n' \"$line\"; "
           "sleep 30");
    EXPECT_EQ(Run("PLTTYTERM", {Showing("ready"), Key('h'), Key('i'), Key('\n'), Showing("got hi"),
                                Key(45)}),
              45);
    EXPECT_EQ(Row(0), "ready");
    EXPECT_EQ(Row(1), "got hi");
}

TEST_F(TermPtyTest, VttestsFirstScreensDrawInTheVt100Loop) {
    if (access("/usr/bin/vttest", X_OK) != 0) GTEST_SKIP() << "vttest is not installed";
    Setting(3, 23);  // vttest draws on 24 lines
    // The driver keeps the line raw; vttest counts on the usual line
    // processing (a new line goes out as a carriage return and a line feed,
    // Enter comes in as a new line).
    Attach("stty opost onlcr icrnl rows 24 cols 80; TERM=vt100 exec vttest");
    // vttest first asks what the terminal is (the loop answers ESC[?1;2c),
    // then shows its menu; 1 opens the cursor tests, whose first screen is
    // a border of * and + around a text.
    EXPECT_EQ(Run("PLVT100TER", {Showing("Enter choice number"), Key('1'), Key('\r'),
                                 Showing("Push <RETURN>"), Key(45)}),
              45);
    // vttest's last * goes to the bottom right corner, where this terminal
    // wraps at once and so scrolls the screen up a line; the frame of E's
    // would need ESC # 8, which it does not have.  The sides and the
    // inner bottom line are whole.
    std::vector<std::string> rows = Rows();
    const std::string side = "*+" + std::string(76, ' ') + "+*";
    const std::string bottom = "*+" + std::string(76, '*') + "+*";
    EXPECT_EQ(std::count(rows.begin(), rows.end(), side), 16) << ::testing::PrintToString(rows);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), bottom), 1);
    auto text = std::find_if(rows.begin(), rows.end(),
                             [](const std::string &row) { return row.find("Push <RETURN>") != std::string::npos; });
    ASSERT_NE(text, rows.end());
    EXPECT_EQ(text->substr(0, 2), "*+");
    EXPECT_EQ(text->substr(78), "+*");
}

}  // namespace
}  // namespace pelion::testing
