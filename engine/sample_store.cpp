#include "engine/sample_store.h"

#include "engine/counters.h"
#include "engine/engine_lock.h"
#include "engine/memory_pool.h"
#include "engine/parameters.h"
#include "engine/processor_history.h"
#include "engine/ring_ops.h"
#include "engine/shared_value.h"

#include <algorithm>

std::atomic<ULONG*> SampleRing;
std::atomic<SHORT> WritePos;
std::atomic<SHORT> ReadPos;
ULONG* AverageWindow;
ULONG FilledSlots;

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
    // A row for every processor number there may ever be: one that comes online later finds its
    // row in place, and the timer never allocates.
    CreateProcessorHistory(Processors.Slots(), size);
}

// Runs after the engine's threads have ended.
void ReleaseSampleStore() {
    PoolFree(SampleRing.exchange(nullptr), SlotBytes(Parameters.BufferSize));
    ReleaseProcessorHistory();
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
    BYTE* freshHistory = fresh == nullptr ? nullptr : AllocProcessorHistory(size);
    if (fresh != nullptr && freshHistory == nullptr) {
        PoolFree(fresh, SlotBytes(size));
        fresh = nullptr;
    }
    // A failed allocation leaves the ring and the processors' rows as they were.
    if (fresh != nullptr) {
        ULONG* old = SampleRing;
        CopyNewestSamples(old, oldSize, WritePos, fresh, size);
        ReplaceProcessorHistory(freshHistory, oldSize, WritePos, size);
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
