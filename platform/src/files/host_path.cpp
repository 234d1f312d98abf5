// Host paths and wildcard matching.
#include <algorithm>

#include "files/file_support.h"

namespace pelion::platform::files {
namespace {

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "?" and "*" over the whole name, case-insensitively.  A "*" that fails
// is retried one character further on; only the last "*" needs retrying,
// since any earlier one can always take up what a later one would.
bool Glob(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

std::string HostPath(const char *path) {
    std::string result = path == nullptr ? std::string() : std::string(path);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

SplitPath SplitLast(const std::string &hostPath) {
    std::size_t cut = hostPath.rfind('/');
    if (cut == std::string::npos) return {std::string(), hostPath};
    return {hostPath.substr(0, cut + 1), hostPath.substr(cut + 1)};
}

bool HasWildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool MatchesPattern(std::string_view pattern, std::string_view name) {
    if (Glob(pattern, name)) return true;
    // "NAME.*" also stands for NAME without any extension.
    if (pattern.ends_with(".*") && name.find('.') == std::string_view::npos)
        return Glob(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

}  // namespace pelion::platform::files
