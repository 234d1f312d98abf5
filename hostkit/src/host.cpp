// The Host: loading, registration, raw requests and blocks.
#include "pelion/hostkit/host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <mutex>

#include "pelion/platform/memory.h"
#include "pelion/platform/messages.h"
#include "pelion/platform/window.h"

namespace pelion::hostkit {

namespace {

// The Hosts alive in the process, so that a service's context can be
// checked before it is used as a Host.
std::mutex liveMutex;
// Guarded by liveMutex. A Host is added as the last step of its constructor and removed as the
// last step of its destructor, so services that arrive while the destructor is still unregistering
// find it.
std::vector<Host *> liveHosts;

// The Hosts inside DISPATCHAPI on this thread, innermost last: a service
// whose context names no live Host goes to the innermost.
thread_local std::vector<Host *> dispatching;

// The context is only compared as an address, never dereferenced, until it is known to be a live
// Host. The lock ends with this function and must not be held while the service runs: a service
// may re-enter the library, whose callback comes here again, and std::mutex is not recursive.
Host *liveHost(void *context)
{
    std::lock_guard<std::mutex> lock(liveMutex);
    auto it = std::find(liveHosts.begin(), liveHosts.end(), static_cast<Host *>(context));
    return it == liveHosts.end() ? nullptr : *it;
}

} // namespace

// The parameter is moved from at once, so everything after it reads options_. Members are
// initialised in declaration order, which means options_ has to be declared before library_ and
// windows_.
Host::Host(HostOptions options)
    : options_(std::move(options)),
      library_(options_.libraryPath.empty() ? defaultLibraryPath() : options_.libraryPath),
      windows_(options_.firstWindowId)
{
    std::lock_guard<std::mutex> lock(liveMutex);
    liveHosts.push_back(this);
}

Host::~Host()
{
    // stacking() returns a list of its own, so releasing windows does not disturb the loop. It
    // holds open windows only, so find() gives a pointer for each.
    for (const HostWindow *w : windows_.stacking())
        releaseWindow(*windows_.find(w->id()));
    // One unregistration is sent for each registration, while this Host is still in liveHosts.
    while (registrations_ > 0)
        unregisterInstance();
    std::lock_guard<std::mutex> lock(liveMutex);
    liveHosts.erase(std::find(liveHosts.begin(), liveHosts.end(), this));
}

void Host::callback(HostRequest *libraryRequest)
{
    // The context names the Host that sent the request; the innermost dispatching Host is the
    // second choice. With neither, the service is reported on stderr and the request is left as it
    // came.
    Host *host = liveHost(libraryRequest->context);
    if (!host && !dispatching.empty())
        host = dispatching.back();
    if (!host) {
        std::fprintf(stderr, "pelion-hostkit: service %lld outside any call, ignored\n",
                     static_cast<long long>(libraryRequest->code));
        return;
    }
    host->serve(*libraryRequest);
}

std::intptr_t Host::dispatch()
{
    // A stack is needed because dispatches nest: if a hook of Host A calls into Host B, B is
    // innermost until its dispatch returns, and then A is again.
    dispatching.push_back(this);
    std::intptr_t returned = library_.dispatch()(&request_);
    dispatching.pop_back();
    return returned;
}

HostRequest Host::newRequest(std::int64_t code, std::int64_t a, std::int64_t b, std::int64_t c,
                             std::int64_t d) const
{
    // Value initialisation zeroes the fields not set here, such as the entry and the extended
    // words. The context is what callback() later looks up among the live Hosts.
    HostRequest r{};
    r.code = code;
    r.wordA = a;
    r.wordB = b;
    r.wordC = c;
    r.wordD = d;
    r.context = const_cast<Host *>(this);
    return r;
}

RawReply Host::send(HostRequest request)
{
    // Sends nest through the one request_ member: a service that needs a block sends an allocation
    // while the call request is still in progress. The outer request is saved whole and put back
    // afterwards, and the reply is copied out before that.
    HostRequest saved = request_;
    request_ = request;
    RawReply reply;
    reply.returned = dispatch();
    reply.request = request_;
    request_ = saved;
    return reply;
}

RawReply Host::send(std::int64_t code, std::int64_t a, std::int64_t b, std::int64_t c,
                    std::int64_t d)
{
    return send(newRequest(code, a, b, c, d));
}

void Host::setHandleCapacity(std::uint16_t capacity)
{
    // The table's size is computed from the capacity when it is made, so a later change would let
    // the two disagree.
    if (table_)
        throw HostKitError("the HandleTable is made at registration; set its capacity before");
    options_.handleCapacity = capacity;
}

void Host::registerInstance()
{
    if (!table_) {
        // The entries follow the header in one allocation, 8 bytes each: a capacity of 100 adds
        // 800 bytes. calloc matters because a zero entry means a free slot. The table is made once
        // and kept through later registrations.
        std::size_t size = sizeof(HandleTable) + options_.handleCapacity * sizeof(std::uint64_t);
        table_ = {static_cast<HandleTable *>(std::calloc(1, size)), std::free};
        if (!table_)
            throw HostKitError("no memory for the HandleTable");
        table_->hint = 1;
        table_->capacity = options_.handleCapacity;
    }
    // The library receives the address of the service callback and of the table, and returns the
    // address of its function table, which is read anew at each registration.
    RawReply reply = send(newRequest(LCK_REQ_REGISTER, reinterpret_cast<std::intptr_t>(&callback),
                                     lck_word(table_.get())));
    ++registrations_;
    tableHeader_ = reinterpret_cast<const FunctionTableHeader *>(reply.returned);
    functions_ = readFunctionTable(tableHeader_);
}

void Host::unregisterInstance()
{
    requireRegistered();
    send(LCK_REQ_UNREGISTER);
    --registrations_;
}

void Host::requireRegistered() const
{
    if (!registered())
        throw HostKitError("the host has not registered with the library");
}

// Ignores case, so "pltermexit" finds PLTERMEXIT. Comparing lengths first keeps the index inside
// both names, and the casts to unsigned char keep bytes above 0x7F valid for toupper. The pointer
// leads into functions_, which registerInstance assigns again.
const FunctionInfo *Host::function(std::string_view name) const
{
    for (const FunctionInfo &f : functions_) {
        if (f.name.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(f.name[i])) ==
                   std::toupper(static_cast<unsigned char>(name[i]));
        if (same)
            return &f;
    }
    return nullptr;
}

// Lifecycle functions are marked by a negative parameter count, -2 for load and -3 for unload, and
// the first match is taken.
const FunctionInfo &Host::lifecycleFunction(std::int16_t count) const
{
    for (const FunctionInfo &f : functions_)
        if (f.parameterCount == count)
            return f;
    throw HostKitError(count == -2 ? "the library has no load function"
                                   : "the library has no unload function");
}

CallResult Host::load()
{
    if (!registered())
        registerInstance();
    return invoke(lifecycleFunction(-2), {});
}

CallResult Host::unload()
{
    requireRegistered();
    return invoke(lifecycleFunction(-3), {});
}

std::size_t Host::blocksInUse() const
{
    if (!table_)
        return 0;
    std::size_t n = 0;
    for (std::uint16_t i = 0; i < table_->capacity; ++i)
        if (table_->entries[i] != 0)
            ++n;
    return n;
}

// Takes two requests: one for the block's index, one for the address to copy to. The caller owns
// the block and ends it with freeBlock; 0 means that none was given and there is nothing to free.
std::uint16_t Host::allocateBlock(std::string_view bytes, std::uint16_t tag)
{
    requireRegistered();
    if (bytes.size() > 0xFFFF)
        throw HostKitError("character data longer than 65535 bytes");
    const std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
    RawReply alloc = send(LCK_REQ_ALLOC, lck_low16(size), tag, 0, lck_high16(size));
    const std::uint16_t index = lck_u16(alloc.request.wordA);
    if (index == 0)
        return 0;
    RawReply where = send(LCK_REQ_BLOCK_PTR, index);
    void *data = lck_ptr(where.request.wordA);
    if (!data) {
        // The caller never learns the index when this throws, so the block has to be freed here.
        freeBlock(index);
        throw HostKitError("the library gave no address for block " + std::to_string(index));
    }
    if (!bytes.empty())
        std::memcpy(data, bytes.data(), bytes.size());
    return index;
}

void Host::freeBlock(std::uint16_t index) { send(LCK_REQ_FREE, index); }

// Reads through the table without sending a request, so it leaves request_ alone and can be used
// while a service is decoded. Index 0 is refused because it stands for no block.
std::string Host::blockBytes(std::uint16_t index, std::size_t length) const
{
    if (!table_ || index == 0 || index >= table_->capacity || table_->entries[index] == 0)
        throw HostKitError("no block " + std::to_string(index) + " in the HandleTable");
    const GlobalHandle handle = table_->entries[index];
    if (GlobalSize(handle) < length + LCK_BLOCK_TAG_SIZE)
        throw HostKitError("block " + std::to_string(index) + " holds fewer than " +
                           std::to_string(length) + " bytes");
    const char *base = static_cast<const char *>(GlobalLock(handle));
    if (!base)
        throw HostKitError("block " + std::to_string(index) + " cannot be locked");
    // The data starts after the tag, and the explicit length keeps embedded zero bytes. The copy
    // is made before the block is unlocked.
    std::string bytes(base + LCK_BLOCK_TAG_SIZE, length);
    GlobalUnlock(handle);
    return bytes;
}

void Host::pushKey(int code)
{
    keys_.push_back(static_cast<std::int16_t>(code));
    pelion::platform::NoteActivity();
}

void Host::pushText(std::string_view text)
{
    // Going through unsigned char keeps high bytes positive: 0x82 is queued as 130, not -126.
    for (char c : text)
        keys_.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(c)));
    pelion::platform::NoteActivity();
}

