// A sample store built from a given record, with one live counter and a registered client
// window, for tests that drive the engine's steps without its threads.
#pragma once

#include "engine/parameters.h"
#include "engine/sample_store.h"
#include "engine/sampler.h"
#include "platform/os/dos.h"
#include "platform/pm/window_registry.h"

#include <atomic>
#include <vector>

inline std::atomic<int> Invalidations;

// A client window of width x height pixels, with the rectangle the window layer gives for it.
inline HWND RegisterClient(LONG width, LONG height) {
    return pm::RegisterWindow(RECTL{0, 0, width, height}, [] { ++Invalidations; });
}

inline void MakeStore(const ParametersRecord& record) {
    Parameters = record;
    WritePos = 0;
    ReadPos = 0;
    CounterCount = 1;
    Counters[0].Count = 0;
    for (LiveCounter& counter : Counters)
        counter.Calibration = 0;
    CreateSampleStore();
}

// Returns the store's blocks with checked frees; false when the pool refused one (a block that
// was not the pool's, or a size it was not taken with).
inline bool DropStore() {
    bool ok = DosSubFreeMem(MemoryPool, SampleRing.exchange(nullptr), Parameters.BufferSize * 4) == NO_ERROR;
    if (Parameters.Flags & PF_AVERAGE)
        ok &= DosSubFreeMem(MemoryPool, AverageWindow, Parameters.AverageOver * 4) == NO_ERROR;
    AverageWindow = nullptr;
    DeallocMemoryPool();
    return ok;
}

// The ring's slots as they stand.
inline std::vector<ULONG> Ring() {
    const ULONG* ring = SampleRing;
    return std::vector<ULONG>(ring, ring + Parameters.BufferSize);
}
