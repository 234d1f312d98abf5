// Splitting the value of PELION_COMn, and the driver's refusal messages.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "comm/backend.h"

namespace pelion::platform::comm {
namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The parameter is unsigned char because tolower is undefined for negative values other than
    // EOF, which a plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Keeps the order and any duplicates, and skips empty items: "a=1&&b" gives a with value 1, then b
// with an empty value.
std::vector<LineOption> SplitOptions(std::string_view text) {
    std::vector<LineOption> options;
    while (!text.empty()) {
        std::size_t end = text.find('&');
        std::string_view item = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (item.empty()) continue;
        std::size_t equals = item.find('=');
        if (equals == std::string_view::npos)
            options.push_back({std::string(item), {}});
        else
            options.push_back({std::string(item.substr(0, equals)), std::string(item.substr(equals + 1))});
    }
    return options;
}

}  // namespace

LineSpec ParseLineSpec(int comNumber, std::string text) {
    LineSpec spec;
    spec.comNumber = comNumber;
    spec.text = std::move(text);
    // Views spec.text, which must therefore stay unchanged while value and rest are in use.
    std::string_view value = spec.text;
    std::size_t end = value.find_first_of(":?");
    std::string scheme = Lower(value.substr(0, end));
    // Without a known scheme the whole text is the target, colons and question marks included, and
    // no options are split off.
    if (scheme.empty() || FindScheme(scheme) == nullptr) {
        spec.target = spec.text;
        return spec;
    }
    spec.scheme = std::move(scheme);
    std::string_view rest = end == std::string_view::npos ? std::string_view{} : value.substr(end);
    if (!rest.empty() && rest.front() == ':') {
        // Set even when nothing follows the colon, which tells an empty target from none.
        spec.hasTarget = true;
        std::size_t question = rest.find('?');
        // For ":host:23?x=1" question is 8, so 7 characters from index 1 give "host:23". Without a
        // question mark, npos takes everything after the colon.
        spec.target = std::string(rest.substr(1, question == std::string_view::npos ? question : question - 1));
        rest = question == std::string_view::npos ? std::string_view{} : rest.substr(question);
    }
    if (!rest.empty()) spec.options = SplitOptions(rest.substr(1));
    return spec;
}

int Refuse(const LineSpec &spec, int code, std::string_view message) {
    // A string_view need not end in a zero, so the length is passed as the precision.
    std::fprintf(stderr, "pelion: COM%d (%s): %.*s\n", spec.comNumber, spec.text.c_str(),
                 static_cast<int>(message.size()), message.data());
    return code;
}

}  // namespace pelion::platform::comm
