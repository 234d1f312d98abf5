// The program's reference of the library checked against the library
// itself, so that neither can change without the other: every function
// of the library's table with its arguments, every option of the settings
// functions with its value at load, every result code, and the page in
// docs/ made from the same text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "console/keys.h"
#include "pelion/hostkit/host.h"
#include "reference/functions.h"
#include "reference/key_codes.h"
#include "reference/pages.h"
#include "reference/result_codes.h"
#include "script/builtins.h"

namespace pelion::reference {
namespace {

// Each test gets a host of its own with the library newly loaded, so settings changed by one test
// do not reach the next. The checks on values at load depend on this.
class ReferenceAgainstLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        hostkit::HostOptions options;
        options.libraryPath = PELION_LIBRARY_FILE;
        options.nativeWindows = false;
        host_ = std::make_unique<hostkit::Host>(options);
        // A fatal failure here keeps the test body from running, but TearDown still follows, so
        // unload() is then called on a host whose load failed.
        ASSERT_FALSE(host_->load().failed());
    }
    void TearDown() override { host_->unload(); }

    // Asks the library itself for the name of a code, so the table is compared with what the
    // library answers and not with a second list.
    std::string libraryName(int code)
    {
        return host_->call("PLERRTOTXT", {hostkit::Arg::integer(code), hostkit::Arg::integer(0)}).asText();
    }

    std::unique_ptr<hostkit::Host> host_;
};

// Every value the library names is in the table under that name, and no
// value of the table falls back to the library's name for unknown codes.
TEST_F(ReferenceAgainstLibrary, ResultCodesAreTheLibrarysNames)
{
    // The range bounds what is checked: a code below -600 or above 0 would go unnoticed.
    for (int value = -600; value <= 0; ++value) {
        const std::string name = libraryName(value);
        const ResultCodeInfo *code = findResultCode(value);
        // The library answers PLCUNDEFINEDERROR for numbers it does not know, and the table must
        // not have those. The number -1 is let through because it may bear that name as its own,
        // and so it must be in the table.
        if (name == "PLCUNDEFINEDERROR" && value != -1) {
            EXPECT_EQ(code, nullptr) << value << " has no name in the library";
            continue;
        }
        // Fatal, because the lines below read through the pointer.
        ASSERT_NE(code, nullptr) << value << " " << name;
        EXPECT_EQ(code->name, name);
        EXPECT_FALSE(code->meaning.empty()) << name;
        // Looking up by name must give the very entry found by number. Two entries with the same
        // name would fail here for one of their numbers.
        EXPECT_EQ(findResultCode(name), code);
    }
    // Names are found in small letters too.
    EXPECT_EQ(findResultCode("plctimedout"), findResultCode(-492));
    EXPECT_EQ(findResultCode("PLCNOSUCHCODE"), nullptr);
}

// The kind the reference gives an argument of each type letter; "?" takes
// any value, so the reference may say which one the function reads.
bool kindFits(char letter, const std::string &kind)
{
    // A letter not listed fits no kind, so a new type letter in the library fails the test until
    // it is added here. For "?" each kind but "variable" fits, since a variable has a letter of
    // its own.
    switch (letter) {
    case 'I': return kind == "integer";
    case 'L': return kind == "logical";
    case 'C': return kind == "text";
    case 'R': return kind == "variable";
    case '?': return kind != "variable";
    default: return false;
    }
}

