#include "engine/sampler.h"

#include "diag/error_report.h"
#include "diag/report_contexts.h"
#include "engine/consumer.h"
#include "engine/counters.h"
#include "engine/engine_lock.h"
#include "engine/idle_sampling.h"
#include "engine/memory_pool.h"
#include "engine/parameters.h"
#include "engine/period_reading.h"
#include "engine/processor_history.h"
#include "engine/ring_ops.h"
#include "engine/sample_store.h"
#include "engine/shared_value.h"
#include "platform/os/dos.h"

#include <algorithm>
#include <vector>

HEV TimingSemaphore;
std::atomic<ULONGLONG> PeriodStart;

namespace {

constexpr PCSZ TIMING_SEMAPHORE_NAME = "\\SEM32\\TARVO\\TIMING";
constexpr ULONG EXIT_LIST_ORDER_1 = 0x0100;
constexpr ULONGLONG NS_PER_MS = 1'000'000;

// Posted by a restart, so that the timer's wait ends and it waits anew for a whole period.
HEV PeriodRestarted;
TID TimerThreadId;
TID DisplayThreadId;

// The closing period's readings and calibrations, one per measuring processor; sized once for
// each table of counters, so that the real-time timer allocates at its first close only.
std::vector<ULONG> Readings;
std::vector<ULONG> Calibrations;

// Each processor's load in the closing period, into its row at position: its reading as a share
// of what it reads fully idle, the instants of a period in slow counting, its calibration in
// normal counting (scaled by the largest until it has been seen idle, as the mean does).
// Readings holds the measuring counters' readings in processor order.
void RecordProcessorLoads(SHORT position, bool slow, ULONG instants) {
    ULONG largest = 0;
    for (ULONG processor = 0; processor < CounterSlots; ++processor)
        if (Counters[processor].State == COUNTER_MEASURING) largest = std::max(largest, Counters[processor].Calibration);
    const ULONG size = Parameters.BufferSize;
    ULONG measured = 0;
    for (ULONG row = 0; row < HistoryRows; ++row) {
        BYTE load = HISTORY_UNMEASURED;
        if (row < CounterSlots && Counters[row].State == COUNTER_MEASURING) {
            const ULONG calibration = Counters[row].Calibration;
            const ULONG full = slow ? instants : calibration < largest / UNSEEN_IDLE_SHARE ? largest : calibration;
            load = LoadByte(Readings[measured++], full);
        }
        ProcessorHistory[row * size + position] = load;
    }
}

ULONGLONG PeriodEnd() {
    return PeriodStart.load(std::memory_order_relaxed) + ULONGLONG(LoadShared(Parameters.Period)) * NS_PER_MS;
}

} // namespace

bool ClosePeriod(ULONGLONG now) {
    EnterEngineLock();
    if (now < PeriodEnd()) {
        LeaveEngineLock();
        return false;
    }
    const ULONG period = LoadShared(Parameters.Period);
    const ULONGLONG elapsed = now - PeriodStart.load(std::memory_order_relaxed);
    const bool slow = LoadShared(Parameters.Flags) & PF_SLOWCOUNT;
    const ULONG instants = InstantsPerPeriod(period);
    if (Readings.size() < CounterSlots) {
        Readings.resize(CounterSlots);
        Calibrations.resize(CounterSlots);
    }
    ULONG measured = 0;
    for (ULONG processor = 0; processor < CounterSlots; ++processor) {
        LiveCounter& counter = Counters[processor];
        const ULONGLONG tally = counter.Tally.exchange(0, std::memory_order_relaxed);
        if (counter.State != COUNTER_MEASURING) continue;
        // Sampled instants need no common scale: a processor's share of idle instants does not
        // depend on how fast it runs.
        Readings[measured] =
            slow ? InstantShareCount(TallyCount(tally), TallyJudged(tally) + JudgeOverdueSteps(counter, now), instants)
                 : NominalCount(TallyCount(tally), elapsed, period);
        Calibrations[measured] = counter.Calibration;
        ++measured;
    }
    ULONG* ring = SampleRing;
    SHORT position = WritePos;
    if (slow) {
        ring[position] = MeanCount(Readings.data(), measured);
        const double busy = 1.0 - double(ring[position]) / double(instants);
        SampledInstants.store(InstantsToSample(busy, measured, period), std::memory_order_relaxed);
    } else {
        ring[position] = CommonScaleCount(Readings.data(), Calibrations.data(), measured);
        measured = 0;
        for (ULONG processor = 0; processor < CounterSlots; ++processor)
            if (Counters[processor].State == COUNTER_MEASURING)
                Counters[processor].Calibration = Calibrations[measured++];
    }
    RecordProcessorLoads(position, slow, instants);
    // A counter that joined during this period has measured part of it only: it counts from the
    // next one.
    for (ULONG processor = 0; processor < CounterSlots; ++processor)
        if (Counters[processor].State == COUNTER_JOINING) Counters[processor].State = COUNTER_MEASURING;
    if (FilledSlots + 1 < Parameters.BufferSize) ++FilledSlots;
    ++position;
    if (ULONG(position) == Parameters.BufferSize) position = 0;
    ring[position] = 0;
    WritePos = position;
    PeriodStart.store(now, std::memory_order_relaxed);
    LeaveEngineLock();
    return true;
}

