// Directory tests, creation and removal on the platform's paths.  Each
// works on a zero-terminated copy of its path argument.
#include <cstring>

#include "comm/result_codes.h"
#include "host/functions.h"
#include "host/handles.h"
#include "host/params.h"
#include "host/returns.h"
#include "pelion/platform/files.h"

namespace pelion {
namespace {

ScopedBlock CopyPath(ParamBlock *block) {
    const HostValue &path = Params(block).value(0);
    return ScopedBlock(CopyCharParam(path.handle, path.length));
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

void PLISDIR(ParamBlock *block) {
    ScopedBlock copy = CopyPath(block);
    if (!copy) {
        HostRetLogical(false);
        return;
    }
    char *path = copy.data();
    // A directory search does not accept a trailing separator; a lone one,
    // the root, stays.
    std::size_t length = std::strlen(path);
    if (length > 1 && IsSeparator(path[length - 1])) path[length - 1] = '\0';
    // A name starting with a dot is hidden on this platform; such a
    // directory is a directory all the same.
    FindState search;
    bool directory = DosFindFirst(path, FA_DIRECTORY | FA_HIDDEN, &search) == 0 &&
                     (search.found().attributes & FA_DIRECTORY) != 0;
    HostRetLogical(directory);
}

void PLMKDIR(ParamBlock *block) {
    ScopedBlock copy = CopyPath(block);
    HostRetInt(copy ? -DosMakeDir(copy.data()) : PLCNOMEMORY);
}

void PLRMDIR(ParamBlock *block) {
    ScopedBlock copy = CopyPath(block);
    HostRetInt(copy ? -DosRemoveDir(copy.data()) : PLCNOMEMORY);
}

}  // namespace pelion
