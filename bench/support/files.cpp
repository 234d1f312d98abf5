/*
 * Reads and writes whole files as raw bytes, and makes directories either afresh at a given path
 * or under a unique temporary name.
 */
#include "support/files.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "support/failure.h"

namespace pelion::bench {

namespace fs = std::filesystem;

std::optional<std::string> Contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

fs::path Write(const fs::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    // Closing flushes the buffer, so the test below also sees a write that fails only then.
    out.close();
    if (!out) Fail("cannot write " + path.string());
    return path;
}

fs::path Fresh(const fs::path &path) {
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

TemporaryDirectory::TemporaryDirectory(const std::string &prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) Fail("no temporary directory");
    path_ = name.data();
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    // The error code keeps a failed removal from throwing out of the destructor.
    if (!kept_) fs::remove_all(path_, ignored);
}

}  // namespace pelion::bench
