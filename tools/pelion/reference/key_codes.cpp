/*
 * Holds the fixed table that ties key names to codes, and searches it from the front without
 * regard to case.
 */
#include "reference/key_codes.h"

#include "reference/names.h"

namespace pelion::reference {
namespace {

// The order here is the order in which the help text and the Markdown page list the keys. No code
// occurs twice; F1 is 28, while F2 to F10 run down from -1 to -9.
constexpr KeyCodeInfo kKeys[] = {
    {"KEY_ENTER", 13, "Enter"},      {"KEY_ESC", 27, "Esc"},         {"KEY_TAB", 9, "Tab"},
    {"KEY_BACKSPACE", 127, "Backspace"},
    {"KEY_UP", 5, "Up"},             {"KEY_DOWN", 24, "Down"},       {"KEY_LEFT", 19, "Left"},
    {"KEY_RIGHT", 4, "Right"},       {"KEY_HOME", 1, "Home"},        {"KEY_END", 6, "End"},
    {"KEY_PGUP", 18, "PgUp"},        {"KEY_PGDN", 3, "PgDn"},        {"KEY_INS", 22, "Ins"},
    {"KEY_DEL", 7, "Del"},           {"KEY_F1", 28, "F1"},           {"KEY_F2", -1, "F2"},
    {"KEY_F3", -2, "F3"},            {"KEY_F4", -3, "F4"},           {"KEY_F5", -4, "F5"},
    {"KEY_F6", -5, "F6"},            {"KEY_F7", -6, "F7"},           {"KEY_F8", -7, "F8"},
    {"KEY_F9", -8, "F9"},            {"KEY_F10", -9, "F10"},
};

} // namespace

// The span views the static table, so it stays valid throughout.
std::span<const KeyCodeInfo> keyCodes() { return kKeys; }

const KeyCodeInfo *findKeyCode(std::string_view name)
{
    for (const KeyCodeInfo &key : kKeys)
        if (sameName(key.name, name))
            return &key;
    return nullptr;
}

} // namespace pelion::reference
