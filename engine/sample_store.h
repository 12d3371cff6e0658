// The sample store: the ring of per-period counts, the averaging window, the ring positions,
// the resizing that keeps the newest samples and the peak query. Its blocks come from the memory
// pool, and its shape changes under the engine lock.
#pragma once

#include <atomic>

#include "platform/os/os2types.h"

// The largest ring the store is ever asked to hold for drawing (auto size stops here).
inline constexpr USHORT MAX_RING_SLOTS = 1000;
// The smallest ring: two completed samples, one step between them on the graph. Smaller sizes
// asked for (auto size on a very narrow window) are raised to it.
inline constexpr USHORT MIN_RING_SLOTS = 3;

extern std::atomic<ULONG*> SampleRing;
extern std::atomic<SHORT> WritePos;
extern std::atomic<SHORT> ReadPos;
extern ULONG* AverageWindow;
// How many of the closed slots, the newest ones, hold a measured period since the ring was made
// or cleared; the others hold no measurement and are not drawn. At most BufferSize - 1. Changed
// and read under the engine lock.
extern ULONG FilledSlots;

void CreateSampleStore();
void ReleaseSampleStore();
void ResizeSampleRing(USHORT slots);
ULONG QueryPeakCount();

