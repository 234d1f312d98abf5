/*
 * Builds one request from a code, four words and optional extension words.
 */
#include "service_request.h"

namespace pelion::hostkit::testing {

HostRequest serviceRequest(int code, std::int64_t a, std::int64_t b, std::int64_t c,
                           std::int64_t d, std::initializer_list<std::int64_t> ext)
{
    HostRequest r{};
    r.code = code;
    r.wordA = a;
    r.wordB = b;
    r.wordC = c;
    r.wordD = d;
    int k = 0;
    for (std::int64_t w : ext)
        lck_set_ext_word(&r, k++, w);
    // Each extension word counts 8 bytes, so three words make extLength 24.
    if (ext.size() > 0)
        r.extLength = static_cast<std::int64_t>(8 * ext.size());
    return r;
}

} // namespace pelion::hostkit::testing