// The check runs both ways: first from the library's table to the reference, then from the
// reference back to the names gathered on the way.
TEST_F(ReferenceAgainstLibrary, EveryFunctionIsDescribedWithItsArguments)
{
    std::set<std::string> inTable;
    for (const hostkit::FunctionInfo &f : host_->functions()) {
        SCOPED_TRACE(f.name + " \"" + f.types + "\"");
        inTable.insert(f.name);
        const FunctionEntry *entry = findFunction(f.name);
        ASSERT_NE(entry, nullptr) << "not in the reference";
        EXPECT_FALSE(entry->returns.empty());
        // "I,.?" -> I and an optional ?.
        std::vector<std::pair<char, bool>> params;
        // Each argument is one letter, with a dot before it if it is optional, and one comma
        // between arguments. For "I,.?" k starts at 0 and stores I, then steps over the comma to
        // 2, finds the dot, and stores ? from 3 as optional. An empty string gives no arguments.
        for (std::size_t k = 0; k < f.types.size(); ++k) {
            const bool optional = f.types[k] == '.';
            if (optional)
                ++k;
            params.emplace_back(f.types[k], optional);
            ++k; // the comma
        }
        // Fatal, because the loop below uses one index for both lists.
        ASSERT_EQ(entry->arguments.size(), params.size());
        for (std::size_t k = 0; k < params.size(); ++k) {
            const ArgumentInfo &a = entry->arguments[k];
            EXPECT_TRUE(kindFits(params[k].first, a.kind)) << a.name << " is " << a.kind;
            EXPECT_EQ(a.optional, params[k].second) << a.name;
            EXPECT_FALSE(a.text.empty()) << a.name;
        }
    }
    for (const FunctionEntry &entry : functions())
        EXPECT_TRUE(inTable.count(entry.name)) << entry.name << " is not in the library's table";
    // The names already agree in both directions, so a difference in count means that one side has
    // a name twice.
    EXPECT_EQ(functions().size(), host_->functions().size());
}

// A settings function's answer as the reference writes a value.
std::string written(const hostkit::Value &value)
{
    // Text keeps its quotes, so the text "13" and the number 13 stay different. The reference's
    // default values are stored in the same form, which lets the two be compared as strings.
    if (value.isLogical())
        return value.asLogical() ? ".T." : ".F.";
    if (value.isText())
        return "\"" + value.asText() + "\"";
    return value.isInteger() ? std::to_string(value.asInteger()) : "(nothing)";
}

// Each listed option answers its value at load; each number the reference
// does not list is no option (the answer -1).
TEST_F(ReferenceAgainstLibrary, EveryListedOptionIsAnsweredWithItsValueAtLoad)
{
    // Counts the functions that have options. The loop skips the others, so without the check at
    // the end a reference that lost its options would pass with nothing tested.
    int settingsFunctions = 0;
    for (const FunctionEntry &entry : functions()) {
        if (entry.options.empty())
            continue;
        ++settingsFunctions;
        std::map<int, std::string> listed;
        for (const OptionInfo &o : entry.options)
            listed[o.number] = o.defaultValue;
        // The numbers start below 0 and go up to 64, so gaps in the list and numbers past its end
        // are asked for as well. An option listed above 64 would not be asked for.
        for (int number = -1; number <= 64; ++number) {
            SCOPED_TRACE(entry.name + " option " + std::to_string(number));
            const hostkit::CallResult answer = host_->call(entry.name, {hostkit::Arg::integer(number)});
            ASSERT_FALSE(answer.failed());
            const auto option = listed.find(number);
            // The expected "-1" has no quotes, so it stands for the integer; a text answer of the
            // same characters would not match.
            EXPECT_EQ(written(answer), option == listed.end() ? "-1" : option->second);
        }
    }
    EXPECT_EQ(settingsFunctions, 3); // modem commands, transfers, terminal
}

