// Runs a fuzz target's LLVMFuzzerTestOneInput over saved inputs, as the
// fuzzer runs each of them: the regression test of every build.  Each
// argument is an input file or a folder of them (a missing folder holds
// none); the files of a folder run in the order of their names.  Fails
// when there was no input at all, which means a wrong path.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsIn(const fs::path &place) {
    std::error_code error;
    if (fs::is_regular_file(place, error)) return {place};
    std::vector<fs::path> inputs;
    for (const fs::directory_entry &entry : fs::directory_iterator(place, error))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

}  // namespace

int main(int argc, char **argv) {
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        for (const fs::path &path : InputsIn(argv[i])) {
            std::ifstream file(path, std::ios::binary);
            std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            std::printf("%s (%zu bytes)\n", path.c_str(), bytes.size());
            std::fflush(stdout);
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++count;
        }
    }
    std::printf("%zu inputs\n", count);
    return count == 0 ? 1 : 0;
}
