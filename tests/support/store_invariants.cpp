/*
 * Checks the live sample store from outside the engine and describes each fault as text, so one
 * call can report several. BrokenInvariant only reads the store. PoolMismatch takes its blocks
 * apart and rebuilds them, so it needs a valid ring, and a valid window when averaging is on. Both
 * hold the engine lock from the first read to the last access.
 */
#include "tests/support/store_invariants.h"

#include "engine/engine_lock.h"
#include "engine/memory_pool.h"
#include "engine/parameters.h"
#include "engine/sample_store.h"
#include "platform/os/dos.h"

#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

namespace tarvo_test {

namespace {

constexpr ULONG POOL_BYTES = POOL_PAGES * 4096;

bool InPool(const void* block, ULONG bytes) {
    const auto start = reinterpret_cast<std::uintptr_t>(MemoryPool);
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    // A block ending exactly at the pool's end still counts as inside.
    return block != nullptr && address >= start && address + bytes <= start + POOL_BYTES;
}

// The ranges are half-open, so neighbours may touch: 400 bytes at 0 and 28 bytes at 400 do not
// overlap, since 400 < 400 fails.
bool Overlap(const void* a, ULONG aBytes, const void* b, ULONG bBytes) {
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    return x < y + bBytes && y < x + aBytes;
}

} // namespace

std::string BrokenInvariant() {
    EnterEngineLock();
    std::ostringstream broken;
    const ULONG size = Parameters.BufferSize;
    const SHORT write = WritePos;
    const SHORT read = ReadPos;
    const ULONG* ring = SampleRing;
    if (size < MIN_RING_SLOTS || size > MAX_RING_SLOTS) broken << "BufferSize " << size << "; ";
    if (write < 0 || ULONG(write) >= size) broken << "WritePos " << write << " of " << size << "; ";
    if (read < 0 || ULONG(read) >= size) broken << "ReadPos " << read << " of " << size << "; ";
    // The slot at WritePos is still being counted, so at most size - 1 are filled: of 100 slots,
    // 99 passes and 100 is reported.
    if (FilledSlots >= size) broken << FilledSlots << " filled slots of " << size << "; ";
    // This comes before the read of ring[write], so a ring pointer outside the pool is never
    // followed.
    if (!InPool(ring, size * 4)) {
        broken << "ring outside the pool; ";
    } else if (write >= 0 && ULONG(write) < size && ring[write] != 0) {
        broken << "current slot holds " << ring[write] << "; ";
    }
    if (Parameters.Flags & PF_AVERAGE) {
        const ULONG entries = Parameters.AverageOver;
        if (entries < AVERAGEOVER_MIN || entries > AVERAGEOVER_MAX)
            broken << "AverageOver " << entries << "; ";
        if (!InPool(AverageWindow, entries * 4)) {
            broken << "window outside the pool; ";
        } else if (Overlap(AverageWindow, entries * 4, ring, size * 4)) {
            broken << "window overlaps the ring; ";
        }
    } else if (AverageWindow != nullptr) {
        broken << "a window without averaging; ";
    }
    LeaveEngineLock();
    return broken.str();
}

std::string PoolMismatch() {
    EnterEngineLock();
    std::string mismatch;
    ULONG* ring = SampleRing;
    const ULONG ringBytes = Parameters.BufferSize * 4;
    const bool averaging = Parameters.Flags & PF_AVERAGE;
    const ULONG windowBytes = Parameters.AverageOver * 4;
    // The contents are copied first because a freed block's bytes can no longer be relied on.
    std::vector<ULONG> ringCopy(ring, ring + Parameters.BufferSize);
    std::vector<ULONG> windowCopy;
    if (averaging) windowCopy.assign(AverageWindow, AverageWindow + Parameters.AverageOver);
    if (DosSubFreeMem(MemoryPool, ring, ringBytes) != NO_ERROR)
        mismatch += "the ring is not taken with its size; ";
    if (averaging && DosSubFreeMem(MemoryPool, AverageWindow, windowBytes) != NO_ERROR)
        mismatch += "the window is not taken with its size; ";
    // One block of the pool's full size fits only when nothing else is taken, so a leaked block
    // makes this fail.
    PVOID all = PoolAlloc(POOL_BYTES);
    if (all == nullptr)
        mismatch += "blocks other than ring and window are taken; ";
    else
        PoolFree(all, POOL_BYTES);
    ring = static_cast<ULONG*>(PoolAlloc(static_cast<USHORT>(ringBytes)));
    std::memcpy(ring, ringCopy.data(), ringBytes);
    // The new block may lie at another address, so the shared pointer is set again before the lock
    // is released.
    SampleRing = ring;
    if (averaging) {
        AverageWindow = static_cast<ULONG*>(PoolAlloc(static_cast<USHORT>(windowBytes)));
        std::memcpy(AverageWindow, windowCopy.data(), windowBytes);
    }
    LeaveEngineLock();
    return mismatch;
}

} // namespace tarvo_test
