// The Host's service routine, given requests as the library sends them:
// how the words are read, what is answered, and the re-entry rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pelion/hostkit/host.h"
#include "pelion/platform/window.h"
#include "service_request.h"

namespace pelion::hostkit {
namespace {

using testing::high;
using testing::low;
using testing::serviceRequest;

const char kBorder[] = "\xCD\xCD\xBA\xBA\xC9\xBB\xC8\xBC\xCD\xCD\xBA\xBA\xC9\xBB\xC8\xBC";

HostOptions testOptions()
{
    HostOptions options;
    options.libraryPath = PELION_LIBRARY_FILE;
    return options;
}

class HostServices : public ::testing::Test {
protected:
    // Opens a window of rows x columns cells at the screen's top left.
    std::uint32_t open(int rows, int columns, const char *colours = nullptr)
    {
        // The words after the rectangle carry the flags, the colour scheme, the addresses of the
        // colour list and the border, and some zeros. A null list goes in as the word 0.
        HostRequest r = serviceRequest(LCK_SVC_WIN_OPEN, 0, 0, rows * 16, columns * 8,
                                       {LCK_WIN_FLAGS_STATUS, 7, lck_word(colours), 0,
                                        lck_word(kBorder), 0, 0});
        host.serve(r);
        // The new window's id comes back in two halves, in wordD and wordA. Later requests name
        // the window by the same halves, made with high() and low().
        return lck_join32(r.wordD, r.wordA);
    }

    // Works on a copy and returns it with the answers filled in. The caller's request stays as it
    // was and can be sent again with one word changed.
    HostRequest serve(HostRequest r)
    {
        host.serve(r);
        return r;
    }

