#include "engine/reconfigure.h"

#include "engine/consumer.h"
#include "engine/counters.h"
#include "engine/engine_lock.h"
#include "engine/memory_pool.h"
#include "engine/period_reading.h"
#include "engine/processor_history.h"
#include "engine/ring_ops.h"
#include "engine/sample_store.h"
#include "engine/sampler.h"
#include "engine/scale_math.h"
#include "engine/shared_value.h"

#include <algorithm>

namespace {

void ZeroHistory(ULONG* ring, ULONG size, ULONG newFlags) {
    std::fill(ring, ring + size, 0u);
    FilledSlots = 0; // zeros are no measurements
    ClearProcessorHistory(size);
    if ((Parameters.Flags & PF_AVERAGE) && (newFlags & PF_AVERAGE))
        std::fill(AverageWindow, AverageWindow + Parameters.AverageOver, 0u);
}

// A slot is a share of what a fully idle period counts, so the slots follow the ratio of the two
// periods' full counts: of their microseconds in normal counting, of their instants in slow
// counting (100 ms and 200 ms both hold 100). Both are exact, so no margin is needed for a
// calibration that might have been measured high. The averaging window's counts follow too: the
// new period's counts are averaged with them, and an idle machine read at three times the count
// beside its old ones would draw a spike of load that fades over the window.
void RescaleHistory(ULONG* ring, ULONG size, ULONG newPeriod, bool slow) {
    const float factor =
        static_cast<float>(double(FullCount(newPeriod, slow)) / double(FullCount(Parameters.Period, slow)));
    for (ULONG i = 0; i < size; ++i)
        ring[i] = RescaleCount(ring[i], factor);
    if (Parameters.Flags & PF_AVERAGE)
        for (ULONG i = 0; i < Parameters.AverageOver; ++i)
            AverageWindow[i] = RescaleCount(AverageWindow[i], factor);
    // The processors' rows hold loads, which a period's length does not change: they stay.
}

// Gives the window newEntries entries filled from the ring. The new window is taken before the
// old one is returned, so a failed allocation leaves window and length as they were; returns
// whether the new window is in place.
bool RebuildAverageWindow(ULONG newEntries) {
    auto* window = static_cast<ULONG*>(PoolAlloc(SlotBytes(newEntries)));
    if (window == nullptr) return false;
    if (Parameters.Flags & PF_AVERAGE) PoolFree(AverageWindow, SlotBytes(Parameters.AverageOver));
    window[0] = 0;
    FillWindowFromRing(window, newEntries, SampleRing, Parameters.BufferSize, ReadPos);
    AverageWindow = window;
    return true;
}

} // namespace

void ApplyNewParameters(HWND client, const NewParametersBlock* block) {
    const NewParametersBlock next = *block;
    EnterEngineLock();
    ReadPos = WritePos.load();
    ULONG* ring = SampleRing;
    const ULONG size = Parameters.BufferSize;
    ring[WritePos] = 0;
    const ULONG changed = Parameters.Flags ^ next.Flags;
    if (changed & PF_SLOWCOUNT) ZeroHistory(ring, size, next.Flags);
    const bool slow = next.Flags & PF_SLOWCOUNT;
    const bool newScale = (changed & PF_SLOWCOUNT) || next.Period != Parameters.Period;
    if (next.Period != Parameters.Period) RescaleHistory(ring, size, next.Period, slow);

    ULONG flags = next.Flags;
    ULONG averageOver = next.AverageOver;
    if ((changed & PF_AVERAGE) && !(next.Flags & PF_AVERAGE)) {
        PoolFree(AverageWindow, SlotBytes(Parameters.AverageOver));
        AverageWindow = nullptr;
    }
    if ((next.Flags & PF_AVERAGE) && (next.AverageOver != Parameters.AverageOver || (changed & PF_AVERAGE))) {
        if (!RebuildAverageWindow(next.AverageOver)) {
            // No room: averaging stays as it was, on with its old window or off.
            averageOver = Parameters.AverageOver;
            flags = (flags & ~PF_AVERAGE) | (Parameters.Flags & PF_AVERAGE);
        }
    }
    if (next.BufferSize != size && !(next.Flags & PF_AUTOSIZE))
        ResizeSampleRing(static_cast<USHORT>(next.BufferSize));
    StoreShared(Parameters.AverageOver, averageOver);
    StoreShared(Parameters.Period, next.Period);
    StoreShared(Parameters.Flags, flags);
    // Each mode has counters of its own, in its own place: they are replaced now, so that the
    // restarted period is measured by the new mode from its start. A counter that could not be
    // started is tried again by the consumer after the period.
    if (changed & PF_SLOWCOUNT) FollowProcessors();
    // The calibration is known in both modes: a fully idle period counts the whole period. A
    // Recalibrate's choice stands while the scale does.
    if (newScale) StoreShared(Parameters.MaxCount, FullCount(next.Period, slow));
    // The period in progress starts afresh once the counters see the new settings: counts of the
    // old mode or period would otherwise open the new one.
    RestartPeriod();
    // BufferSize is already what the resize made it: the ring's true size even when the size
    // asked for was raised, limited or could not be allocated.
    ComputeScaling(client);
    LeaveEngineLock();
}