const HostWindow &Host::window(std::uint32_t id) const
{
    const HostWindow *w = windows_.findAny(id);
    if (!w)
        throw HostKitError("no window " + std::to_string(id));
    return *w;
}

const HostWindow &Host::lastWindow() const
{
    if (windows_.all().empty())
        throw HostKitError("no window was opened");
    return windows_.all().back();
}

// Windows already open keep the cell they were opened with; new windows and screen() use this one.
void Host::setFontCell(int cellHeight, int cellWidth)
{
    if (cellHeight < 1 || cellWidth < 1)
        throw HostKitError("a font cell is at least one pixel each way");
    options_.cellHeight = cellHeight;
    options_.cellWidth = cellWidth;
}

std::string Host::screen(int rows, int columns, bool withBorders) const
{
    return windows_.screen(rows, columns, withBorders, options_.cellHeight, options_.cellWidth);
}

std::vector<ServiceCall> Host::services(int code) const
{
    std::vector<ServiceCall> calls;
    for (const ServiceCall &c : log_)
        if (c.code == code)
            calls.push_back(c);
    return calls;
}

void Host::focus(std::uint32_t id)
{
    const HostWindow *w = windows_.find(id);
    pelion::platform::MoveFocus(w ? w->nativeHandle : 0);
}

std::uint32_t Host::focusedWindow() const
{
    const Hwnd focused = GetFocus();
    // Without the test for 0, windows that have no native handle would match when nothing has the
    // focus.
    for (const HostWindow *w : windows_.stacking())
        if (focused != 0 && w->nativeHandle == focused)
            return w->id();
    return 0;
}

void Host::releaseWindow(HostWindow &window)
{
    // The window is told that it loses the focus while it still exists.
    if (window.nativeHandle != 0 && window.nativeHandle == GetFocus())
        pelion::platform::MoveFocus(0);
    if (window.nativeHandle != 0)
        pelion::platform::DestroyNativeWindow(window.nativeHandle);
    // Cleared so that no later focus comparison matches a handle that has been destroyed.
    window.nativeHandle = 0;
    windows_.release(window);
}

} // namespace pelion::hostkit
