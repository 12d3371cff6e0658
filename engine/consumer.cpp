#include "engine/consumer.h"

#include "diag/error_report.h"
#include "diag/report_contexts.h"
#include "engine/counters.h"

#include "engine/engine_lock.h"
#include "engine/parameters.h"
#include "engine/ring_ops.h"
#include "engine/sample_store.h"
#include "engine/sampler.h"
#include "engine/scale_math.h"
#include "engine/shared_value.h"
#include "platform/os/dos.h"

std::atomic<float> XStep;
std::atomic<float> YScale;

namespace {

// Calibration, averaging and the step of ReadPos for the slot at ReadPos. The caller holds the
// engine lock, so no resize, reconfiguration or paint interleaves with it.
void ProcessSlot(HWND client) {
    const ULONG raw = SampleRing.load()[ReadPos];
    if (raw > LoadShared(Parameters.MaxCount)) {
        StoreShared(Parameters.MaxCount, raw);
        ComputeScaling(client); // may resize: the ring and ReadPos are read afresh below
    }
    ULONG* ring = SampleRing;
    SHORT position = ReadPos;
    if (Parameters.Flags & PF_AVERAGE)
        ring[position] = AverageStep(AverageWindow, Parameters.AverageOver, ring[position]);
    ++position;
    if (ULONG(position) == Parameters.BufferSize) position = 0;
    ReadPos = position;
}

} // namespace

// The test is ReadPos < WritePos, not inequality: when WritePos has wrapped, the slots up to the
// ring's end are left raw and the paint's ReadPos = WritePos carries the drain across the wrap.
void DrainClosedSlots(HWND client) {
    for (;;) {
        EnterEngineLock();
        // Tested under the lock: a reconfiguration may have moved ReadPos onto WritePos.
        const bool pending = ReadPos < WritePos;
        if (pending) ProcessSlot(client);
        LeaveEngineLock();
        if (!pending) return;
    }
}

// After each period the counters follow the processors: a change is acted on within a period
// of it, for one query of the process's affinity per period. The timer's faults are reported
// here, off the real-time thread.
void DisplayThread(ULONG client) {
    bool followed = true;
    bool runTimeReported = false;
    for (;;) {
        // A semaphore that is not there (the start failed, and the process is ending) would make
        // every wait return at once: the consumer ends instead of spinning, and starts no counters
        // that the exit routine has ended.
        if (DosWaitEventSem(TimingSemaphore, SEM_INDEFINITE_WAIT) == ERROR_INVALID_HANDLE) return;
        DrainClosedSlots(client);
        EnterEngineLock();
        const bool ok = FollowProcessors();
        LeaveEngineLock();
        // Once per run of failures: a processor that cannot get a counter is tried every period.
        if (!ok && followed) ReportError(CONTEXT_FOLLOW_PROCESSORS, ERR_BADRETURN);
        followed = ok;
        // Once: a clock that fails or runs backwards would do so every period.
        if (RunTimeFault.exchange(false, std::memory_order_relaxed) && !runTimeReported) {
            ReportError(CONTEXT_CLOSE_PERIOD, ERR_BADRETURN);
            runTimeReported = true;
        }
        WinInvalidateRect(client, nullptr, TRUE);
        ULONG posts = 0;
        DosResetEventSem(TimingSemaphore, &posts);
    }
}

void ComputeScaling(HWND client) {
    // Under the lock so that the factors always match the ring's size and the calibration that a
    // concurrent resize or reconfiguration leaves (it nests inside their lock).
    EnterEngineLock();
    RECTL rectangle{};
    WinQueryWindowRect(client, &rectangle);
    const auto width = static_cast<USHORT>(rectangle.xRight - rectangle.xLeft + 1);
    if ((Parameters.Flags & PF_AUTOSIZE) && width <= AUTOSIZE_LIMIT) {
        XStep = 1.0f;
        ResizeSampleRing(width);
    } else {
        XStep = XStepFor(width, Parameters.BufferSize);
    }
    const LONG height = rectangle.yTop - rectangle.yBottom + 1;
    YScale = YScaleFor(height, LoadShared(Parameters.MaxCount));
    LeaveEngineLock();
}
