#include "ui/logic/shown_processors.h"

#include "engine/processor_history.h"

#include <cstddef>
#include <cstring>

ULONG KeepShownProcessors(BYTE* rows, ULONG processors, USHORT bufferSize, SHORT writePos, ULONG* numbers) {
    ULONG kept = 0;
    for (ULONG processor = 0; processor < processors; ++processor) {
        const BYTE* row = rows + std::size_t(processor) * bufferSize;
        bool measured = false;
        for (USHORT slot = 0; slot < bufferSize && !measured; ++slot)
            measured = slot != writePos && row[slot] != HISTORY_UNMEASURED;
        if (!measured) continue;
        // Kept rows only move towards the front, so no row is overwritten before it is read.
        if (kept != processor) std::memmove(rows + std::size_t(kept) * bufferSize, row, bufferSize);
        numbers[kept++] = processor;
    }
    return kept;
}
