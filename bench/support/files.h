// The files and directories of a benchmark's runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pelion::bench {

// What a file holds; nothing when it cannot be read.
std::optional<std::string> Contents(const std::filesystem::path &path);

// Writes bytes as the whole of a file; fails when it cannot.  Returns path.
std::filesystem::path Write(const std::filesystem::path &path, const std::string &bytes);

// An empty directory at path, what stood there removed.  Returns path.
std::filesystem::path Fresh(const std::filesystem::path &path);

// A directory of its own under /tmp for one run of a benchmark, removed
// with what it holds at the end unless kept.
class TemporaryDirectory {
public:
    // Makes /tmp/prefix-XXXXXX; fails when it cannot.
    explicit TemporaryDirectory(const std::string &prefix);
    TemporaryDirectory(const TemporaryDirectory &) = delete;
    TemporaryDirectory &operator=(const TemporaryDirectory &) = delete;
    // Removes it with what it holds, unless kept.
    ~TemporaryDirectory();

    const std::filesystem::path &path() const { return path_; }
    // Leaves it in place at the end (for a look at what a run left).
    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

}  // namespace pelion::bench
