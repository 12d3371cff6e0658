#include "engine/sampler.h"

#include "diag/error_report.h"
#include "diag/report_contexts.h"
#include "engine/consumer.h"
#include "engine/idle_sampling.h"
#include "engine/parameters.h"
#include "engine/ring_ops.h"
#include "engine/sample_store.h"
#include "engine/scale_math.h"
#include "engine/shared_value.h"
#include "platform/os/dos.h"

#include <algorithm>
#include <random>

HEV TimingSemaphore;
LiveCounter Counters[MAX_COUNTERS];
ULONG CounterCount;

namespace {

constexpr PCSZ TIMING_SEMAPHORE_NAME = "\\SEM32\\TARVO\\TIMING";
constexpr ULONG EXIT_LIST_ORDER_1 = 0x0100;

TID CounterThreads[MAX_COUNTERS];
TID TimerThreadId;
TID DisplayThreadId;

} // namespace

ULONG CurrentCount() {
    ULONG counts[MAX_COUNTERS];
    for (ULONG i = 0; i < CounterCount; ++i)
        counts[i] = Counters[i].Count.load(std::memory_order_relaxed);
    return MeanCount(counts, CounterCount);
}

void ResetCurrentCount() {
    for (ULONG i = 0; i < CounterCount; ++i)
        Counters[i].Count.store(0, std::memory_order_relaxed);
}

void RescaleCurrentCount(float factor) {
    for (ULONG i = 0; i < CounterCount; ++i) {
        Counters[i].Calibration = RescaleCount(Counters[i].Calibration, factor);
        ULONG count = Counters[i].Count.load(std::memory_order_relaxed);
        // Counts keep arriving meanwhile; none is lost.
        while (!Counters[i].Count.compare_exchange_weak(count, RescaleCount(count, factor),
                                                        std::memory_order_relaxed))
            ;
    }
}

void ClearCalibrations() {
    for (ULONG i = 0; i < CounterCount; ++i)
        Counters[i].Calibration = 0;
}

void ScaleCalibrations(ULONG newMaxCount, ULONG oldMaxCount) {
    if (oldMaxCount == 0) return;
    const float factor = static_cast<float>(double(newMaxCount) / double(oldMaxCount));
    for (ULONG i = 0; i < CounterCount; ++i)
        Counters[i].Calibration = RescaleCount(Counters[i].Calibration, factor);
}

// The period's count is not scaled by the time it actually lasted: a late wake-up of a few
// tenths of a millisecond is lost in a count of hundreds of thousands; the accuracy bench decides
// whether short periods need it.
void ClosePeriod() {
    EnterEngineLock();
    ULONG counts[MAX_COUNTERS];
    ULONG calibrations[MAX_COUNTERS];
    for (ULONG i = 0; i < CounterCount; ++i) {
        counts[i] = Counters[i].Count.exchange(0, std::memory_order_relaxed);
        calibrations[i] = Counters[i].Calibration;
    }
    ULONG* ring = SampleRing;
    SHORT position = WritePos;
    // Sampled instants need no common scale: a processor's share of idle instants does not depend
    // on how fast it runs.
    if (LoadShared(Parameters.Flags) & PF_SLOWCOUNT) {
        const ULONG instants = InstantsPerPeriod(LoadShared(Parameters.Period));
        for (ULONG i = 0; i < CounterCount; ++i)
            counts[i] = std::min(counts[i], instants);
        ring[position] = MeanCount(counts, CounterCount);
    } else {
        ring[position] = CommonScaleCount(counts, calibrations, CounterCount);
        for (ULONG i = 0; i < CounterCount; ++i)
            Counters[i].Calibration = calibrations[i];
    }
    if (PartialPeriod)
        PartialPeriod = false;
    else if (FilledSlots + 1 < Parameters.BufferSize)
        ++FilledSlots;
    ++position;
    if (ULONG(position) == Parameters.BufferSize) position = 0;
    ring[position] = 0;
    WritePos = position;
    LeaveEngineLock();
}

