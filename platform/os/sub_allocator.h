// A first-fit allocator over a range of bytes that it never touches. The free list and the
// record of taken blocks live here, outside the managed bytes, so a heap of N bytes holds any
// set of blocks whose sizes, each rounded up to 8, add up to at most N (with no fragmentation):
// a ring resize needs old ring + new ring + window, each rounded up to 8, and nothing more.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace platform {

class SubAllocator {
  public:
    static constexpr std::uint32_t GRANULARITY = 8;

    // Manages offsets 0 .. size rounded down to the granularity.
    explicit SubAllocator(std::uint32_t size);

    // The offset of a block of at least size bytes (the lowest that fits), or nothing when no
    // free run is large enough. size must not be 0.
    std::optional<std::uint32_t> Allocate(std::uint32_t size);

    // Returns a block. Refused (false, nothing changes) unless a block starts at offset and was
    // taken with exactly this size: a double free or a stray pointer cannot corrupt the list.
    bool Free(std::uint32_t offset, std::uint32_t size);

    std::uint32_t Size() const { return size_; }

  private:
    std::uint32_t size_;
    std::map<std::uint32_t, std::uint32_t> free_;  // offset -> length, in address order
    std::map<std::uint32_t, std::uint32_t> taken_; // offset -> size as requested
};

} // namespace platform
