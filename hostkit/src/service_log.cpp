/*
 * Writes a recorded service call as readable text, with its numeric code turned into a name. The
 * stream operator gets the label from serviceName and prints the four fixed arguments every time,
 * but the extra words, texts, value, result and note only when there are some.
 */
#include "pelion/hostkit/service_log.h"

#include "pelion/lck.h"

namespace pelion::hostkit {

std::string serviceName(int code)
{
    switch (code) {
    case LCK_SVC_SHOW_TEXT:
        return "HostShowText";
    case LCK_SVC_RETURN_VALUE:
        return "HostReturnValue";
    case LCK_SVC_STORE_REF:
        return "HostStoreRef";
    case LCK_SVC_LOAD_REF:
        return "HostLoadRef";
    case LCK_SVC_WIN_OPEN:
        return "HostWinOpen";
    case LCK_SVC_WIN_ACTION:
        return "HostWinAction";
    case LCK_SVC_WIN_SET_POS:
        return "HostWinSetPos";
    case LCK_SVC_WIN_SET_TITLE:
        return "HostWinSetTitle";
    case LCK_SVC_WIN_SCROLL:
        return "HostWinScroll";
    case LCK_SVC_WIN_SET_COLOR:
        return "HostWinSetColor";
    case LCK_SVC_WIN_PUT_CHAR:
        return "HostWinPutChar";
    case LCK_SVC_WIN_PUT_STR:
        return "HostWinPutStr";
    case LCK_SVC_READ_KEY:
        return "HostReadKey";
    case LCK_SVC_ALERT:
        return "HostAlert";
    case LCK_SVC_RAISE_ERROR:
        return "HostRaiseError";
    case LCK_SVC_USER_ERROR:
        return "HostUserError";
    case LCK_SVC_REF_COUNT:
        return "HostRefCount";
    case LCK_SVC_WIN_NATIVE:
        return "HostWinNativeHandle";
    // A code without a case still gets a usable label, made of "service " and its number.
    default:
        break;
    }
    return "service " + std::to_string(code);
}

std::ostream &operator<<(std::ostream &out, const ServiceCall &call)
{
    // A full entry has the form HostShowText(1, 0, 0, 0; ext 7 8) "hi" -> 0 [note].
    out << serviceName(call.code) << '(' << call.a << ", " << call.b << ", " << call.c << ", "
        << call.d;
    if (!call.ext.empty()) {
        out << "; ext";
        for (std::int64_t w : call.ext)
            out << ' ' << w;
    }
    out << ')';
    for (const std::string &t : call.texts)
        out << " \"" << t << '"';
    if (!call.value.isNone())
        out << ' ' << call.value;
    // Tests whether a result is present, not what it is, so a result of zero is printed too.
    if (call.result)
        out << " -> " << *call.result;
    if (!call.note.empty())
        out << " [" << call.note << ']';
    return out;
}

} // namespace pelion::hostkit