    Host host{testOptions()};
};

TEST_F(HostServices, OpeningAWindowReadsTheRectangleAndExtendedWords)
{
    const char colours[] = "\x70\x04\x7F";
    HostRequest r = serviceRequest(LCK_SVC_WIN_OPEN, 32, 80, 32 + 13 * 16, 80 + 40 * 8,
                                   {LCK_WIN_FLAGS_TERMINAL, -1, lck_word(colours), 0,
                                    lck_word(kBorder), 0, 0});
    host.serve(r);
    const std::uint32_t id = lck_join32(r.wordD, r.wordA);
    const HostWindow &w = host.window(id);
    EXPECT_EQ(id, WindowSet::kDefaultFirstId);
    // The four words are top, left, bottom, right in pixels. With a font of 16 x 8, 240 - 32 = 208
    // gives 13 rows and 400 - 80 = 320 gives 40 columns.
    EXPECT_EQ(w.screenRect(), (PixelRect{32, 80, 240, 400}));
    EXPECT_EQ(w.rows(), 13);
    EXPECT_EQ(w.columns(), 40);
    EXPECT_EQ(w.flags, LCK_WIN_FLAGS_TERMINAL);
    EXPECT_EQ(w.colourScheme, -1);
    EXPECT_EQ(w.colourList, "\x70\x04\x7F");
    EXPECT_EQ(w.border, std::string(kBorder, 16));
    ASSERT_EQ(host.serviceLog().size(), 1u);
    // The log entry names the window although its id is known only after the request has been
    // carried out.
    EXPECT_EQ(host.serviceLog()[0].window, id);
}

TEST_F(HostServices, EveryWindowHasANativeWindowUntilReleased)
{
    const std::uint32_t id = open(2, 10);
    HostRequest native = serve(serviceRequest(LCK_SVC_WIN_NATIVE, high(id), low(id)));
    const auto hwnd = static_cast<Hwnd>(native.wordA);
    ASSERT_NE(hwnd, 0u);
    EXPECT_TRUE(IsWindow(hwnd));

    // Release destroys the native window but keeps the host's record, so the id can still be
    // looked up: its released flag is set, its native handle is 0, and later output is dropped
    // with a note.
    serve(serviceRequest(LCK_SVC_WIN_ACTION, LCK_WIN_RELEASE, high(id), low(id)));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(host.window(id).released);
    EXPECT_EQ(serve(serviceRequest(LCK_SVC_WIN_NATIVE, high(id), low(id))).wordA, 0);
    // A released window takes no more output.
    serve(serviceRequest(LCK_SVC_WIN_PUT_CHAR, 'x', high(id), low(id)));
    EXPECT_EQ(host.window(id).row(0), std::string(10, ' '));
    EXPECT_EQ(host.serviceLog().back().note, "window was released");
}

TEST(HostWithoutNativeWindows, AnswersZero)
{
    HostOptions options = testOptions();
    options.nativeWindows = false;
    Host host(options);
    HostRequest r = serviceRequest(LCK_SVC_WIN_OPEN, 0, 0, 16, 8, {1024, 7, 0, 0, 0, 0, 0});
    host.serve(r);
    const std::uint32_t id = lck_join32(r.wordD, r.wordA);
    HostRequest native = serviceRequest(LCK_SVC_WIN_NATIVE, high(id), low(id));
    // A value put in beforehand shows that the host really writes the 0 and does not just leave
    // the word alone.
    native.wordA = 123;
    host.serve(native);
    EXPECT_EQ(native.wordA, 0);
    EXPECT_TRUE(host.window(id).border.empty());
}

TEST_F(HostServices, WindowOutputFollowsTheWords)
{
    const std::uint32_t id = open(3, 8);
    // The two halves stand at different places: position, string, scroll and title requests have
    // them first, while colour, action and character requests have them after their own words.
    const std::int64_t hi = high(id), lo = low(id);
    // The position is in pixels, x = 8 and y = 16, which is column 1 of row 1. The character and
    // then "OK" fill columns 1 to 3, and the position ends at column 4.
    serve(serviceRequest(LCK_SVC_WIN_SET_POS, hi, lo, 2, 0, {8, 16}));
    serve(serviceRequest(LCK_SVC_WIN_SET_COLOR, -1, 0x1E, hi, lo));
    serve(serviceRequest(LCK_SVC_WIN_PUT_CHAR, 0xDB, hi, lo));
    serve(serviceRequest(LCK_SVC_WIN_PUT_STR, hi, lo, lck_word("OK"), 0));
    // A reference to the host's own window, so the checks further down see what later requests do
    // to it.
    const HostWindow &w = host.window(id);
    EXPECT_EQ(w.row(1), " \xDBOK    ");
    EXPECT_EQ(w.cell(1, 1).attribute, 0x1E);

    // Halves swapped name no window: nothing is drawn.
    serve(serviceRequest(LCK_SVC_WIN_PUT_CHAR, 'x', lo, hi));
    EXPECT_EQ(host.serviceLog().back().note, "no such window");
    EXPECT_EQ(w.row(1), " \xDBOK    ");

    // The window's colour, then a clear: blanks in that colour, position kept.
    serve(serviceRequest(LCK_SVC_WIN_SET_COLOR, 0, 0x70, hi, lo));
    serve(serviceRequest(LCK_SVC_WIN_ACTION, LCK_WIN_CLEAR, hi, lo));
    serve(serviceRequest(LCK_SVC_WIN_PUT_CHAR, '!', hi, lo));
    EXPECT_EQ(w.text(), "        \n    !   \n        \n");
    EXPECT_EQ(w.cell(0, 0).attribute, 0x70);

    // Scroll the rectangle of rows 1 and 2 up one line.
    serve(serviceRequest(LCK_SVC_WIN_SCROLL, hi, lo, -16, 0, {0, 16, 0, 48, 64}));
    EXPECT_EQ(w.text(), "        \n        \n        \n");
    serve(serviceRequest(LCK_SVC_WIN_SET_TITLE, hi, lo, lck_word("Port 1"), 0, {1}));
    EXPECT_EQ(w.title, "Port 1");
}

TEST_F(HostServices, VisibilityAndStackingActionsAreRecorded)
{
    const std::uint32_t a = open(1, 4);
    const std::uint32_t b = open(1, 4);
    // The first window opened lies under the second. After this action it is the last entry of
    // stacking(), so that list runs from back to front. The other window stays in the list though
    // it is no longer visible.
    serve(serviceRequest(LCK_SVC_WIN_ACTION, 4, high(a), low(a)));
    serve(serviceRequest(LCK_SVC_WIN_ACTION, 2, high(b), low(b)));
    EXPECT_EQ(host.window(a).actions, std::vector<int>{4});
    EXPECT_FALSE(host.window(b).visible);
    ASSERT_EQ(host.windows().stacking().size(), 2u);
    EXPECT_EQ(host.windows().stacking().back()->id(), a);
}

TEST_F(HostServices, KeysComeInOrderAsSignedCodesThenZero)
{
    host.pushKey(27);
    host.pushKey(-1); // F2
    host.pushText("a\x18");
    std::vector<std::int64_t> answers;
    // Five reads for four keys: the last finds the queue empty and is answered with 0 instead of
    // waiting. That 0 therefore means "no key", and codes such as -1 must keep their sign.
    for (int k = 0; k < 5; ++k)
        answers.push_back(serve(serviceRequest(LCK_SVC_READ_KEY, -1, 2)).wordA);
    EXPECT_EQ(answers, (std::vector<std::int64_t>{27, -1, 'a', 24, 0}));
    EXPECT_EQ(host.pendingKeys(), 0u);
    EXPECT_EQ(host.serviceLog()[0].b, 2); // the mode
    EXPECT_EQ(host.serviceLog()[0].result, 27);
}

// A locator names a variable by its id, with a subscript for an array element. The requests carry
// the addresses of locators and values, so these locals have to live until serve() returns.
TEST_F(HostServices, VariablesThroughLocators)
{
    host.setVariable("n", Value::integer(5));
    host.dimension("keys", 3);
    HostLocator n{};
    // The variable was set as "n" and is found as "N": case does not matter in names.
    n.id = host.variables().find("N")->id;
    HostLocator second{};
    second.id = host.variables().find("keys")->id;
    second.subscriptCount = 1;
    // Subscripts count from 1. The array has 3 elements, so 2 is its middle one, and the 4 used
    // further down is out of range.
    second.subscript1 = 2;

    HostValue got{};
    HostRequest load = serve(serviceRequest(LCK_SVC_LOAD_REF, lck_word(&n), 0, lck_word(&got)));
    EXPECT_EQ(load.wordA, 0);
    EXPECT_EQ(got.type, 'I');
    EXPECT_EQ(std::int32_t(got.integer), 5);

    HostValue seven{};
    seven.type = 'I';
    seven.integer = 7;
    serve(serviceRequest(LCK_SVC_STORE_REF, lck_word(&second), 0, lck_word(&seven)));
    EXPECT_EQ(host.element("keys", 2), Value::integer(7));
    // A logical value keeps its truth in the length, 1 for true. Storing it into n, which held an
    // integer until now, changes the variable's type as well.
    HostValue yes{};
    yes.type = 'L';
    yes.length = 1;
    serve(serviceRequest(LCK_SVC_STORE_REF, lck_word(&n), 0, lck_word(&yes)));
    EXPECT_EQ(host.variable("n"), Value::logical(true));

    HostRequest count = serviceRequest(LCK_SVC_REF_COUNT, second.id);
    // An array answers with the number of its elements, a plain variable with 0.
    EXPECT_EQ(serve(count).wordA, 3);
    count.wordA = n.id;
    EXPECT_EQ(serve(count).wordA, 0);

    second.subscript1 = 4;
    // Emptied so that the old 'I' cannot stay behind: after a failed load the error is in wordA
    // and the value is left untouched.
    got = HostValue{};
    load = serve(serviceRequest(LCK_SVC_LOAD_REF, lck_word(&second), 0, lck_word(&got)));
    EXPECT_EQ(load.wordA, kErrorBadSubscript);
    EXPECT_EQ(got.type, 0);
}

TEST_F(HostServices, AlertsAndShownTextsAreKept)
{
    serve(serviceRequest(LCK_SVC_ALERT, 4, lck_word("\r\nPort not open"), 0, 0,
                         {0, lck_word("OK"), 0, 0, 0, 1, 1}));
    serve(serviceRequest(LCK_SVC_SHOW_TEXT, lck_word("line")));
    EXPECT_EQ(host.alerts(), (std::vector<Alert>{{"\r\nPort not open", "OK"}}));
    EXPECT_EQ(host.shownTexts(), std::vector<std::string>{"line"});
    // The log keeps the texts themselves and not just the words, which are addresses in the
    // caller's memory.
    EXPECT_EQ(host.serviceLog()[0].texts, (std::vector<std::string>{"\r\nPort not open", "OK"}));
}

TEST_F(HostServices, AReturnValueOutsideACallIsNotedAndDropped)
{
    HostValue v{};
    v.type = 'I';
    serve(serviceRequest(LCK_SVC_RETURN_VALUE, lck_word(&v)));
    EXPECT_EQ(host.serviceLog().back().note, "no call is running");
}

// A hook that re-enters the library makes the library reuse its request
// record; the hook below stands for that by overwriting it.
TEST_F(HostServices, ArgumentsAreReadBeforeTheHookAndResultsWrittenAfter)
{
    const std::uint32_t id = open(1, 4);
    int hooked = 0;
    host.setServiceHook([&](Host &, const ServiceCall &call, HostRequest &r) {
        ++hooked;
        EXPECT_EQ(call.code, r.code);
        r.wordA = 555;
        r.wordB = 0;
        r.wordC = 0;
        return HookResult::Continue;
    });
    serve(serviceRequest(LCK_SVC_WIN_PUT_CHAR, 'A', high(id), low(id)));
    EXPECT_EQ(host.window(id).row(0), "A   ");
    host.pushKey(13);
    EXPECT_EQ(serve(serviceRequest(LCK_SVC_READ_KEY, -1, 0)).wordA, 13);
    EXPECT_EQ(hooked, 2);
}

TEST_F(HostServices, AHandlingHookReplacesTheHostsHandling)
{
    host.pushKey(13);
    host.setServiceHook([](Host &, const ServiceCall &call, HostRequest &r) {
        if (call.code != LCK_SVC_READ_KEY)
            return HookResult::Continue;
        // With Handled the host does no work of its own: 99 goes back as the answer and the key
        // stays in the queue. The call is still logged.
        r.wordA = 99;
        return HookResult::Handled;
    });
    EXPECT_EQ(serve(serviceRequest(LCK_SVC_READ_KEY, -1, 0)).wordA, 99);
    EXPECT_EQ(host.pendingKeys(), 1u);
    EXPECT_EQ(host.serviceLog().size(), 1u);
}

TEST_F(HostServices, TooFewExtendedWordsAreNotedAndReadAsZero)
{
    // Opening a window takes seven extended words and this request has two. The missing ones are
    // read as 0, and a border word of 0 gives a window without a border.
    HostRequest r = serviceRequest(LCK_SVC_WIN_OPEN, 0, 0, 16, 8, {1024, 7});
    host.serve(r);
    const ServiceCall &call = host.serviceLog().back();
    EXPECT_EQ(call.ext, (std::vector<std::int64_t>{1024, 7, 0, 0, 0, 0, 0}));
    EXPECT_NE(call.note.find("fewer than 7"), std::string::npos);
    EXPECT_TRUE(host.lastWindow().border.empty());
}

// Reads a key with the keys 1..count queued: each call's answer is its number.
void readKeys(Host &host, int count)
{
    for (int key = 1; key <= count; ++key) {
        host.pushKey(key);
        HostRequest r = serviceRequest(LCK_SVC_READ_KEY, -1, 0);
        host.serve(r);
    }
}

std::vector<std::int64_t> answers(const Host &host)
{
    std::vector<std::int64_t> found;
    // A call without an answer shows as -1, which the keys used in these tests cannot be confused
    // with.
    for (const ServiceCall &call : host.serviceLog())
        found.push_back(call.result.value_or(-1));
    return found;
}

TEST(ServiceLog, KeepsTheLatestCallsAndCountsThemAll)
{
    HostOptions options = testOptions();
    options.serviceLogLimit = 3;
    Host host(options);
    readKeys(host, 5);
    // Five calls with room for three leave the answers 3, 4 and 5. The count does not depend on
    // the log: it stands at 5, and clearing the log does not set it back, so the next call makes
    // it 6.
    EXPECT_EQ(answers(host), (std::vector<std::int64_t>{3, 4, 5}));
    EXPECT_EQ(host.serviceCallCount(), 5u);
    host.clearServiceLog();
    readKeys(host, 1);
    EXPECT_EQ(answers(host), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(host.serviceCallCount(), 6u);
}

TEST(ServiceLog, ACallIsCountedWhenNoLogIsKept)
{
    HostOptions options = testOptions();
    options.keepServiceLog = false;
    Host host(options);
    readKeys(host, 4);
    EXPECT_TRUE(host.serviceLog().empty());
    EXPECT_EQ(host.serviceCallCount(), 4u);
}

// The outer call is logged before its hook runs and gets its answer after it. With room for two
// entries the nested calls have pushed it out by then, and its answer 1 must not end up in the
// entry of 7 or 8.
TEST(ServiceLog, ACallPushedOutByItsNestedCallsLeavesTheirEntriesAlone)
{
    struct Case {
        std::size_t limit;
        std::vector<std::int64_t> kept; // answers of the entries left, oldest first
    } cases[] = {
        {2, {7, 8}},    // the outer call fell out while its hook ran
        {3, {1, 7, 8}}, // it stayed, and gets its answer
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit);
        HostOptions options = testOptions();
        options.serviceLogLimit = c.limit;
        Host host(options);
        bool nested = false;
        host.setServiceHook([&](Host &h, const ServiceCall &, HostRequest &) {
            // The nested serve() calls run this hook too; the flag lets them pass, or they would
            // nest without end.
            if (nested)
                return HookResult::Continue;
            nested = true;
            for (int key : {7, 8}) {
                h.pushKey(key);
                HostRequest inner = serviceRequest(LCK_SVC_READ_KEY, -1, 0);
                h.serve(inner);
            }
            // The outer call reads a key queued after the nested ones.
            h.pushKey(1);
            return HookResult::Continue;
        });
        HostRequest outer = serviceRequest(LCK_SVC_READ_KEY, -1, 0);
        host.serve(outer);
        EXPECT_EQ(outer.wordA, 1);
        EXPECT_EQ(answers(host), c.kept);
        EXPECT_EQ(host.serviceCallCount(), 3u);
    }
}

} // namespace
} // namespace pelion::hostkit
