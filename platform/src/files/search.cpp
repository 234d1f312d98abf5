// Directory search with a state of the caller's, and status by path.
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "files/file_support.h"

using namespace pelion::platform::files;

namespace {

// The attribute bits that keep an entry out of a search whose mask lacks
// them; read-only files are found by every search.
constexpr unsigned kSelectiveBits = FA_HIDDEN | FA_SYSTEM | FA_DIRECTORY;

// The matching names of a directory, in byte order; 0 or a DOS error.
int ListMatches(const std::string &directory, const std::string &pattern,
                std::vector<std::string> *names) {
    std::unique_ptr<DIR, int (*)(DIR *)> listing(
        opendir(directory.empty() ? "." : directory.c_str()), closedir);
    if (!listing) return errno == EACCES ? kDosAccessDenied : kDosPathNotFound;
    while (const dirent *entry = readdir(listing.get())) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (MatchesPattern(pattern, name)) names->push_back(std::move(name));
    }
    std::sort(names->begin(), names->end());
    return 0;
}

}  // namespace

int DosFindFirst(const char *pattern, unsigned attributes, FindState *state) {
    SplitPath parts = SplitLast(HostPath(pattern));
    if (parts.name.empty() && !parts.directory.empty()) parts.name.push_back('.');
    state->directory_ = parts.directory;
    state->names_.clear();
    state->next_ = 0;
    state->attributes_ = attributes;
    state->found_ = FindRecord();
    if (HasWildcards(parts.name)) {
        int error = ListMatches(parts.directory, parts.name, &state->names_);
        if (error != 0) return error;
    } else {
        // A single name: the lookup itself tells what is missing.
        FindRecord record;
        int error = StatEntry(parts.directory, parts.name, &record);
        if (error != 0) return error;
        state->names_.push_back(parts.name);
    }
    return DosFindNext(state) == 0 ? 0 : kDosFileNotFound;
}

int DosFindNext(FindState *state) {
    while (state->next_ < state->names_.size()) {
        const std::string &name = state->names_[state->next_++];
        FindRecord record;
        if (StatEntry(state->directory_, name, &record) != 0) continue;  // gone meanwhile
        if ((record.attributes & kSelectiveBits & ~state->attributes_) != 0) continue;
        state->found_ = std::move(record);
        return 0;
    }
    return kDosNoMoreFiles;
}

int DosFileStatus(const char *path, FindRecord *record) {
    SplitPath parts = SplitLast(HostPath(path));
    if (parts.name.empty() && !parts.directory.empty()) parts.name.push_back('.');
    return StatEntry(parts.directory, parts.name, record);
}
