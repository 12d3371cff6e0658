// The ring and window arithmetic of the engine as pure functions: no lock, no shared state.
#pragma once

#include "platform/os/os2types.h"

// Bytes of a block of 32-bit slots (a ring or a window), as the pool takes them: the product in
// 16 bits.
inline USHORT SlotBytes(ULONG slots) {
    return static_cast<USHORT>(slots * sizeof(ULONG));
}

// The count of a period measured by several processors' counters: their mean (remainder
// dropped); 0 without counters.
ULONG MeanCount(const ULONG* counts, ULONG counters);

// The resize copy: the newest completed samples of a ring of oldSize slots whose current slot is
// writePos, in order, so that the newest lands at index newSize - 2 of fresh; slots below them
// empty. The old current slot is dropped; fresh[newSize - 1] is left alone. newSize >= 2.
template <typename Sample>
void CopyNewest(const Sample* ring, ULONG oldSize, SHORT writePos, Sample* fresh, ULONG newSize, Sample empty) {
    const auto before = [oldSize](LONG position) { return position == 0 ? LONG(oldSize) - 1 : position - 1; };
    LONG cursor = before(writePos);
    for (LONG destination = LONG(newSize) - 2; destination >= 0; --destination) {
        if (cursor == writePos) {
            fresh[destination] = empty;
        } else {
            fresh[destination] = ring[cursor];
            cursor = before(cursor);
        }
    }
}
// The ring's: slots below the kept samples are 0.
inline void CopyNewestSamples(const ULONG* ring, ULONG oldSize, SHORT writePos, ULONG* fresh, ULONG newSize) {
    CopyNewest<ULONG>(ring, oldSize, writePos, fresh, newSize, 0);
}

// Fills window entries entries - 1 down to 1 from the ring, newest first, starting with the slot
// before readPos and stepping back with wrap-around. Entry 0 is left alone.
void FillWindowFromRing(ULONG* window, ULONG entries, const ULONG* ring, ULONG ringSize, SHORT readPos);

// One moving-average step over a window of entries values: drops entry 0, appends raw, and
// returns the sum divided by entries.
ULONG AverageStep(ULONG* window, ULONG entries, ULONG raw);
