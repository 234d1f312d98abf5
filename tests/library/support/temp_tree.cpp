/*
 * Builds a uniquely named directory for one test and resolves relative names below it. The
 * constructor remembers the current directory before anything else, and the destructor returns
 * there before it deletes the tree.
 */
#include "support/temp_tree.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pelion::testing {

TempTree::TempTree() : savedCurrent_(std::filesystem::current_path()) {
    std::string base = (std::filesystem::temp_directory_path() / "pelion-tree-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so base holds the real name afterwards.
    if (mkdtemp(base.data()) == nullptr) throw std::runtime_error("no temporary directory");
    root_ = base;
}

TempTree::~TempTree() {
    // The error_code overloads report failures through this variable instead of throwing out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::current_path(savedCurrent_, ignored);
    std::filesystem::remove_all(root_, ignored);
}

std::string TempTree::path(std::string_view relative) const { return (root_ / relative).string(); }

void TempTree::makeFile(std::string_view relative, std::string_view contents) const {
    std::filesystem::path file = root_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
}

void TempTree::makeDirectory(std::string_view relative) const {
    std::filesystem::create_directories(root_ / relative);
}

std::string TempTree::contents(std::string_view relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool TempTree::exists(std::string_view relative) const {
    return std::filesystem::exists(root_ / relative);
}

}  // namespace pelion::testing
