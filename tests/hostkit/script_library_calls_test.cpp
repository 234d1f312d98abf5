// Library functions called by name from scripts, through the host kit:
// every kind of argument and result, references whose results show in the
// script's variables, the argument checks, and host errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "pelion/hostkit/host.h"
#include "pelion/platform/memory.h"
#include "script/library_calls.h"
#include "script_run.h"

namespace pelion::script {
namespace {

using testing::ScriptRun;

class ScriptLibraryCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("PELION_COM1", "loop", 1);
        hostkit::HostOptions options;
        options.libraryPath = PELION_LIBRARY_FILE;
        options.nativeWindows = false;
        host_ = std::make_unique<hostkit::Host>(options);
        ASSERT_FALSE(host_->load().failed());
        calls_ = std::make_unique<LibraryCalls>(*host_);
        run_ = std::make_unique<ScriptRun>(calls_.get());
    }
    void TearDown() override
    {
        run_.reset();
        calls_.reset();
        host_->unload();
        host_.reset();
        unsetenv("PELION_COM1");
    }

    // Runs lines on COM1 (a loop-back plug) opened as port 0.
    std::string printed(const std::vector<std::string> &lines)
    {
        std::vector<std::string> all = {"= PLOPENCOM(0, 1024, 1024, 0)"};
        all.insert(all.end(), lines.begin(), lines.end());
        all.push_back("= PLCLOSECOM(0, 0)");
        try {
            run_->run(all);
        } catch (const ScriptError &e) {
            ADD_FAILURE() << e.position().line - 1 << ":" << e.position().column << ": " << e.what();
        }
        return run_->output();
    }

    std::unique_ptr<hostkit::Host> host_;
    std::unique_ptr<LibraryCalls> calls_;
    std::unique_ptr<ScriptRun> run_;
};

TEST_F(ScriptLibraryCalls, ArgumentsAndResultsOfEveryKind)
{
    EXPECT_EQ(printed({
                  "? plasyncrev(), PLAsyncVer()",         // any case; no arguments
                  "? PLASYNCVER(.T.) = PLASYNCVER('x')",  // "?": any kind of value
                  "? PLRXEMPTY(0)",                       // a logical result
                  "? PLTXSTRING(0, 'hi' + CHR(13))",      // text argument
                  "? PLSDTRDSRF(0, .F.)",                 // logical argument
                  "? PLERRTOTXT(-478, 0)",                // a text result
                  "? PLISDIR('/'), PLISDIR('/no/such/dir')",
                  // Numbers are cut towards zero: 7 & 6, and -1 as 16 bits.
                  "? PLBITAND(7.9, 6), PLBITOR(-1.9, 0)",
              }),
              "0 4\n.T.\n.T.\n3\n0\nPLCTERMINATORREACHED\n.T. .F.\n6 65535\n");
}

TEST_F(ScriptLibraryCalls, WhatTheLibraryStoresShowsInTheScriptsVariables)
{
    EXPECT_EQ(printed({
                  "= PLTXSTRING(0, 'hello' + CHR(13))",
                  "r = PLRXSTRING(0, @cLine, 80, 13, 2, .F., .F., 0, 27)",
                  "? r, SUBSTR(cLine, 1, 5)",
                  // A whole array: the library's store fills every element.
                  "DIMENSION lines(2)",
                  "= PLTXSTRING(0, 'abc' + CHR(13))",
                  "= PLRXSTRING(0, @lines, 80, 13, 2, .F., .F., 0, 27)",
                  "? SUBSTR(lines(1), 1, 3), SUBSTR(lines(2), 1, 3)",
                  // Numbers and text with a zero byte in it, both by reference.
                  "= PLTXBUFFER(0, 'AB' + CHR(0) + 'C')",
                  "= PLWTRXCNT(0, 18, 4)",
                  "? PLRXBUFFER(0, @buf, 80, -1, @n), n, LEN(buf), ASC(SUBSTR(buf, 3, 1))",
                  // The library reads an array's elements (exit keys here).
                  "DIMENSION exits(3)",
                  "exits(1) = 27",
                  "exits(2) = -9",
                  "exits(3) = 45",
                  "? PLTERMEXIT(@exits), PLSETTERM(0), exits(2)",
              }),
              "-478 hello\nabc abc\n-477 4 4 0\n3 27 -9\n");
}

TEST_F(ScriptLibraryCalls, VariablesTheLibraryLeavesKeepTheirValues)
{
    EXPECT_EQ(printed({
                  "buf = 3.75",
                  "n = 'before'",
                  "? PLRXBUFFER(0, @buf, 80, -1, @n), buf, n", // nothing waiting: only n is stored
                  "DIMENSION keep(2)",
                  "keep(1) = 1.5",
                  "keep(2) = 'two'",
                  "? PLRXBUFFER(0, @keep, 80, -1, @fresh), keep(1), keep(2), fresh",
              }),
              "-498 3.75 0\n-498 1.5 two 0\n");
    // A variable first named by a reference exists without a value until
    // the library stores one.
    run_->run({"= PLRXBUFFER(0, @never, 80, -1, @count)"});
    try {
        run_->run({"? never"});
        ADD_FAILURE() << "printed";
    } catch (const ScriptError &e) {
        EXPECT_STREQ(e.what(), "variable never has no value");
    }
}

