/*
 * Sorts library functions into key contexts by name, then turns a typed key into the code that
 * suits the context. The caller gets the context once from the function's name and passes it with
 * each key. Nothing is stored between calls.
 */
#include "console/key_answers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace pelion::console {

namespace {

constexpr std::array<std::string_view, 4> kTerminalLoops = {"PLTTYTERM", "PLANSITERM", "PLVT100TER",
                                                            "PLVT52TERM"};
constexpr std::array<std::string_view, 2> kAsciiTransfers = {"PLRXASCII", "PLTXASCII"};
constexpr std::array<std::string_view, 14> kTransfers = {
    "PLRXMODEM",  "PLTXMODEM",  "PLRXMOD1K",  "PLTXMOD1K", "PLRYMODEM", "PLTYMODEM", "PLRYMODEMB",
    "PLTYMODEMB", "PLRXMOD1KG", "PLRYMODGB", "PLTXMOD1KG", "PLTYMODGB", "PLRZMODEM", "PLTZMODEM"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N> &names, std::string_view function)
{
    // Only the argument is raised to upper case, so the tables must hold upper-case names.
    std::string upper(function);
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return std::find(names.begin(), names.end(), upper) != names.end();
}

bool isCursorOrFunctionKey(KeyName name)
{
    switch (name) {
    case KeyName::Character:
    case KeyName::Enter:
    case KeyName::Tab:
    case KeyName::Backspace:
    case KeyName::Escape:
        return false;
    // A key name added to the enum lands here and is withheld from transfers unless it is listed
    // above.
    default:
        return true;
    }
}

} // namespace

KeyContext keyContextOf(std::string_view function)
{
    // ASCII transfers share the loops' key codes, yet sendsKeysToFarEnd is false for them.
    if (listed(kTerminalLoops, function) || listed(kAsciiTransfers, function))
        return KeyContext::TerminalLoop;
    if (listed(kTransfers, function))
        return KeyContext::Transfer;
    return KeyContext::Host;
}

bool sendsKeysToFarEnd(std::string_view function) { return listed(kTerminalLoops, function); }

std::optional<int> answerKey(const Key &key, KeyContext context, std::optional<int> leaveCode)
{
    // Enter, Tab and Backspace have names of their own, so they fail this test and keep their host
    // codes.
    const bool ctrlKey = key.name == KeyName::Character && key.byte < 0x20;
    switch (context) {
    case KeyContext::Host:
        break;
    case KeyContext::TerminalLoop:
        // This must precede the general Ctrl case, which would answer 0x100 + 0x1D = 285, as it
        // does when there is no leaveCode.
        if (ctrlKey && key.byte == kLeaveSessionByte && leaveCode)
            return *leaveCode;
        if (ctrlKey)
            return 0x100 + key.byte;
        break;
    case KeyContext::Transfer:
        if (isCursorOrFunctionKey(key.name))
            return std::nullopt;
        break;
    }
    return hostKeyCode(key);
}

} // namespace pelion::console
