// Each processor's history beside the ring: one row per processor number, with the ring's slots,
// WritePos and period. A sample is the processor's load in that period in one byte, or
// HISTORY_UNMEASURED where the processor was not measured (offline, joining, or no period yet).
// A load, unlike a count, does not depend on the period's length or on the processor's speed:
// a period change leaves the rows as they are, and a byte per sample keeps 512 processors of
// 1000 samples in half a megabyte. Rows and their size change under the engine lock.
#pragma once

#include "platform/os/os2types.h"

// 0 idle to LOAD_FULL fully busy: steps of 0.4 %, finer than a band can show.
inline constexpr BYTE LOAD_FULL = 250;
inline constexpr BYTE HISTORY_UNMEASURED = 255;

// HistoryRows rows of BufferSize samples, row r at ProcessorHistory + r * BufferSize. The sample
// at WritePos is the period in progress and is never read.
extern BYTE* ProcessorHistory;
extern ULONG HistoryRows;

// A processor's load in a period from its reading and what it reads in a fully idle period:
// 1 - reading / full, as a byte. A reading above full is idle; a full of 0 (nothing known yet)
// with a reading of 0 is fully busy, as in the mean's graph.
BYTE LoadByte(ULONG reading, ULONG full);
// The load in percent that a byte stands for, rounded.
ULONG LoadPercentOf(BYTE load);

// Rows for the processors the engine may ever see, every sample unmeasured; released again.
void CreateProcessorHistory(ULONG rows, ULONG slots);
void ReleaseProcessorHistory();
// A block for the rows at a new size; null when memory is short.
BYTE* AllocProcessorHistory(ULONG slots);
// Puts fresh (from AllocProcessorHistory) in place of the rows, each keeping its newest samples
// as the ring's resize does, and frees the old block.
void ReplaceProcessorHistory(BYTE* fresh, ULONG oldSlots, SHORT writePos, ULONG newSlots);
// Every sample unmeasured: the counting mode changed, and nothing measured before compares.
void ClearProcessorHistory(ULONG slots);
