// Throughput of the library's block checks over blocks of the sizes the
// transfers use and over a large buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "util/checksum.h"

namespace {

// Fills a buffer with repeatable pseudo-random bytes and times each check over it at 128 bytes,
// 1024 bytes and 1 MiB, so that runs compare on the same data.
std::vector<std::uint8_t> Block(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    std::uint32_t state = 12345;
    for (auto &byte : data) {
        state = state * 1103515245u + 12345u;
        // Takes the top byte, because the low bits of this kind of generator repeat after very few
        // steps.
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return data;
}

void BM_Crc16(benchmark::State &state) {
    std::vector<std::uint8_t> data = Block(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Makes the compiler assume the bytes may have changed, so it can't compute the result
        // once and reuse it.
        benchmark::DoNotOptimize(data.data());
        std::uint16_t crc = pelion::Crc16(data.data(), data.size());
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc16)->Arg(128)->Arg(1024)->Arg(1 << 20);

void BM_Checksum8(benchmark::State &state) {
    std::vector<std::uint8_t> data = Block(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(data.data());
        std::uint8_t sum = pelion::Checksum8(data.data(), data.size());
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Checksum8)->Arg(128)->Arg(1024)->Arg(1 << 20);

}  // namespace
