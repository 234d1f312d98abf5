// Names compared as the script language compares them: without regard to
// case.
#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

namespace pelion::reference {

inline bool sameName(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    });
}

} // namespace pelion::reference
