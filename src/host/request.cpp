#include "host/request.h"

#include "host/instances.h"

namespace pelion {

HostRequest &LibraryRequest() {
    static HostRequest request{};
    return request;
}

void RunService() {
    HostRequest &request = LibraryRequest();
    const HostRequest *caller = Current().id;
    HostCallback callback = CurrentCallback();
    // Without a registered instance there is nobody to call: the service
    // answers nothing.
    if (callback == nullptr) return;
    callback(&request);
    // The host may have re-entered the library for another instance.
    SelectInstance(caller);
    if (request.code == LCK_SVC_RAISE_ERROR || request.code == LCK_SVC_USER_ERROR)
        throw HostAbandon{};
}

std::int64_t ServiceCall(std::int64_t code, std::int64_t a, std::int64_t b, std::int64_t c,
                         std::int64_t d) {
    HostRequest &request = LibraryRequest();
    request.code = code;
    request.wordA = a;
    request.wordB = b;
    request.wordC = c;
    request.wordD = d;
    RunService();
    return request.wordA;
}

void SetExtWords(std::initializer_list<std::int64_t> words) {
    HostRequest &request = LibraryRequest();
    int k = 0;
    for (std::int64_t w : words) lck_set_ext_word(&request, k++, w);
    request.extLength = 8 * k;
}

}  // namespace pelion
