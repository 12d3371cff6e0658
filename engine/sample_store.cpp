#include "engine/sample_store.h"

#include "diag/error_report.h"
#include "diag/report_contexts.h"
#include "engine/parameters.h"
#include "engine/ring_ops.h"
#include "engine/counters.h"
#include "engine/sampler.h"
#include "engine/shared_value.h"
#include "platform/os/dos.h"

#include <algorithm>
#include <cstring>

PVOID MemoryPool;
std::atomic<ULONG*> SampleRing;
std::atomic<SHORT> WritePos;
std::atomic<SHORT> ReadPos;
ULONG* AverageWindow;
ULONG FilledSlots;

namespace {

constexpr ULONG PAGE_SIZE = 4096;

} // namespace

void EnterEngineLock() {
    DosEnterCritSec();
}
void LeaveEngineLock() {
    DosExitCritSec();
}

void InitMemoryPool(USHORT pages) {
    const ULONG size = ULONG(pages) * PAGE_SIZE;
    if (DosAllocMem(&MemoryPool, size, PAG_READ | PAG_WRITE) != NO_ERROR)
        FatalError(CONTEXT_INIT_MEMORY_POOL, ERR_OUTOFMEMORY);
    if (DosSubSetMem(MemoryPool, DOSSUB_INIT | DOSSUB_SPARSE_OBJ, size) != NO_ERROR)
        FatalError(CONTEXT_INIT_MEMORY_POOL, ERR_BADRETURN);
}

void DeallocMemoryPool() {
    if (DosFreeMem(MemoryPool) != NO_ERROR) FatalError(CONTEXT_DEALLOC_MEMORY_POOL, ERR_OUTOFMEMORY);
    MemoryPool = nullptr;
}

PVOID PoolAlloc(USHORT bytes) {
    PVOID block = nullptr;
    DosSubAllocMem(MemoryPool, &block, bytes);
    return block;
}

void PoolFree(PVOID block, USHORT bytes) {
    DosSubFreeMem(MemoryPool, block, bytes);
}

void PoolExitRoutine(ULONG /*reason*/) {
    // The sampler's threads may still run here (a fatal error during start-up ends the process
    // while they do): none may touch the ring once it has gone with the pool.
    EndSamplerThreads();
    EnterEngineLock();
    ReadPos = WritePos.load();
    DeallocMemoryPool();
    LeaveEngineLock();
    DosExitList(EXLST_EXIT, nullptr);
}

// Runs before the engine's threads exist. The pool is fresh and the record's sizes are limited
// (at most 1000 slots and 50 entries, 4200 bytes of 16384), so these allocations cannot fail.
void CreateSampleStore() {
    InitMemoryPool(POOL_PAGES);
    const ULONG size = Parameters.BufferSize;
    auto* ring = static_cast<ULONG*>(PoolAlloc(SlotBytes(size)));
    std::fill(ring, ring + size, Parameters.MaxCount);
    ring[WritePos] = 0;
    SampleRing = ring;
    // The calibration the slots start with is no measurement of this run.
    FilledSlots = 0;
    if (Parameters.Flags & PF_AVERAGE) {
        AverageWindow = static_cast<ULONG*>(PoolAlloc(SlotBytes(Parameters.AverageOver)));
        std::fill(AverageWindow, AverageWindow + Parameters.AverageOver, 0u);
    }
}

// Runs after the engine's threads have ended.
void ReleaseSampleStore() {
    PoolFree(SampleRing.exchange(nullptr), SlotBytes(Parameters.BufferSize));
    if (Parameters.Flags & PF_AVERAGE) {
        PoolFree(AverageWindow, SlotBytes(Parameters.AverageOver));
        AverageWindow = nullptr;
    }
}

void ResizeSampleRing(USHORT slots) {
    // Below the minimum the graph has no line and the positions would go negative; above the
    // maximum the paint's copy has no room. Every caller asks for at most 1000 slots.
    const ULONG size = std::clamp<ULONG>(slots, MIN_RING_SLOTS, MAX_RING_SLOTS);
    if (size == LoadShared(Parameters.BufferSize)) return;
    EnterEngineLock();
    // Looked at again under the lock: another thread may have resized meanwhile.
    const ULONG oldSize = Parameters.BufferSize;
    auto* fresh = size == oldSize ? nullptr : static_cast<ULONG*>(PoolAlloc(SlotBytes(size)));
    // A failed allocation leaves the ring as it was.
    if (fresh != nullptr) {
        ULONG* old = SampleRing;
        CopyNewestSamples(old, oldSize, WritePos, fresh, size);
        PoolFree(old, SlotBytes(oldSize));
        SampleRing = fresh;
        StoreShared(Parameters.BufferSize, size);
        WritePos = static_cast<SHORT>(size - 1);
        // The period in progress goes on in the new current slot: its count lives in the
        // counters, and restarting it at every change of width would cut short every period
        // while the window is being resized.
        fresh[size - 1] = 0;
        ReadPos = static_cast<SHORT>(size - 2);
        // The newest samples are kept: as many filled ones as the new ring has closed slots.
        FilledSlots = std::min(FilledSlots, size - 1);
    }
    LeaveEngineLock();
}

ULONG QueryPeakCount() {
    EnterEngineLock();
    const ULONG* ring = SampleRing;
    // The current slot's count is in the live counters (its ring slot holds 0).
    ULONG result = CurrentCount();
    for (ULONG i = 0; i < Parameters.BufferSize; ++i)
        if (ring[i] > result) result = ring[i];
    LeaveEngineLock();
    return result;
}

USHORT TakeRingForPaint(ULONG* slots, SHORT* writePos, ULONG* filled) {
    EnterEngineLock();
    const ULONG size = Parameters.BufferSize;
    std::memcpy(slots, SampleRing.load(), size * sizeof(ULONG));
    *writePos = WritePos;
    if (filled != nullptr) *filled = FilledSlots;
    ReadPos = WritePos.load();
    LeaveEngineLock();
    return static_cast<USHORT>(size);
}
