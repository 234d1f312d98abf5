/*
 * Gives each session a newly loaded library in a process whose settings stay fixed. The
 * environment, time zone and the handlers for message boxes and beeps are set once, by the first
 * session, and shared by later ones. Each session then starts the virtual clock, builds a host and
 * loads the library; its destructor unloads before it drops the host. A host error in a call
 * aborts the process.
 */
#include "support/library_session.h"

#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "pelion/platform/clock.h"
#include "pelion/platform/window.h"

namespace pelion::fuzz {
namespace {

class Scratch {
public:
    Scratch() {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pelion-fuzz-XXXXXX";
        // mkdtemp writes the name it picks over the X's, so pattern holds the real path
        // afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("pelion fuzz: no scratch directory");
            std::abort();
        }
        path = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// Done once: the environment every library session shares.
void PrepareProcess() {
    setenv("PELION_CABLE_DIR", ScratchFolder("cables").c_str(), 1);
    setenv("PELION_COM1", "cable:line", 1);
    setenv("PELION_COM2", "cable:line", 1);
    setenv("TZ", "UTC", 1);
    tzset();
    platform::SetMessageBoxHandler([](Hwnd, const std::string &, const std::string &, unsigned) { return IDOK; });
    platform::SetBeepHandler([](unsigned) {});
}

hostkit::HostOptions SessionOptions() {
    hostkit::HostOptions options;
    options.libraryPath = PELION_FUZZ_LIBRARY_FILE;
    options.keepServiceLog = false;
    return options;
}

[[noreturn]] void Fail(std::string_view function, const std::string &why) {
    std::fprintf(stderr, "pelion fuzz: %.*s %s\n", static_cast<int>(function.size()), function.data(), why.c_str());
    std::abort();
}

}  // namespace

const std::string &ScratchDirectory() {
    static Scratch scratch;
    return scratch.path;
}

std::string ScratchFolder(const std::string &name) {
    std::string folder = ScratchDirectory() + "/" + name;
    std::error_code ignored;
    // A folder that exists already is no error; on any other failure the path is returned all the
    // same.
    std::filesystem::create_directory(folder, ignored);
    return folder;
}

LibrarySession::LibrarySession() {
    // Keeping the file open makes a host's own load of it cheap.
    static const hostkit::Library kept(PELION_FUZZ_LIBRARY_FILE);
    // The comma expression runs PrepareProcess while the static is initialised, so at the first
    // session and not again.
    static const bool prepared = (PrepareProcess(), true);
    (void)prepared;
    platform::SetTestClock(true, kSessionStart, {12, 0, 0, 0});
    host_ = std::make_unique<hostkit::Host>(SessionOptions());
    hostkit::CallResult loaded = host_->load();
    if (loaded.failed()) Fail("PLLOADLIBRARY", loaded.error->message());
}

LibrarySession::~LibrarySession() {
    // A hook may hold references to its setter's locals, so it is removed before the unload, which
    // could otherwise still reach it.
    host_->setServiceHook({});
    host_->unload();
    host_.reset();
    platform::SetTestClock(false);
}

hostkit::CallResult LibrarySession::call(std::string_view function, const std::vector<hostkit::Arg> &args) {
    hostkit::CallResult result = host_->call(function, args);
    if (result.failed()) Fail(function, "raised " + result.error->message());
    return result;
}

std::int32_t LibrarySession::integer(std::string_view function, const std::vector<hostkit::Arg> &args) {
    hostkit::CallResult result = call(function, args);
    if (!result.isInteger()) Fail(function, "returned no integer");
    return result.asInteger();
}

}  // namespace pelion::fuzz
