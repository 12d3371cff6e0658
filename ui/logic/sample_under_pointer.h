// The sample under the pointer: which closed slot a column of the graph shows, its load and its
// age, and the text of the tip that shows them. Pure functions: no window, no shared state.
#pragma once

#include "platform/os/os2types.h"

#include <cstddef>

struct SampleReading {
    bool Sampled;            // false where no period has filled the slot yet
    ULONG LoadPercent;       // 100 x (1 - count / MaxCount), held to 0..100, rounded
    ULONG AgeInMilliseconds; // Period x the slot's distance from the newest closed slot
    LONG Processor = -1;     // the processor read in the view of each processor; -1 for the mean
};

// The reading of column x of a client area clientWidth pixels wide. The closed slots are spread
// over the columns as the graph draws them, the oldest on the first column and the newest on the
// last (one column per slot under auto size); filled is how many of the newest hold a
// measurement. A MaxCount of 0 (no calibration yet) counts as 1, as in the graph's scale.
// In the view of each processor, bands names the processors' rows and the pointer's row: the
// reading is that of the processor the row shows (the busiest where a row shows several), and an
// unmeasured sample reads as no sample.
struct BandsUnderPointer {
    const BYTE* Rows; // processors rows of bufferSize samples, the ring's slots
    ULONG Processors;
    LONG Row;          // the pointer's row, from the top
    LONG ClientHeight;
    const ULONG* Numbers = nullptr; // each row's processor number; none: row r is processor r
};
SampleReading SampleUnderPointer(LONG x, LONG clientWidth, const ULONG* ring, SHORT writePos,
                                 USHORT bufferSize, ULONG filled, ULONG period, ULONG maxCount,
                                 const BandsUnderPointer* bands = nullptr);

// The reading of closed slot k (0 the oldest, bufferSize - 2 the newest) as above; no sample for
// a k outside the closed slots. The graph knows which slot each of its columns shows.
SampleReading SampleOfClosedSlot(LONG k, const ULONG* ring, SHORT writePos, USHORT bufferSize, ULONG filled,
                                 ULONG period, ULONG maxCount, const BandsUnderPointer* bands = nullptr);

// The ring slot that column x of a client area clientWidth columns wide shows: the closed slots
// spread over the columns, the oldest on the first and the newest on the last; -1 for a ring too
// small to draw.
LONG SlotOfColumn(LONG x, LONG clientWidth, USHORT bufferSize, SHORT writePos);

// "42 % · 12 s ago", "cpu 17 · 42 % · 12 s ago" for a processor, or "—" ("cpu 17 · —") where
// there is no sample; UTF-8, cut to fit size bytes.
void FormatSampleReading(const SampleReading& reading, char* text, std::size_t size);
