// A complete host of the library.
//
// A Host loads libpelion.so, registers an instance with its own request
// record and HandleTable, calls the library's functions by name and serves
// every host service the library calls back with: text output, return
// values, variables and arrays, windows, the keyboard, alerts and host
// errors.  The latest of the services the library asks for are logged, for
// tests, and all of them counted.
//
// Several Hosts may live in one process; they share the one copy of the
// library, as several hosts on one system did.  A Host is known to the
// library by the address of its request record, so it cannot be moved or
// copied.  It runs on one thread, like the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelion/hostkit/library.h"
#include "pelion/hostkit/service_log.h"
#include "pelion/hostkit/value.h"
#include "pelion/hostkit/variables.h"
#include "pelion/hostkit/window.h"
#include "pelion/hostkit/window_set.h"
#include "pelion/lck.h"

namespace pelion::hostkit {

struct HostOptions {
    // The library file; empty for defaultLibraryPath().
    std::string libraryPath;
    // Entries of the HandleTable made at registration.
    std::uint16_t handleCapacity = 256;
    // The font cell of windows opened from now on, in pixels.
    int cellHeight = 16;
    int cellWidth = 8;
    // A platform native window behind every host window (false: service
    // 112 answers 0, as a host without native windows does).
    bool nativeWindows = true;
    // Copy shown texts (service 2) to standard output, alerts to standard error.
    bool echoText = false;
    bool echoAlerts = false;
    // Keep the service log (a long-running program may not want it), and
    // how many of the latest calls it keeps: older ones fall out of it.
    bool keepServiceLog = true;
    std::size_t serviceLogLimit = 100000;
    std::uint32_t firstWindowId = WindowSet::kDefaultFirstId;
};

struct Alert {
    std::string text;
    std::string caption;
    friend bool operator==(const Alert &, const Alert &) = default;
};

class Host;

// A test's hook, run when a service arrives: after the host has read the
// request and logged it, before its own handling.  It may re-enter the
// library (Host::call, Host::send) for this Host or another.  Handled skips
// the host's handling; the hook then writes any results into
// libraryRequest itself, after its nested calls.
enum class HookResult { Continue, Handled };
using ServiceHook =
    std::function<HookResult(Host &host, const ServiceCall &call, HostRequest &libraryRequest)>;

// What a raw request gave: DISPATCHAPI's return value and the request
// record as the library left it.
struct RawReply {
    std::intptr_t returned = 0;
    HostRequest request{};
};

class Host {
public:
    // Loads the library and finds DISPATCHAPI; throws HostKitError.
    explicit Host(HostOptions options = {});
    // Releases the windows still open and unregisters; does not run the
    // unload function.
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    // --- Registration and the library's lifecycle ---------------------
    // Request 0 with this Host's callback and HandleTable; reads the
    // function table.  Each call registers once more.
    void registerInstance();
    // Request 15 through this Host's record.
    void unregisterInstance();
    bool registered() const { return registrations_ > 0; }
    // Registers when not registered yet, then runs the load function.
    CallResult load();
    // Runs the unload function.
    CallResult unload();

    // --- Functions ----------------------------------------------------
    const std::vector<FunctionInfo> &functions() const { return functions_; }
    // Case-insensitive; nullptr when the table has no such function.
    const FunctionInfo *function(std::string_view name) const;
    // Calls a function by name (case-insensitive).  Throws HostKitError for
    // an unknown function, for more arguments than it has parameters, for
    // a missing required argument and for an argument of the wrong kind
    // (I integer, L logical, C text, R reference, ? any value).  A host
    // error raised by the library is in the result, not thrown.
    CallResult call(std::string_view name, const std::vector<Arg> &args = {});
    CallResult call(const FunctionInfo &function, const std::vector<Arg> &args = {});
    // The same without the count and kind checks (at most nine arguments),
    // to see what the library makes of what a careless host passes.
    CallResult callUnchecked(const FunctionInfo &function, const std::vector<Arg> &args);
    // The error of the last call that completed, none when it had none.
    const std::optional<HostError> &lastError() const { return lastError_; }
    // Every host error so far, in order.
    const std::vector<HostError> &errors() const { return errors_; }

    // --- Variables ----------------------------------------------------
    Variables &variables() { return variables_; }
    const Variables &variables() const { return variables_; }
    // Shortcuts of variables(): a scalar's value, an array element.
    const Value &variable(std::string_view name) const { return variables_.get(name); }
    const Value &element(std::string_view name, std::size_t subscript) const
    {
        return variables_.element(name, subscript);
    }
    void setVariable(std::string_view name, Value value) { variables_.set(name, std::move(value)); }
    void dimension(std::string_view name, std::size_t count) { variables_.dimension(name, count); }

    // --- Keyboard -----------------------------------------------------
    // Queues a key code for HostReadKey (and wakes an idle wait).
    void pushKey(int code);
    // Queues every byte of text as a key.
    void pushText(std::string_view text);
    std::size_t pendingKeys() const { return keys_.size(); }
    void clearKeys() { keys_.clear(); }

    // --- Output, alerts ------------------------------------------------
    const std::vector<std::string> &shownTexts() const { return shownTexts_; }
    const std::vector<Alert> &alerts() const { return alerts_; }
    void clearAlerts() { alerts_.clear(); }

