// The sample store: memory pool, ring of per-period counts, averaging window, ring positions,
// resizing that keeps the newest samples, the peak query and the engine's lock.
#pragma once

#include <atomic>

#include "platform/os/os2types.h"

// Four pages, not two: the worst resize (a 1000-slot ring to 999 slots with a 50-entry window)
// holds 4000 + 3996 + 200 = 8196 bytes at once, more than two pages, and the new ring needs them
// in one run. Ring and window split the free bytes into at most three runs; with 16384 bytes one
// of them always holds (16384 - 4200) / 3 > 4000, however the pool has fragmented.
inline constexpr USHORT POOL_PAGES = 4;
// The largest ring the store is ever asked to hold for drawing (auto size stops here).
inline constexpr USHORT MAX_RING_SLOTS = 1000;
// The smallest ring: two completed samples, one step between them on the graph. Smaller sizes
// asked for (auto size on a very narrow window) are raised to it.
inline constexpr USHORT MIN_RING_SLOTS = 3;

extern PVOID MemoryPool;
extern std::atomic<ULONG*> SampleRing;
extern std::atomic<SHORT> WritePos;
extern std::atomic<SHORT> ReadPos;
extern ULONG* AverageWindow;
// How many of the closed slots, the newest ones, hold a measured period since the ring was made
// or cleared; the others hold no measurement and are not drawn. At most BufferSize - 1. Changed
// and read under the engine lock.
extern ULONG FilledSlots;

void InitMemoryPool(USHORT pages);
void DeallocMemoryPool();
// Null when the pool has no room; a null block is never used.
PVOID PoolAlloc(USHORT bytes);
void PoolFree(PVOID block, USHORT bytes);
void PoolExitRoutine(ULONG reason);

void CreateSampleStore();
void ReleaseSampleStore();
void ResizeSampleRing(USHORT slots);
ULONG QueryPeakCount();

// The process-wide engine lock; nests.
void EnterEngineLock();
void LeaveEngineLock();

// For the graph's paint: copies the ring (BufferSize counts into slots, which holds at least
// MAX_RING_SLOTS), WritePos and, when filled is given, FilledSlots, and marks every closed slot
// as taken (ReadPos = WritePos), all in one step under the engine lock. Returns BufferSize.
USHORT TakeRingForPaint(ULONG* slots, SHORT* writePos, ULONG* filled = nullptr);