// The speeds the reference lists are the ones a port takes, and a speed
// between them is refused.
TEST_F(ReferenceAgainstLibrary, TheListedSpeedsAreTheOnesAPortTakes)
{
    // PELION_COM1 describes port 0, the one opened next. It is set after the library was loaded
    // but must be in place before PLOPENCOM needs it.
    setenv("PELION_COM1", "loop", 1);
    ASSERT_EQ(host_->call("PLOPENCOM", {hostkit::Arg::integer(0), hostkit::Arg::integer(1024),
                                        hostkit::Arg::integer(1024), hostkit::Arg::integer(0)})
                  .asInteger(),
              0);
    // The speeds are read out of the prose for the second argument of PLSETBAUD, so that text is
    // also test data. A run of four or more digits counts as a speed: 19200 is found, but 300 is
    // not, and neither is 19,200 written with a comma.
    const std::string text = findFunction("PLSETBAUD")->arguments[1].text;
    const std::regex number("[0-9]{4,}");
    std::vector<int> rates;
    for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it)
        rates.push_back(std::stoi(it->str()));
    // If the text were reworded so that few speeds were found, the loop would test almost nothing.
    // This also makes sure that rates.back() exists.
    ASSERT_GE(rates.size(), 5u) << text;
    const auto setBaud = [&](int rate) {
        return host_->call("PLSETBAUD", {hostkit::Arg::integer(0), hostkit::Arg::integer(rate)}).asInteger();
    };
    for (int rate : rates) {
        EXPECT_EQ(setBaud(rate), 0) << rate;
        // Reading the speed back shows that it was set and not merely accepted.
        EXPECT_EQ(host_->call("PLGETBAUD", {hostkit::Arg::integer(0)}).asInteger(), rate);
    }
    EXPECT_EQ(setBaud(2400), 0); // any rate up to 9600
    EXPECT_LT(setBaud(12000), 0);
    // The last speed in the text is taken as the highest, so the text has to list them in rising
    // order.
    EXPECT_LT(setBaud(rates.back() + 1), 0);
    // The port is closed while its variable is still set; the variable is then removed so that
    // later tests in this process do not find it.
    host_->call("PLCLOSECOM", {hostkit::Arg::integer(0), hostkit::Arg::integer(0)});
    unsetenv("PELION_COM1");
}

// Every result code, function and key the reference's text names exists,
// so a renamed code cannot linger in it.
TEST(Reference, NamesInTheTextExist)
{
    // Only whole words in capitals count. PLCTIMEDOUT and KEY_F2 match, but names of the language
    // such as SUBSTR do not, so those are not checked here, not even in a "see" list.
    const std::regex word("\\b(PL[A-Z0-9]+|KEY_[A-Z0-9]+)\\b");
    // A copy, because the functions of the language are appended to it.
    std::vector<FunctionEntry> all = functions();
    all.insert(all.end(), languageFunctions().begin(), languageFunctions().end());
    for (const FunctionEntry &entry : all) {
        // The parts are joined with spaces, as otherwise the last word of one and the first of the
        // next could run together into a name that does not exist.
        std::string text = entry.does + " " + entry.returns;
        for (const ArgumentInfo &a : entry.arguments)
            text += " " + a.text;
        for (const OptionInfo &o : entry.options)
            text += " " + o.text;
        for (const std::string &note : entry.notes)
            text += " " + note;
        for (const std::string &see : entry.see)
            text += " " + see;
        for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it) {
            const std::string name = it->str();
            // A name may be of any of the three kinds; it fails only when none of the lookups
            // knows it.
            EXPECT_TRUE(findFunction(name) || findResultCode(name) || findKeyCode(name))
                << entry.name << " names " << name;
        }
    }
}

// Every built-in function of the language is described with as many
// arguments as it takes, the optional ones last.
TEST(Reference, EveryBuiltInFunctionIsDescribed)
{
    for (std::string_view name : script::builtinNames()) {
        SCOPED_TRACE(std::string(name));
        const FunctionEntry *entry = findLanguageFunction(name);
        ASSERT_NE(entry, nullptr) << "not in the reference";
        const script::Builtin *builtin = script::findBuiltin(name);
        // Counts the arguments that are not optional. SUBSTR(text, start[, count]) has 2 of them
        // and 3 in all, which must be the builtin's minimum and maximum.
        std::size_t required = 0;
        for (const ArgumentInfo &a : entry->arguments)
            required += a.optional ? 0 : 1;
        EXPECT_EQ(required, builtin->minArguments);
        EXPECT_EQ(entry->arguments.size(), builtin->maxArguments);
        // No optional argument may stand directly before a required one, which is enough to put
        // all optional ones last. Writing k + 1 < size() avoids size() - 1, which would wrap round
        // to a huge number for a function without arguments.
        for (std::size_t k = 0; k + 1 < entry->arguments.size(); ++k)
            EXPECT_FALSE(entry->arguments[k].optional && !entry->arguments[k + 1].optional);
    }
    // The other direction: a description left behind after its function was removed or renamed is
    // found here.
    for (const FunctionEntry &entry : languageFunctions())
        EXPECT_NE(script::findBuiltin(entry.name), nullptr) << entry.name << " is no function of the language";
}