TEST_F(ScriptLibraryCalls, ArgumentsAreCheckedBeforeTheLibraryIsCalled)
{
    struct Case {
        const char *line;
        int column;
        const char *message;
    };
    const Case cases[] = {
        {"? PLOPENCOM(0, 'x', 1024, 0)", 3, "PLOPENCOM: argument 2 must be an integer, not text"},
        {"? PLOPENCOM(0)", 3, "PLOPENCOM needs 4 argument(s), 1 given"},
        {"? PLCLOSECOM(0, 0, 0)", 3, "PLCLOSECOM takes at most 2 argument(s), 3 given"},
        {"? PLSDTRDSRF(0, 1)", 3, "PLSDTRDSRF: argument 2 must be a logical, not an integer"},
        {"? PLRXSTRING(0, 'x', 80, 13, 2, .F., .F., 0, 27)", 3,
         "PLRXSTRING: argument 2 must be a reference (@variable), not text"},
        {"? PLOPENCOM(0, 1024, 1024, @x)", 3,
         "PLOPENCOM: argument 4 must be an integer, not a reference (@variable)"},
        {"? PLOPENCOM(0, 2147483648, 1024, 0)", 16,
         "PLOPENCOM: argument 2 is 2147483648, outside the integers the library takes"},
        {"? PLOPENCOM(0, DATE(), 1024, 0)", 16,
         "PLOPENCOM: argument 2 is a date, which the library does not take"},
        {"? PLNOSUCHFN(1)", 3, "no function PLNOSUCHFN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        host_->clearServiceLog();
        const std::optional<ScriptError> e = testing::errorOf({c.line}, calls_.get());
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->kind(), ScriptError::Kind::Runtime);
        EXPECT_EQ(e->position(), (Position{1, c.column}));
        EXPECT_EQ(std::string(e->what()), c.message);
        EXPECT_TRUE(host_->serviceLog().empty()) << "the library was called";
    }
}

TEST(ScriptHostErrors, AHostErrorStopsTheScriptWithTheLibrarysMessage)
{
    hostkit::HostOptions options;
    options.libraryPath = PELION_LIBRARY_FILE;
    hostkit::Host host(options);
    host.registerInstance();
    LibraryCalls calls(host);
    ScriptRun run(&calls);
    // The load function raises a host error when it gets no memory.
    platform::SetAllocationFailHook([](std::uint64_t, std::uint32_t) { return true; });
    try {
        run.run({"? 'before'", "= PLLOADLIBRARY()", "? 'after'"});
        ADD_FAILURE() << "ran on";
    } catch (const ScriptError &e) {
        EXPECT_EQ(e.kind(), ScriptError::Kind::Host);
        EXPECT_EQ(e.position(), (Position{2, 3}));
        EXPECT_STREQ(e.what(), "PLLOADLIBRARY: Unable To Allocate Memory");
    }
    platform::SetAllocationFailHook({});
    EXPECT_EQ(run.output(), "before\n");
}

TEST(ScriptHostErrors, ARaisedErrorStopsTheScriptWithItsNumberAndMeaning)
{
    hostkit::HostOptions options;
    options.libraryPath = PELION_LIBRARY_FILE;
    options.handleCapacity = 1; // no block for character data can be had
    hostkit::Host host(options);
    ASSERT_FALSE(host.load().failed());
    LibraryCalls calls(host);
    ScriptRun run(&calls);
    try {
        // The library cannot load the text element: it raises the error
        // the host answered, negated.
        run.run({"DIMENSION keys(2)", "keys(1) = 27", "keys(2) = 'x'", "? PLTERMEXIT(@keys)",
                 "? 'after'"});
        ADD_FAILURE() << "ran on";
    } catch (const ScriptError &e) {
        EXPECT_EQ(e.kind(), ScriptError::Kind::Host);
        EXPECT_EQ(e.position(), (Position{4, 3}));
        EXPECT_STREQ(e.what(), "PLTERMEXIT: host error -43 (not enough memory)");
    }
    EXPECT_EQ(run.output(), "");
    host.unload();
}

TEST(ScriptHostErrors, RaisedErrorsAreReportedWithTheirNumberAndMeaning)
{
    hostkit::HostError raised;
    raised.function = "PLTERMEXIT";
    raised.number = -12;
    EXPECT_EQ(describe(raised), "PLTERMEXIT: host error -12 (variable not found)");
    raised.number = -43;
    EXPECT_EQ(describe(raised), "PLTERMEXIT: host error -43 (not enough memory)");
    raised.number = -7;
    EXPECT_EQ(describe(raised), "PLTERMEXIT: host error -7");
}

} // namespace
} // namespace pelion::script
