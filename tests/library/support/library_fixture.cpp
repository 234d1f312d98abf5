/*
 * Gives library tests a loaded host, and changes to process-wide state that last only as long as a
 * scope. SetUp builds the host and loads the library; the typed call helpers then go through
 * host->call, record a failed call or wrong result type as a test failure and hand back a plain
 * value. The environment and message-box helpers act in their constructors and restore or clear
 * the setting in their destructors.
 */
#include "support/library_fixture.h"

#include "pelion/platform/window.h"

namespace pelion::testing {

HostOptions TestHostOptions() {
    HostOptions options;
    options.libraryPath = PELION_LIBRARY_FILE;
    return options;
}

ScopedEnv::ScopedEnv(std::string name, const std::string &value) : name_(std::move(name)) {
    // The old value is copied before setenv can invalidate the pointer. A variable that was unset
    // leaves old_ empty, so the destructor removes it instead of setting it to an empty string.
    if (const char *old = std::getenv(name_.c_str())) old_ = old;
    setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

CaughtMessageBoxes::CaughtMessageBoxes() {
    platform::SetMessageBoxHandler(
        [this](Hwnd, const std::string &text, const std::string &, unsigned) {
            texts_.push_back(text);
            return IDOK;
        });
}

CaughtMessageBoxes::~CaughtMessageBoxes() { platform::SetMessageBoxHandler({}); }

void LibraryTest::SetUp() {
    host = std::make_unique<Host>(TestHostOptions());
    CallResult loaded = host->load();
    ASSERT_FALSE(loaded.failed()) << *loaded.error;
}

void LibraryTest::TearDown() {
    // SetUp may have stopped before a host existed or before the library was registered.
    if (host && host->registered()) host->unload();
    host.reset();
}

std::int32_t LibraryTest::Int(std::string_view name, const std::vector<Arg> &args) {
    CallResult r = host->call(name, args);
    EXPECT_FALSE(r.failed()) << name << ": " << *r.error;
    EXPECT_TRUE(r.isInteger()) << name << " returned " << static_cast<const Value &>(r);
    return r.isInteger() ? r.asInteger() : INT32_MIN;
}

bool LibraryTest::Logical(std::string_view name, const std::vector<Arg> &args) {
    CallResult r = host->call(name, args);
    EXPECT_FALSE(r.failed()) << name << ": " << *r.error;
    EXPECT_TRUE(r.isLogical()) << name << " returned " << static_cast<const Value &>(r);
    return r.isLogical() && r.asLogical();
}

std::string LibraryTest::Text(std::string_view name, const std::vector<Arg> &args) {
    CallResult r = host->call(name, args);
    EXPECT_FALSE(r.failed()) << name << ": " << *r.error;
    EXPECT_TRUE(r.isText()) << name << " returned " << static_cast<const Value &>(r);
    return r.isText() ? r.asText() : std::string();
}

}  // namespace pelion::testing
