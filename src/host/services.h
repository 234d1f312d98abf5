// The host's services, each a call through the callback path.
#pragma once

#include <cstdint>

#include "pelion/lck.h"

namespace pelion {

// A host window identifier (32 bits, passed as high and low halves).
using HostWindow = std::uint32_t;

void HostShowText(const char *text);
void HostReturnValue(const HostValue &value);
void HostStoreRef(const HostLocator &locator, const HostValue &value);
// 0 when loaded, else the host's error number.
std::int16_t HostLoadRef(const HostLocator &locator, HostValue &value);
HostWindow HostWinOpen(int top, int left, int bottom, int right, int flags, int scheme,
                       const std::uint8_t *colours, const std::uint8_t *border);
void HostWinAction(HostWindow window, int sub);
void HostWinSetPos(HostWindow window, int x, int y);
void HostWinSetTitle(HostWindow window, const char *text);
void HostWinScroll(HostWindow window, int top, int left, int bottom, int right, int dy,
                   int dx);
void HostWinSetColor(HostWindow window, int which, std::uint8_t attribute);
void HostWinPutChar(HostWindow window, std::uint8_t ch);
void HostWinPutStr(HostWindow window, const char *text);
// The key code (signed 16 bits), 0 = none.
std::int16_t HostReadKey(int mode);
// A modal alert with one button.
void HostAlert(const char *text, const char *button);
// Never return: the running function is abandoned.
[[noreturn]] void HostRaiseError(int n);
[[noreturn]] void HostUserError(const char *text);
std::uint16_t HostRefCount(std::uint16_t variableId);
std::uintptr_t HostWinNativeHandle(HostWindow window);

// The port-not-open and similar alerts all carry the button "OK".
inline void HostAlertOk(const char *text) { HostAlert(text, "OK"); }

}  // namespace pelion
