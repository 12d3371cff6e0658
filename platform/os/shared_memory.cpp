// Memory the idle host shares: one region mapped shared before the host is made, so that every
// block taken from it, then or later, lies at the same address in both processes.
#include "platform/os/dos.h"
#include "platform/os/idle_host.h"
#include "platform/os/sub_allocator.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/mman.h>

namespace {

// Address space only: pages are given as they are touched. Room for the counter table of the most
// processors there may be (65536 of 128 bytes) twice over, as a table may be left to a counter
// that has not ended yet when the next is made.
constexpr std::uint32_t REGION_SIZE = 32u << 20;
constexpr std::uint32_t ALIGNMENT = 64;

struct SharedRegion {
    std::mutex mutex;
    std::byte* base = nullptr;
    platform::SubAllocator heap{REGION_SIZE};
    std::map<std::uint32_t, std::uint32_t> sizes; // offset -> size taken, for the free
};

// Never destroyed: static objects placed in it live to the process's end.
SharedRegion& Region() {
    static SharedRegion* region = [] {
        auto* made = new SharedRegion;
        void* base = mmap(nullptr, REGION_SIZE, PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base != MAP_FAILED) made->base = static_cast<std::byte*>(base);
        return made;
    }();
    return *region;
}

} // namespace

namespace platform::detail {

bool SharedRegionMapped() {
    SharedRegion& region = Region();
    std::lock_guard lock(region.mutex);
    return region.base != nullptr;
}

} // namespace platform::detail

APIRET DosAllocSharedMem(PVOID* block, ULONG size) {
    if (!block || size == 0 || size > REGION_SIZE) return ERROR_INVALID_PARAMETER;
    SharedRegion& region = Region();
    std::lock_guard lock(region.mutex);
    if (!region.base) return ERROR_NOT_ENOUGH_MEMORY;
    // Every size a whole number of cache lines: the lowest-fit heap then hands out aligned offsets.
    const std::uint32_t rounded = (size + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
    const std::optional<std::uint32_t> offset = region.heap.Allocate(rounded);
    if (!offset) return ERROR_NOT_ENOUGH_MEMORY;
    region.sizes[*offset] = rounded;
    *block = region.base + *offset;
    std::memset(*block, 0, rounded);
    return NO_ERROR;
}

APIRET DosFreeSharedMem(PVOID block) {
    SharedRegion& region = Region();
    std::lock_guard lock(region.mutex);
    auto* bytes = static_cast<std::byte*>(block);
    if (!region.base || bytes < region.base || bytes >= region.base + REGION_SIZE)
        return ERROR_INVALID_PARAMETER;
    const auto offset = static_cast<std::uint32_t>(bytes - region.base);
    const auto found = region.sizes.find(offset);
    if (found == region.sizes.end() || !region.heap.Free(offset, found->second))
        return ERROR_INVALID_PARAMETER;
    region.sizes.erase(found);
    return NO_ERROR;
}