TEST(Reference, KeyCodesAreTheConsolesCodes)
{
    using console::KeyName;
    // The pairs are written by hand and are a selection: of the function keys, F1, F2, F5 and F10
    // are compared. A key that is not in this list is not checked.
    const std::pair<KeyName, const char *> keys[] = {
        {KeyName::Enter, "KEY_ENTER"}, {KeyName::Escape, "KEY_ESC"},   {KeyName::Tab, "KEY_TAB"},
        {KeyName::Backspace, "KEY_BACKSPACE"},                          {KeyName::Up, "KEY_UP"},
        {KeyName::Down, "KEY_DOWN"},   {KeyName::Left, "KEY_LEFT"},     {KeyName::Right, "KEY_RIGHT"},
        {KeyName::Home, "KEY_HOME"},   {KeyName::End, "KEY_END"},       {KeyName::PageUp, "KEY_PGUP"},
        {KeyName::PageDown, "KEY_PGDN"}, {KeyName::Insert, "KEY_INS"},  {KeyName::Delete, "KEY_DEL"},
        {KeyName::F1, "KEY_F1"},       {KeyName::F2, "KEY_F2"},         {KeyName::F5, "KEY_F5"},
        {KeyName::F10, "KEY_F10"},
    };
    for (const auto &[name, text] : keys) {
        const KeyCodeInfo *key = findKeyCode(text);
        ASSERT_NE(key, nullptr) << text;
        EXPECT_EQ(key->code, console::hostKeyCode({name, 0})) << text;
    }
}

TEST(Reference, TheTextIsReadOrItsFaultIsNamed)
{
    // One sample covers the format: a comment, a line continued by indentation, a required and an
    // optional argument, a text and a number as default values, and a second function that names
    // no group.
    const std::vector<FunctionEntry> read = parseFunctions("# a comment\n"
                                                           "function PLX\n"
                                                           "group Things\n"
                                                           "does Does a thing\n"
                                                           "  over two lines.\n"
                                                           "arg port integer: The port.\n"
                                                           "arg value any, optional: A value.\n"
                                                           "returns 0.\n"
                                                           "option 3 \"AT: x\": A prefix.\n"
                                                           "option 16 13: A code.\n"
                                                           "see PLY PLZ\n"
                                                           "\n"
                                                           "function PLY\n"
                                                           "does More.\n");
    ASSERT_EQ(read.size(), 2u);
    // The indentation of the continued line becomes a single space.
    EXPECT_EQ(read[0].does, "Does a thing over two lines.");
    EXPECT_EQ(signature(read[0]), "PLX(port[, value])");
    // The colon inside the quotes does not end the value, and the quotes stay part of it, as the
    // comparison with the library's answers expects.
    EXPECT_EQ(read[0].options[0].defaultValue, "\"AT: x\"");
    EXPECT_EQ(read[0].options[1].number, 16);
    EXPECT_EQ(read[0].see, (std::vector<std::string>{"PLY", "PLZ"}));
    EXPECT_EQ(read[1].group, "Things"); // the chapter goes on

    const struct {
        const char *text;
        const char *fault;
    } faults[] = {
        {"does x\n", "line 1: \"does\" before the first function"},
        {"function PLX\ngroup G\ndoes x\nargs a integer: y\n", "line 4: \"args\" is not a key"},
        {"function PLX\ngroup G\ndoes x\narg a real: y\n", "line 4: \"real\" is not a kind"},
        {"function PLX\ngroup G\ndoes x\narg a integer y\n", "line 4: an argument needs"},
        {"function PLX\ngroup G\ndoes x\noption x 1: y\n", "line 4: an option needs its number"},
        {"function PLX\ngroup G\nreturns 0\n", "PLX lacks what it does"},
        {"  continued\n", "line 1: a continued line"},
    };
    for (const auto &f : faults) {
        try {
            parseFunctions(f.text);
            // Reached only if nothing was thrown. ADD_FAILURE records the failure and goes on, so
            // the remaining texts are still tried.
            ADD_FAILURE() << f.text << " was read";
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(f.fault), std::string::npos) << e.what();
        }
    }
}

