/*
 * Turns typed calls into host services by spreading their arguments over the library's one request
 * record and running the current instance's callback through ServiceCall. Pointers travel as
 * words, and 32-bit window identifiers as two 16-bit halves. Arguments beyond the four words must
 * be set with SetExtWords first, because ServiceCall runs the callback at once. Answers come back
 * in the same record and have to be read before the next service call overwrites it.
 */
#include "host/services.h"

#include "host/request.h"

namespace pelion {
namespace {

// The window 0x00020005 is sent as high half 2 and low half 5.
std::int64_t High(HostWindow w) { return lck_high16(w); }
std::int64_t Low(HostWindow w) { return lck_low16(w); }
std::int64_t Word(const void *p) { return lck_word(p); }

}  // namespace

void HostShowText(const char *text) { ServiceCall(LCK_SVC_SHOW_TEXT, Word(text), 0); }

void HostReturnValue(const HostValue &value) {
    ServiceCall(LCK_SVC_RETURN_VALUE, Word(&value), 0);
}

void HostStoreRef(const HostLocator &locator, const HostValue &value) {
    ServiceCall(LCK_SVC_STORE_REF, Word(&locator), 0, Word(&value), 0);
}

std::int16_t HostLoadRef(const HostLocator &locator, HostValue &value) {
    return lck_s16(ServiceCall(LCK_SVC_LOAD_REF, Word(&locator), 0, Word(&value), 0));
}

HostWindow HostWinOpen(int top, int left, int bottom, int right, int flags, int scheme,
                       const std::uint8_t *colours, const std::uint8_t *border) {
    SetExtWords({flags, scheme, Word(colours), 0, Word(border), 0, 0});
    ServiceCall(LCK_SVC_WIN_OPEN, top, left, bottom, right);
    // ServiceCall returns word A alone, so the high half is fetched from word D: D = 2 and A = 5
    // give the window 0x00020005.
    const HostRequest &r = LibraryRequest();
    return lck_join32(r.wordD, r.wordA);
}

void HostWinAction(HostWindow window, int sub) {
    ServiceCall(LCK_SVC_WIN_ACTION, sub, High(window), Low(window));
}

void HostWinSetPos(HostWindow window, int x, int y) {
    SetExtWords({x, y});
    ServiceCall(LCK_SVC_WIN_SET_POS, High(window), Low(window), 2, 0);
}

void HostWinSetTitle(HostWindow window, const char *text) {
    SetExtWords({1});
    ServiceCall(LCK_SVC_WIN_SET_TITLE, High(window), Low(window), Word(text), 0);
}

void HostWinScroll(HostWindow window, int top, int left, int bottom, int right, int dy,
                   int dx) {
    SetExtWords({0, top, left, bottom, right});
    ServiceCall(LCK_SVC_WIN_SCROLL, High(window), Low(window), dy, dx);
}

void HostWinSetColor(HostWindow window, int which, std::uint8_t attribute) {
    // The window halves go in words C and D here, after the two operands, while HostWinScroll
    // sends them in A and B.
    ServiceCall(LCK_SVC_WIN_SET_COLOR, which, attribute, High(window), Low(window));
}

void HostWinPutChar(HostWindow window, std::uint8_t ch) {
    ServiceCall(LCK_SVC_WIN_PUT_CHAR, ch, High(window), Low(window));
}

void HostWinPutStr(HostWindow window, const char *text) {
    ServiceCall(LCK_SVC_WIN_PUT_STR, High(window), Low(window), Word(text), 0);
}

std::int16_t HostReadKey(int mode) { return lck_s16(ServiceCall(LCK_SVC_READ_KEY, -1, mode)); }

void HostAlert(const char *text, const char *button) {
    SetExtWords({0, Word(button), 0, 0, 0, 1, 1});
    ServiceCall(LCK_SVC_ALERT, 4, Word(text), 0, 0);
}

void HostRaiseError(int n) {
    // RunService already throws when the callback returns with the code still LCK_SVC_RAISE_ERROR.
    // The throw below is reached when the host changed the code or no callback is registered.
    ServiceCall(LCK_SVC_RAISE_ERROR, n);
    // A host that does not keep the error still ends the function here.
    throw HostAbandon{};
}

void HostUserError(const char *text) {
    ServiceCall(LCK_SVC_USER_ERROR, Word(text), 0);
    // As in HostRaiseError, this keeps the promise of [[noreturn]] when ServiceCall does return.
    throw HostAbandon{};
}

std::uint16_t HostRefCount(std::uint16_t variableId) {
    return lck_u16(ServiceCall(LCK_SVC_REF_COUNT, variableId, 0));
}

std::uintptr_t HostWinNativeHandle(HostWindow window) {
    return static_cast<std::uintptr_t>(
        ServiceCall(LCK_SVC_WIN_NATIVE, High(window), Low(window)));
}

}  // namespace pelion
