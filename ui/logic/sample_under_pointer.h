// The sample under the pointer: which closed slot a column of the graph shows, its load and its
// age, and the text of the tip that shows them. Pure functions: no window, no shared state.
#pragma once

#include "platform/os/os2types.h"

#include <cstddef>

struct SampleReading {
    bool Sampled;            // false where no period has filled the slot yet
    ULONG LoadPercent;       // 100 x (1 - count / MaxCount), held to 0..100, rounded
    ULONG AgeInMilliseconds; // Period x the slot's distance from the newest closed slot
};

// The reading of column x of a client area clientWidth pixels wide. The closed slots are spread
// over the columns as the graph draws them, the oldest on the first column and the newest on the
// last (one column per slot under auto size); filled is how many of the newest hold a
// measurement. A MaxCount of 0 (no calibration yet) counts as 1, as in the graph's scale.
SampleReading SampleUnderPointer(LONG x, LONG clientWidth, const ULONG* ring, SHORT writePos,
                                 USHORT bufferSize, ULONG filled, ULONG period, ULONG maxCount);

// "42 % · 12 s ago", or "—" where there is no sample; UTF-8, cut to fit size bytes.
void FormatSampleReading(const SampleReading& reading, char* text, std::size_t size);