namespace {

// Slow counting: one random instant in every step of the grid, counted when the processor was free
// at it. The random pick keeps a periodic load from locking onto the grid. Returns when slow
// counting is switched off.
void SampleIdleInstants(std::atomic<ULONG>& count, ULONG processorIndex) {
    std::minstd_rand random(
        static_cast<std::minstd_rand::result_type>(DosQueryMonotonicTime() + processorIndex));
    ULONGLONG runDelay = 0;
    bool haveRunDelay = DosQueryRunDelay(&runDelay) == NO_ERROR;
    SamplingGrid grid{};
    ULONG period = 0;
    while (LoadShared(Parameters.Flags) & PF_SLOWCOUNT) {
        // A new period gives a new step; the grid starts afresh from now.
        if (const ULONG current = LoadShared(Parameters.Period); current != period) {
            period = current;
            grid = SamplingGrid{DosQueryMonotonicTime(), SamplingStepFor(period), 0, 0};
        }
        ULONGLONG instant = 0;
        const ULONGLONG offset = std::uniform_int_distribution<ULONGLONG>(0, grid.Step - 1)(random);
        if (!PlaceInstant(&grid, offset, &instant)) continue;
        DosSleepUntil(instant);
        const ULONGLONG woke = DosQueryMonotonicTime();
        ULONGLONG delay = woke > instant ? woke - instant : 0;
        ULONGLONG busyDelay = BusyLatenessFor(grid.Step);
        ULONGLONG nowRunDelay = 0;
        if (haveRunDelay && DosQueryRunDelay(&nowRunDelay) == NO_ERROR) {
            delay = nowRunDelay - runDelay;
            busyDelay = BUSY_RUN_DELAY_NS;
            runDelay = nowRunDelay;
        } else {
            haveRunDelay = false;
        }
        if (JudgeWake(&grid, woke, delay, busyDelay)) count.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace

// Normal counting is one increment and one yield per pass: the counter is the measuring
// instrument, and its rate is the processor's idle speed.
void CounterThread(ULONG processorIndex) {
    std::atomic<ULONG>& count = Counters[processorIndex].Count;
    for (;;) {
        if (LoadShared(Parameters.Flags) & PF_SLOWCOUNT) SampleIdleInstants(count, processorIndex);
        count.fetch_add(1, std::memory_order_relaxed);
        DosSleep(0);
    }
}

void TimerThread(ULONG /*unused*/) {
    for (;;) {
        DosSleep(LoadShared(Parameters.Period));
        ClosePeriod();
        DosPostEventSem(TimingSemaphore);
    }
}

void StartSampler(HWND client) {
    ULONG processors[MAX_COUNTERS];
    const ULONG processorCount = DosQueryProcessors(processors, MAX_COUNTERS);
    bool failed = processorCount == 0;
    CounterCount = processorCount;
    ResetCurrentCount();
    ClearCalibrations();

    failed |= DosCreateEventSem(TIMING_SEMAPHORE_NAME, &TimingSemaphore, 0, FALSE) != NO_ERROR;
    for (ULONG i = 0; i < CounterCount; ++i)
        failed |= DosCreateThread(&CounterThreads[i], CounterThread, i, 0, THREAD_STACK_SIZE) != NO_ERROR;
    failed |= DosCreateThread(&TimerThreadId, TimerThread, 0, 0, THREAD_STACK_SIZE) != NO_ERROR;
    failed |= DosCreateThread(&DisplayThreadId, DisplayThread, client, 0, THREAD_STACK_SIZE) != NO_ERROR;
    // A thread that did not start has no identifier to set (0 would name the calling thread);
    // its failure is already counted.
    for (ULONG i = 0; i < CounterCount; ++i) {
        if (CounterThreads[i] == 0) continue;
        failed |= DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, -31, CounterThreads[i]) != NO_ERROR;
        failed |= DosSetThreadAffinity(CounterThreads[i], processors[i]) != NO_ERROR;
    }
    if (TimerThreadId != 0)
        failed |= DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, 31, TimerThreadId) != NO_ERROR;
    failed |= DosExitList(EXIT_LIST_ORDER_1 | EXLST_ADD, PoolExitRoutine) != NO_ERROR;
    if (failed) FatalError(CONTEXT_CLIENT_WM_CREATE, ERR_BADRETURN);
}

namespace {

// Kills the counters and the timer, and with all set also the consumer and threads that have no
// identifier (which fails); forgets them. True when a kill failed.
bool KillSamplerThreads(bool all) {
    bool failed = false;
    auto kill = [&](TID& thread) {
        if (all || thread != 0) failed |= DosKillThread(thread) != NO_ERROR;
        thread = 0;
    };
    for (ULONG i = 0; i < CounterCount; ++i)
        kill(CounterThreads[i]);
    kill(TimerThreadId);
    if (all) kill(DisplayThreadId);
    return failed;
}

} // namespace

void StopSampler() {
    bool failed = KillSamplerThreads(true);
    failed |= DosCloseEventSem(TimingSemaphore) != NO_ERROR;
    TimingSemaphore = 0;
    if (failed) ReportError(CONTEXT_CLIENT_WM_CLOSE, ERR_BADRETURN);
}

void EndSamplerThreads() {
    KillSamplerThreads(false);
}
