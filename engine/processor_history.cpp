/*
 * Keeps processor loads as bytes in one flat block, a row per processor. Creation sets the row
 * count that allocation, clearing and replacement use. The slot count is not stored here, so
 * callers must pass the one that matches the block.
 */
#include "engine/processor_history.h"

#include "engine/ring_ops.h"

#include <algorithm>
#include <cmath>
#include <new>

BYTE* ProcessorHistory;
ULONG HistoryRows;

BYTE LoadByte(ULONG reading, ULONG full) {
    if (full == 0) return reading == 0 ? LOAD_FULL : 0;
    const double idle = std::min(1.0, double(reading) / double(full));
    // A reading of 250 against a full 1000 gives 0.75 * 250 = 187.5, stored as 188.
    return static_cast<BYTE>(std::lround((1.0 - idle) * LOAD_FULL));
}

ULONG LoadPercentOf(BYTE load) {
    // Half the divisor is added to round: 188 gives 18925 / 250 = 75.
    return static_cast<ULONG>((ULONG(load) * 100 + LOAD_FULL / 2) / LOAD_FULL);
}

BYTE* AllocProcessorHistory(ULONG slots) {
    return new (std::nothrow) BYTE[std::max<ULONG>(HistoryRows * slots, 1)];
}

void CreateProcessorHistory(ULONG rows, ULONG slots) {
    ReleaseProcessorHistory();
    // Set before the allocation, which sizes the block from it.
    HistoryRows = rows;
    ProcessorHistory = AllocProcessorHistory(slots);
    // Without room the meter goes on with the mean alone.
    if (ProcessorHistory == nullptr) HistoryRows = 0;
    ClearProcessorHistory(slots);
}

void ReleaseProcessorHistory() {
    delete[] ProcessorHistory;
    ProcessorHistory = nullptr;
    HistoryRows = 0;
}

void ReplaceProcessorHistory(BYTE* fresh, ULONG oldSlots, SHORT writePos, ULONG newSlots) {
    for (ULONG row = 0; row < HistoryRows; ++row) {
        BYTE* to = fresh + row * newSlots;
        CopyNewest(ProcessorHistory + row * oldSlots, oldSlots, writePos, to, newSlots, HISTORY_UNMEASURED);
        // CopyNewest leaves this slot alone, and the fresh block arrives uninitialised.
        to[newSlots - 1] = HISTORY_UNMEASURED;
    }
    delete[] ProcessorHistory;
    ProcessorHistory = fresh;
}

void ClearProcessorHistory(ULONG slots) {
    if (ProcessorHistory != nullptr) std::fill_n(ProcessorHistory, HistoryRows * slots, HISTORY_UNMEASURED);
}
