/*
 * Hands out offsets from two maps, one of free runs and one of taken blocks. Allocate cuts each
 * block from the front of a free run, and Free merges a returned block with its free neighbours,
 * so no two free runs touch. Nothing here locks, so callers sharing an allocator must serialise
 * their calls.
 */
#include "platform/os/sub_allocator.h"

#include <iterator>

namespace platform {

namespace {

std::uint64_t RoundUp(std::uint32_t size) {
    // Computed in 64 bits, since a size near the 32-bit maximum would otherwise wrap to a small
    // length and seem to fit.
    return (std::uint64_t{size} + SubAllocator::GRANULARITY - 1) &
           ~std::uint64_t{SubAllocator::GRANULARITY - 1};
}

} // namespace

SubAllocator::SubAllocator(std::uint32_t size) : size_(size & ~(GRANULARITY - 1)) {
    if (size_ > 0) free_.emplace(0, size_);
}

std::optional<std::uint32_t> SubAllocator::Allocate(std::uint32_t size) {
    if (size == 0) return std::nullopt;
    const std::uint64_t length = RoundUp(size);
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->second < length) continue;
        const std::uint32_t offset = it->first;
        const std::uint32_t rest = it->second - static_cast<std::uint32_t>(length);
        free_.erase(it);
        if (rest > 0) free_.emplace(offset + static_cast<std::uint32_t>(length), rest);
        taken_.emplace(offset, size);
        return offset;
    }
    return std::nullopt;
}

bool SubAllocator::Free(std::uint32_t offset, std::uint32_t size) {
    const auto taken = taken_.find(offset);
    if (taken == taken_.end() || taken->second != size) return false;
    taken_.erase(taken);

    std::uint32_t start = offset;
    std::uint32_t length = static_cast<std::uint32_t>(RoundUp(size));
    // With 0-8 and 24-64 free, returning 16 bytes at offset 8 joins everything into 0-64.
    auto next = free_.lower_bound(offset);
    if (next != free_.begin()) {
        const auto previous = std::prev(next);
        if (previous->first + previous->second == start) {
            start = previous->first;
            length += previous->second;
            free_.erase(previous);
        }
    }
    if (next != free_.end() && next->first == offset + static_cast<std::uint32_t>(RoundUp(size))) {
        length += next->second;
        free_.erase(next);
    }
    free_.emplace(start, length);
    return true;
}

} // namespace platform
