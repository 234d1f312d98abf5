// The library's one entry from the host.
#include "host/function_table.h"
#include "host/handles.h"
#include "host/instances.h"
#include "host/request.h"
#include "pelion/lck.h"

using namespace pelion;

namespace {

// Runs a called function with the host's context value in the library's
// request, and puts back the context of the call that is still running (if
// any) when it returns, so every service call carries its own call's context.
template <typename Call>
void WithContext(const HostRequest *request, Call call) {
    HostRequest &own = LibraryRequest();
    void *outer = own.context;
    own.context = request->context;
    try {
        call();
    } catch (...) {
        own.context = outer;
        throw;
    }
    own.context = outer;
}

intptr_t Carry(HostRequest *request) {
    switch (request->code) {
    case LCK_REQ_REGISTER:
        RegisterInstance(request, reinterpret_cast<HostCallback>(lck_ptr(request->wordA)),
                         static_cast<HandleTable *>(lck_ptr(request->wordB)));
        return reinterpret_cast<intptr_t>(FunctionTable());
    case LCK_REQ_CALL: {
        auto entry = reinterpret_cast<LckFunction>(request->entry);
        auto *params = reinterpret_cast<ParamBlock *>(request->ext);
        WithContext(request, [&] { entry(params); });
        return 0;
    }
    case LCK_REQ_ALLOC:
        request->wordA = HandleAlloc(lck_join32(request->wordD, request->wordA),
                                     lck_u16(request->wordB));
        return 0;
    case LCK_REQ_FREE:
        HandleFree(lck_u16(request->wordA));
        return 0;
    case LCK_REQ_BLOCK_PTR:
        request->wordA = lck_word(HandlePtr(lck_u16(request->wordA)));
        request->wordD = 0;
        return 1;
    case LCK_REQ_SET_TAG:
        HandleSetTag(lck_u16(request->wordA), lck_u16(request->wordD));
        return 0;
    case LCK_REQ_GET_TAG:
        request->wordA = HandleGetTag(lck_u16(request->wordA));
        return 0;
    case LCK_REQ_CALL_TWO_NUMBERS: {
        auto entry = reinterpret_cast<LckTwoNumbersFunction>(request->entry);
        auto first = static_cast<std::int32_t>(lck_join32(request->wordD, request->wordA));
        auto second = static_cast<std::int32_t>(lck_join32(request->wordC, request->wordB));
        WithContext(request, [&] { entry(first, second); });
        return 0;
    }
    case LCK_REQ_CALL_TWO_WORDS: {
        auto entry = reinterpret_cast<LckTwoWordsFunction>(request->entry);
        auto *params = reinterpret_cast<ParamBlock *>(request->ext);
        std::int16_t a = lck_s16(request->wordA);
        std::int16_t d = lck_s16(request->wordD);
        std::int16_t result = 0;
        WithContext(request, [&] { result = entry(a, d, params); });
        request->wordA = result;
        return 0;
    }
    case LCK_REQ_CLEAR:
        request->wordA = 0;
        request->wordD = 0;
        return 0;
    case LCK_REQ_TABLE:
        return reinterpret_cast<intptr_t>(FunctionTable());
    case LCK_REQ_UNREGISTER:
        // Only the instance that sent it is unregistered; a request from an
        // unknown record must not free another instance's slot.
        if (Current().id == request) UnregisterCurrent();
        return 0;
    default:
        return 0;
    }
}

}  // namespace

extern "C" intptr_t DISPATCHAPI(HostRequest *request) {
    if (request->code != LCK_REQ_REGISTER && request->code != LCK_REQ_TABLE)
        SelectInstance(request);
    // Each nesting level is its own abandon point: a raised host error ends
    // the innermost running function and this dispatch returns 0.
    try {
        return Carry(request);
    } catch (const HostAbandon &) {
        return 0;
    } catch (...) {
        // Nothing may unwind into the host's frames.
        return 0;
    }
}

extern "C" int WEP(int) { return 1; }

extern "C" int ___EXPORTEDSTUB(void) { return 0; }
