// A byte queue for one producer thread and one consumer thread, without
// locks or system calls: the per-byte calls of the library cost a few
// nanoseconds.
//
// The capacity is exact (a queue of 100 bytes holds 100), the storage a
// power of two so that positions map to slots with a mask.  Positions are
// 64-bit counts of bytes ever pushed (head) and ever taken (tail); they do
// not wrap in practice.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace pelion::platform::comm {

class ByteRing {
public:
    explicit ByteRing(std::size_t capacity)
        : capacity_(capacity),
          mask_(std::bit_ceil(std::max<std::size_t>(capacity, 1)) - 1),
          slots_(new std::uint8_t[mask_ + 1]) {}

    std::size_t Capacity() const { return capacity_; }

    // Bytes held: exact on the producer's and the consumer's threads.
    std::size_t Count() const {
        std::uint64_t tail = tail_.load(std::memory_order_acquire);
        std::uint64_t head = head_.load(std::memory_order_acquire);
        return std::min<std::size_t>(head - tail, capacity_);
    }

    // Producer side.
    std::size_t Space() const { return capacity_ - Count(); }

    // Appends as many of the n bytes as fit; returns how many.
    std::size_t Push(const std::uint8_t *data, std::size_t n) {
        std::uint64_t head = head_.load(std::memory_order_relaxed);
        std::uint64_t tail = tail_.load(std::memory_order_acquire);
        n = std::min<std::size_t>(n, capacity_ - (head - tail));
        CopyIn(head, data, n);
        head_.store(head + n, std::memory_order_release);
        return n;
    }

    // Consumer side.

    // Copies up to max bytes, starting offset bytes past the oldest one,
    // without taking them; returns how many.
    std::size_t Peek(std::size_t offset, std::uint8_t *data, std::size_t max) const {
        std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        std::uint64_t head = head_.load(std::memory_order_acquire);
        std::size_t held = head - tail;
        if (offset >= held) return 0;
        std::size_t n = std::min(max, held - offset);
        CopyOut(tail + offset, data, n);
        return n;
    }

    // Takes up to max bytes; returns how many.
    std::size_t Pop(std::uint8_t *data, std::size_t max) {
        std::size_t n = Peek(0, data, max);
        Drop(n);
        return n;
    }

    // Discards the n oldest bytes (at most those held).
    void Drop(std::size_t n) {
        std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        std::uint64_t head = head_.load(std::memory_order_acquire);
        tail_.store(tail + std::min<std::uint64_t>(n, head - tail), std::memory_order_release);
    }

private:
    void CopyIn(std::uint64_t position, const std::uint8_t *data, std::size_t n) {
        if (n == 0) return;
        std::size_t at = position & mask_;
        if (n == 1) {  // the library's byte at a time, without a call
            slots_[at] = *data;
            return;
        }
        std::size_t first = std::min(n, mask_ + 1 - at);
        std::memcpy(slots_.get() + at, data, first);
        std::memcpy(slots_.get(), data + first, n - first);
    }

    void CopyOut(std::uint64_t position, std::uint8_t *data, std::size_t n) const {
        if (n == 0) return;
        std::size_t at = position & mask_;
        if (n == 1) {
            *data = slots_[at];
            return;
        }
        std::size_t first = std::min(n, mask_ + 1 - at);
        std::memcpy(data, slots_.get() + at, first);
        std::memcpy(data + first, slots_.get(), n - first);
    }

    const std::size_t capacity_;
    const std::size_t mask_;
    std::unique_ptr<std::uint8_t[]> slots_;
    // Apart, so that the two threads do not share a cache line.
    alignas(64) std::atomic<std::uint64_t> head_{0};
    alignas(64) std::atomic<std::uint64_t> tail_{0};
};

}  // namespace pelion::platform::comm
