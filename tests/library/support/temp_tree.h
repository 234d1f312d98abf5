// A temporary directory tree, removed with everything in it when the
// object goes; the process's current directory is put back too, so a test
// may change into the tree.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pelion::testing {

class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;

    const std::filesystem::path &root() const { return root_; }
    // The path of a name in the tree ("a/b" for a/b below the root).
    std::string path(std::string_view relative) const;
    // A file holding contents, with the directories it needs.
    void makeFile(std::string_view relative, std::string_view contents = "") const;
    void makeDirectory(std::string_view relative) const;
    std::string contents(std::string_view relative) const;
    bool exists(std::string_view relative) const;

private:
    std::filesystem::path root_;
    std::filesystem::path savedCurrent_;
};

}  // namespace pelion::testing
