// The memory pool from which the sample store takes its ring and averaging window: one reserved
// block carved by the sub-allocator.
#pragma once

#include "platform/os/os2types.h"

// Four pages, not two: the worst resize (a 1000-slot ring to 999 slots with a 50-entry window)
// holds 4000 + 3996 + 200 = 8196 bytes at once, more than two pages, and the new ring needs them
// in one run. Ring and window split the free bytes into at most three runs; with 16384 bytes one
// of them always holds (16384 - 4200) / 3 > 4000, however the pool has fragmented.
inline constexpr USHORT POOL_PAGES = 4;

extern PVOID MemoryPool;

void InitMemoryPool(USHORT pages);
void DeallocMemoryPool();
// Null when the pool has no room; a null block is never used.
PVOID PoolAlloc(USHORT bytes);
void PoolFree(PVOID block, USHORT bytes);