void RestartPeriod() {
    EnterEngineLock();
    RestartCounters();
    PeriodStart.store(DosQueryMonotonicTime(), std::memory_order_relaxed);
    if (PeriodRestarted != 0) DosPostEventSem(PeriodRestarted);
    LeaveEngineLock();
}

// Waits for the period's end on the event a restart posts, and looks at the end afresh at each
// wake-up. The wait is in whole milliseconds, rounded up: a period ends up to a millisecond late,
// which its reading allows for, and the timer wakes once a period.
void TimerThread(ULONG /*unused*/) {
    for (;;) {
        ULONG posts = 0;
        DosResetEventSem(PeriodRestarted, &posts);
        const ULONGLONG now = DosQueryMonotonicTime();
        const ULONGLONG end = PeriodEnd();
        if (now < end) {
            DosWaitEventSem(PeriodRestarted, static_cast<ULONG>((end - now + NS_PER_MS - 1) / NS_PER_MS));
            continue;
        }
        if (ClosePeriod(now)) DosPostEventSem(TimingSemaphore);
    }
}

void StartSampler(HWND client) {
    CreateCounterTable();
    SampledInstants = 0; // the first period samples all it holds
    // In slow counting the calibration is known: a fully idle period counts each of its instants.
    if (Parameters.Flags & PF_SLOWCOUNT) StoreShared(Parameters.MaxCount, InstantsPerPeriod(Parameters.Period));

    bool failed = DosCreateEventSem(TIMING_SEMAPHORE_NAME, &TimingSemaphore, 0, FALSE) != NO_ERROR;
    failed |= DosCreateEventSem(nullptr, &PeriodRestarted, 0, FALSE) != NO_ERROR;
    EnterEngineLock();
    failed |= !FollowProcessors();
    bool anyCounter = false;
    for (ULONG processor = 0; processor < CounterSlots; ++processor)
        anyCounter |= Counters[processor].State != COUNTER_ABSENT;
    failed |= !anyCounter;
    RestartPeriod();
    LeaveEngineLock();
    failed |= DosCreateThread(&TimerThreadId, TimerThread, 0, 0, THREAD_STACK_SIZE) != NO_ERROR;
    failed |= DosCreateThread(&DisplayThreadId, DisplayThread, client, 0, THREAD_STACK_SIZE) != NO_ERROR;
    // A thread that did not start has no identifier to set (0 would name the calling thread);
    // its failure is already counted.
    if (TimerThreadId != 0)
        failed |= DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, 31, TimerThreadId) != NO_ERROR;
    failed |= DosExitList(EXIT_LIST_ORDER_1 | EXLST_ADD, PoolExitRoutine) != NO_ERROR;
    if (failed) FatalError(CONTEXT_CLIENT_WM_CREATE, ERR_BADRETURN);
}

namespace {

// Ends the consumer first when all is set (it starts and ends counters as processors come and
// go), then the timer and the counters; forgets them. With all set, a thread without identifier
// counts as a failed kill. True when a kill failed.
bool KillSamplerThreads(bool all) {
    bool failed = false;
    auto kill = [&](TID& thread) {
        if (all || thread != 0) failed |= DosKillThread(thread) != NO_ERROR;
        thread = 0;
    };
    if (all) kill(DisplayThreadId);
    kill(TimerThreadId);
    EnterEngineLock();
    failed |= !EndCounters();
    LeaveEngineLock();
    return failed;
}

} // namespace

void StopSampler() {
    bool failed = KillSamplerThreads(true);
    failed |= DosCloseEventSem(TimingSemaphore) != NO_ERROR;
    failed |= DosCloseEventSem(PeriodRestarted) != NO_ERROR;
    TimingSemaphore = 0;
    PeriodRestarted = 0;
    ReleaseCounterTable();
    if (failed) ReportError(CONTEXT_CLIENT_WM_CLOSE, ERR_BADRETURN);
}

void EndSamplerThreads() {
    KillSamplerThreads(false);
}

void PoolExitRoutine(ULONG /*reason*/) {
    // The sampler's threads may still run here (a fatal error during start-up ends the process
    // while they do): none may touch the ring once it has gone with the pool.
    EndSamplerThreads();
    EnterEngineLock();
    ReadPos = WritePos.load();
    DeallocMemoryPool();
    LeaveEngineLock();
    DosExitList(EXLST_EXIT, nullptr);
}