// One lookup serves functions, result codes, keys, whole lists and the language. Small letters
// find a name as well, and an unknown name gives a result that tests as false.
TEST(Reference, HelpFindsEveryKindOfName)
{
    EXPECT_NE(helpTopic("plrxstring", 79)->find("PLRXSTRING(port, @var, maxlen"), std::string::npos);
    EXPECT_NE(helpTopic("PLCTIMEDOUT", 79)->find("-492"), std::string::npos);
    EXPECT_NE(helpTopic("key_f2", 79)->find("= -1"), std::string::npos);
    EXPECT_NE(helpTopic("codes", 79)->find("PLCZMBADESCAPE"), std::string::npos);
    EXPECT_NE(helpTopic("substr", 79)->find("SUBSTR(text, start[, count])"), std::string::npos);
    EXPECT_NE(helpTopic("language", 79)->find("STRTRAN         A text with every"), std::string::npos);
    EXPECT_FALSE(helpTopic("PLNOTHING", 79));
    const std::vector<std::string> near = namesStartingWith("plgetc");
    // The order is part of the comparison, and it is not alphabetical: PLGETCTS comes before
    // PLGETCOMER.
    EXPECT_EQ(near, (std::vector<std::string>{"PLGETCD", "PLGETCTS", "PLGETCOMER"}));
    // Help fits the width it is given.
    std::vector<FunctionEntry> all = functions();
    all.insert(all.end(), languageFunctions().begin(), languageFunctions().end());
    for (const std::size_t width : {40u, 60u, 100u}) {
        for (const FunctionEntry &entry : all) {
            std::istringstream lines(*helpTopic(entry.name, static_cast<int>(width)));
            std::size_t longest = 0;
            // Lines that begin with the signature are left out of the measurement, so a long
            // signature may go past the width while the text around it may not.
            for (std::string line; std::getline(lines, line);)
                if (line.rfind(signature(entry), 0) != 0)
                    longest = std::max(longest, line.size());
            EXPECT_LE(longest, width) << entry.name;
        }
    }
}

// docs/reference.md is made from the reference; PELION_UPDATE_REFERENCE=1
// writes it anew.
TEST(Reference, TheDocsPageIsMadeFromTheReference)
{
    const std::string path = std::string(PELION_DOCS_DIR) + "/reference.md";
    // The variable only has to exist; even a value of 0 writes the page. The stream closes at the
    // end of the statement, so the comparison below reads the new page.
    if (std::getenv("PELION_UPDATE_REFERENCE"))
        std::ofstream(path, std::ios::binary) << markdownPage();
    // Binary mode compares line ends exactly. If the file cannot be opened, page stays empty and
    // the comparison fails with the hint on how to make it.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream page;
    page << in.rdbuf();
    EXPECT_TRUE(page.str() == markdownPage())
        << path << " is not the reference's page: run the test with PELION_UPDATE_REFERENCE=1";
}

} // namespace
} // namespace pelion::reference
