// Reserved memory blocks (anonymous mappings) and sub-allocation heaps inside them.
#include "platform/os/dos.h"
#include "platform/os/sub_allocator.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <sys/mman.h>

namespace {

using Address = std::uintptr_t;

// Every block and heap of the process, behind one mutex: the calls may come from any thread.
class MemoryRegistry {
  public:
    // Built on the first call, which the language makes thread-safe, so the Dos functions need no
    // start-up step.
    static MemoryRegistry& Instance() {
        static MemoryRegistry registry;
        return registry;
    }

    APIRET Allocate(PVOID* base, ULONG size, ULONG flags) {
        if (base == nullptr) return ERROR_INVALID_PARAMETER;
        *base = nullptr;
        // At least one of read and write must be asked for; PAG_COMMIT is accepted but changes
        // nothing in the mapping.
        if (size == 0 || (flags & ~(PAG_READ | PAG_WRITE | PAG_COMMIT)) != 0 ||
            (flags & (PAG_READ | PAG_WRITE)) == 0)
            return ERROR_INVALID_PARAMETER;
        const int protection = ((flags & PAG_READ) ? PROT_READ : 0) | ((flags & PAG_WRITE) ? PROT_WRITE : 0);
        // Pages are committed by the kernel when first touched, as the callers expect.
        void* block = mmap(nullptr, size, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (block == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
        std::lock_guard lock(mutex_);
        // The length is kept as asked, not rounded up to whole pages, and SetHeap measures heaps
        // against it.
        blocks_.emplace(reinterpret_cast<Address>(block), size);
        *base = block;
        return NO_ERROR;
    }

    APIRET Free(PVOID base) {
        std::lock_guard lock(mutex_);
        const auto block = blocks_.find(reinterpret_cast<Address>(base));
        if (block == blocks_.end()) return ERROR_INVALID_PARAMETER;
        const Address end = block->first + block->second;
        // Heaps go with their block, or a later mapping at the same address would find stale ones.
        // The range is half-open: freeing 0x2000 bytes at 0x10000 drops heaps starting from
        // 0x10000 to 0x11FFF and keeps one at 0x12000.
        heaps_.erase(heaps_.lower_bound(block->first), heaps_.lower_bound(end));
        munmap(base, block->second);
        blocks_.erase(block);
        return NO_ERROR;
    }

    APIRET SetHeap(PVOID base, ULONG flags, ULONG size) {
        if ((flags & DOSSUB_INIT) == 0 || (flags & DOSSUB_GROW) != 0 ||
            size < platform::SubAllocator::GRANULARITY)
            return ERROR_INVALID_PARAMETER;
        const Address start = reinterpret_cast<Address>(base);
        std::lock_guard lock(mutex_);
        // The heap must lie inside one reserved block.
        auto block = blocks_.upper_bound(start);
        // The search gave the first block that starts above the heap, so the candidate is the one
        // before it. With blocks at 0x10000 and 0x30000, a heap at 0x11000 finds 0x30000 and steps
        // back to 0x10000.
        if (block == blocks_.begin()) return ERROR_INVALID_PARAMETER;
        --block;
        if (start + size > block->first + block->second) return ERROR_INVALID_PARAMETER;
        // Preparing the same base again replaces its heap, which forgets every piece handed out
        // there.
        heaps_.insert_or_assign(start, platform::SubAllocator(size));
        return NO_ERROR;
    }

    APIRET SubAllocate(PVOID base, PVOID* out, ULONG size) {
        if (out == nullptr) return ERROR_INVALID_PARAMETER;
        *out = nullptr;
        if (size == 0) return ERROR_INVALID_PARAMETER;
        std::lock_guard lock(mutex_);
        const auto heap = heaps_.find(reinterpret_cast<Address>(base));
        if (heap == heaps_.end()) return ERROR_INVALID_PARAMETER;
        // The heap deals in offsets from its own base, and an empty result means no room.
        const auto offset = heap->second.Allocate(size);
        if (!offset) return ERROR_DOSSUB_NOMEM;
        *out = reinterpret_cast<PVOID>(heap->first + *offset);
        return NO_ERROR;
    }

    APIRET SubFree(PVOID base, PVOID block, ULONG size) {
        std::lock_guard lock(mutex_);
        const auto heap = heaps_.find(reinterpret_cast<Address>(base));
        if (heap == heaps_.end()) return ERROR_INVALID_PARAMETER;
        const Address address = reinterpret_cast<Address>(block);
        // The lower bound is tested first because the unsigned subtraction would wrap for an
        // address below the heap.
        if (address < heap->first || address - heap->first >= heap->second.Size())
            return ERROR_DOSSUB_CORRUPTED;
        const auto offset = static_cast<std::uint32_t>(address - heap->first);
        return heap->second.Free(offset, size) ? NO_ERROR : ERROR_DOSSUB_CORRUPTED;
    }

  private:
    std::mutex mutex_;
    std::map<Address, ULONG> blocks_;                 // base -> length of each reserved block
    // A heap is given only its size, never its address, so its bookkeeping stays outside the
    // memory it divides.
    std::map<Address, platform::SubAllocator> heaps_; // base -> heap prepared there
};

} // namespace

APIRET DosAllocMem(PVOID* base, ULONG size, ULONG flags) {
    return MemoryRegistry::Instance().Allocate(base, size, flags);
}

APIRET DosFreeMem(PVOID base) {
    return MemoryRegistry::Instance().Free(base);
}

// Comes after DosAllocMem and before any sub-allocation; the base given here, which may lie inside
// the block, is the one DosSubAllocMem and DosSubFreeMem must be given.
APIRET DosSubSetMem(PVOID base, ULONG flags, ULONG size) {
    return MemoryRegistry::Instance().SetHeap(base, flags, size);
}

APIRET DosSubAllocMem(PVOID base, PVOID* block, ULONG size) {
    return MemoryRegistry::Instance().SubAllocate(base, block, size);
}

APIRET DosSubFreeMem(PVOID base, PVOID block, ULONG size) {
    return MemoryRegistry::Instance().SubFree(base, block, size);
}