    // --- Windows ------------------------------------------------------
    WindowSet &windows() { return windows_; }
    const WindowSet &windows() const { return windows_; }
    // A window ever opened, released ones included; throws HostKitError.
    const HostWindow &window(std::uint32_t id) const;
    // The window opened last; throws HostKitError when none was.
    const HostWindow &lastWindow() const;
    // The font cell of windows opened from now on.
    void setFontCell(int cellHeight, int cellWidth);
    // The open, visible windows on one screen (see WindowSet::screen).
    std::string screen(int rows = 25, int columns = 80, bool withBorders = true) const;
    // Moves the keyboard focus to an open window (0, or a window without a
    // native window: to the host's own input), as the user does by
    // clicking; the native windows are told through their procedures.
    // Bringing a window to the front as the active window (HostWinAction
    // sub-code 4) gives it the focus too; hiding or releasing the window
    // that has it moves the focus to the host's own input.
    void focus(std::uint32_t id);
    // The open window whose native window has the focus, 0 when none.
    std::uint32_t focusedWindow() const;

    // --- Service log --------------------------------------------------
    // The latest calls, at most serviceLogLimit of them, oldest first.
    const std::deque<ServiceCall> &serviceLog() const { return log_; }
    // Every service call served since the Host was made, whether the log
    // kept it or not; clearing the log does not reset it.
    std::uint64_t serviceCallCount() const { return callCount_; }
    // The kept calls of one service.
    std::vector<ServiceCall> services(int code) const;
    void clearServiceLog() { log_.clear(); }
    // An empty function removes the hook.
    void setServiceHook(ServiceHook hook) { hook_ = std::move(hook); }

    // --- Raw level ----------------------------------------------------
    // This Host's request record: its instance identifier for the library.
    HostRequest *record() { return &request_; }
    HandleTable *handleTable() { return table_.get(); }
    const HandleTable *handleTable() const { return table_.get(); }
    // Entries of the HandleTable in use.
    std::size_t blocksInUse() const;
    // The entries to use before registering (throws after).
    void setHandleCapacity(std::uint16_t capacity);
    DispatchApiFunction dispatchEntry() const { return library_.dispatch(); }
    const Library &library() const { return library_; }
    // The header the library gave at registration, or nullptr before.
    const FunctionTableHeader *functionTable() const { return tableHeader_; }
    // A request of this Host: the code and words, context = this Host.
    HostRequest newRequest(std::int64_t code, std::int64_t a = 0, std::int64_t b = 0,
                           std::int64_t c = 0, std::int64_t d = 0) const;
    // Sends a request through this Host's record (saving the record before
    // and restoring it after, so that it can be used from inside a service).
    RawReply send(HostRequest request);
    RawReply send(std::int64_t code, std::int64_t a = 0, std::int64_t b = 0, std::int64_t c = 0,
                  std::int64_t d = 0);
    // A block of the HandleTable (request 2) holding bytes; 0 when the
    // library has none.  freeBlock sends request 4.
    std::uint16_t allocateBlock(std::string_view bytes, std::uint16_t tag = 14);
    void freeBlock(std::uint16_t index);
    // length bytes of a block's data, read from the HandleTable; throws
    // HostKitError for an index that names no block or a block too small.
    std::string blockBytes(std::uint16_t index, std::size_t length) const;
    // Serves a service request as if the library had called back with it.
    void serve(HostRequest &libraryRequest);

private:
    struct CallFrame {
        std::string function;
        std::optional<Value> result;
        std::optional<HostError> error;
        std::vector<std::uint16_t> resultBlocks; // character results to free
    };

    static void callback(HostRequest *libraryRequest);
    std::intptr_t dispatch();
    void requireRegistered() const;
    const FunctionInfo &lifecycleFunction(std::int16_t count) const;
    CallResult invoke(const FunctionInfo &function, const std::vector<Arg> &args);
    void check(const FunctionInfo &function, const std::vector<Arg> &args) const;

    // Services (host_services.cpp).
    ServiceCall decode(const HostRequest &r);
    void perform(ServiceCall &call, HostRequest &r);
    void performWindow(ServiceCall &call, HostRequest &r);
    HostWindow *windowFor(ServiceCall &call);
    // The focus move that follows a visibility or stacking action.
    void focusAfter(const HostWindow &window, int subCode);
    void releaseWindow(HostWindow &window);

    HostOptions options_;
    Library library_;
    std::unique_ptr<HandleTable, void (*)(void *)> table_{nullptr, nullptr};
    HostRequest request_{};
    int registrations_ = 0;
    const FunctionTableHeader *tableHeader_ = nullptr;
    std::vector<FunctionInfo> functions_;
    std::vector<CallFrame> frames_;
    std::optional<HostError> lastError_;
    std::vector<HostError> errors_;
    std::exception_ptr hookFailure_;

    Variables variables_;
    std::deque<std::int16_t> keys_;
    std::vector<std::string> shownTexts_;
    std::vector<Alert> alerts_;
    WindowSet windows_;
    std::deque<ServiceCall> log_;
    std::uint64_t callCount_ = 0;
    ServiceHook hook_;
};

} // namespace pelion::hostkit
