// The hand-over of the samples to the graph's paint, which draws from a copy taken in one step.
#pragma once

#include "platform/os/os2types.h"

// Copies the ring (BufferSize counts into slots, which holds at least MAX_RING_SLOTS), WritePos
// and, when filled is given, FilledSlots, and marks every closed slot as taken (ReadPos =
// WritePos), all in one step under the engine lock. Returns BufferSize.
USHORT TakeRingForPaint(ULONG* slots, SHORT* writePos, ULONG* filled = nullptr);

// For the view of each processor: copies the processors' rows (HistoryRows rows of BufferSize
// samples into rows, which holds at least HistoryRows x MAX_RING_SLOTS bytes) together with the
// ring, in the same step. Returns BufferSize; *processors is the number of rows.
USHORT TakeRingAndHistoryForPaint(ULONG* slots, SHORT* writePos, ULONG* filled, BYTE* rows, ULONG* processors);
