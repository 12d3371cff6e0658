/*
 * Copies ring, positions and processor rows under one hold of the engine lock, so that the copies
 * agree.
 */
#include "engine/paint_handover.h"

#include "engine/engine_lock.h"
#include "engine/parameters.h"
#include "engine/processor_history.h"
#include "engine/sample_store.h"

#include <cstring>

USHORT TakeRingForPaint(ULONG* slots, SHORT* writePos, ULONG* filled) {
    EnterEngineLock();
    const ULONG size = Parameters.BufferSize;
    std::memcpy(slots, SampleRing.load(), size * sizeof(ULONG));
    *writePos = WritePos;
    if (filled != nullptr) *filled = FilledSlots;
    ReadPos = WritePos.load();
    LeaveEngineLock();
    return static_cast<USHORT>(size);
}

USHORT TakeRingAndHistoryForPaint(ULONG* slots, SHORT* writePos, ULONG* filled, BYTE* rows, ULONG* processors) {
    // Held across the nested enter in TakeRingForPaint: released between the copies, ring and rows
    // could differ.
    EnterEngineLock();
    const USHORT size = TakeRingForPaint(slots, writePos, filled);
    // Rows lie size bytes apart: at 100 slots, row 1 starts at byte 100.
    if (HistoryRows != 0) std::memcpy(rows, ProcessorHistory, HistoryRows * size);
    *processors = HistoryRows;
    LeaveEngineLock();
    return size;
}
