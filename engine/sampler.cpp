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

// The closing period's readings: one per measured processor, for the mean, and by processor
// number, NO_READING where a processor measured nothing. Sized once for each table of counters,
// so that the real-time timer allocates at its first close only.
std::vector<ULONG> Readings;
std::vector<ULONG> ReadingOf;
constexpr ULONG NO_READING = ~0u;
// Slow counting: a processor none of whose instants fell in the period (its grid's step is longer
// than the period). Its row keeps the sample before: it was not looked at, not found changed.
constexpr ULONG NOT_LOOKED_AT = ~0u - 1;

// Slow counting's recent periods: what the next period's sample is sized for.
RecentInstants Recent;

// Each processor's load in the closing period, into its row at position: its reading as a share
// of what a fully idle period counts.
void RecordProcessorLoads(SHORT position, ULONG full) {
    const ULONG size = Parameters.BufferSize;
    const SHORT previous = position == 0 ? SHORT(size - 1) : SHORT(position - 1);
    for (ULONG row = 0; row < HistoryRows; ++row) {
        const ULONG reading = row < CounterSlots ? ReadingOf[row] : NO_READING;
        BYTE* samples = ProcessorHistory + row * size;
        if (reading == NOT_LOOKED_AT)
            samples[position] = samples[previous];
        else
            samples[position] = reading != NO_READING ? LoadByte(reading, full) : HISTORY_UNMEASURED;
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
    const ULONG full = FullCount(period, slow); // each processor's load is 1 - reading / full
    if (Readings.size() < CounterSlots) {
        Readings.resize(CounterSlots);
        ReadingOf.resize(CounterSlots);
    }
    ULONG measured = 0;  // processors with a reading of this period
    ULONG measuring = 0; // slow counting: processors measuring, looked at in this period or not
    PeriodInstants instants{0, 0, 0};
    for (ULONG processor = 0; processor < CounterSlots; ++processor) {
        LiveCounter& counter = Counters[processor];
        const ULONGLONG tally = counter.Tally.exchange(0, std::memory_order_relaxed);
        const ULONG differences = counter.SecondDifferences.exchange(0, std::memory_order_relaxed);
        ULONG runTime = 0;
        const bool timed = !slow && TakeRunTime(counter, elapsed, period, &runTime);
        ReadingOf[processor] = NO_READING;
        if (counter.State != COUNTER_MEASURING || (!slow && !timed)) continue;
        if (slow) {
            const ULONG judged = TallyJudged(tally) + JudgeOverdueSteps(counter, now);
            const ULONG idle = std::min(TallyCount(tally), judged);
            ++measuring;
            instants.Judged += judged;
            instants.Busy += judged - idle;
            instants.SecondDifferences += differences;
            // A counter that never ran has laid no grid, and reads busy; one whose grid had no
            // instant in this period was not looked at.
            if (judged == 0 && counter.GridStep.load(std::memory_order_relaxed) != 0) {
                ReadingOf[processor] = NOT_LOOKED_AT;
                continue;
            }
            Readings[measured] = InstantShareCount(idle, judged, full);
        } else {
            Readings[measured] = runTime;
        }
        ReadingOf[processor] = Readings[measured];
        ++measured;
    }
    ULONG* ring = SampleRing;
    SHORT position = WritePos;
    // A period that no processor's run time could measure keeps the reading before it: read as 0
    // it would draw a spike of full load.
    const SHORT previous = position == 0 ? SHORT(Parameters.BufferSize - 1) : SHORT(position - 1);
    // So does a period in which slow counting looked at none of its processors.
    const bool unmeasured = measured == 0 && (!slow || measuring != 0);
    ring[position] = unmeasured ? ring[previous] : MeanCount(Readings.data(), measured);
    if (slow) {
        const double busy = Recent.Add(instants);
        const bool each = LoadShared(Parameters.Flags) & PF_EACHPROCESSOR;
        const ULONG inAll = InstantsToSample(busy, instants, Recent.Window());
        SampledStep.store(GridStepFor(inAll, measuring, period, each), std::memory_order_relaxed);
    }
    RecordProcessorLoads(position, full);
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

void AdoptFullCount() {
    const ULONG full = FullCount(Parameters.Period, Parameters.Flags & PF_SLOWCOUNT);
    const ULONG stored = Parameters.MaxCount;
    ULONG* ring = SampleRing;
    std::replace(ring, ring + Parameters.BufferSize, stored, full);
    StoreShared(Parameters.MaxCount, full);
}

void RestartPeriod() {
    EnterEngineLock();
    RestartCounters();
    // The load before a new period or counting mode sizes nothing after it: the first period
    // samples all it holds.
    Recent.Forget();
    SampledStep.store(0, std::memory_order_relaxed);
    PeriodStart.store(DosQueryMonotonicTime(), std::memory_order_relaxed);
    if (PeriodRestarted != 0) DosPostEventSem(PeriodRestarted);
    LeaveEngineLock();
}

namespace {

// The period's end is read under the lock, with the counters' readings: a close that waited for
// the lock would otherwise end its period before the wait and read the counters after it, and the
// next period would lack the time of the wait (a wait of a whole period read as full load).
bool CloseDuePeriod() {
    EnterEngineLock();
    const bool closed = ClosePeriod(DosQueryMonotonicTime());
    LeaveEngineLock();
    return closed;
}

} // namespace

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
        if (CloseDuePeriod()) DosPostEventSem(TimingSemaphore);
    }
}

void StartSampler(HWND client) {
    CreateCounterTable();
    SampledStep = 0; // the first period samples all it holds
    AdoptFullCount();

    bool semaphores = DosCreateEventSem(TIMING_SEMAPHORE_NAME, &TimingSemaphore, 0, FALSE) == NO_ERROR;
    semaphores &= DosCreateEventSem(nullptr, &PeriodRestarted, 0, FALSE) == NO_ERROR;
    bool failed = !semaphores;
    EnterEngineLock();
    failed |= !FollowProcessors();
    bool anyCounter = false;
    for (ULONG processor = 0; processor < CounterSlots; ++processor)
        anyCounter |= Counters[processor].State == COUNTER_JOINING;
    failed |= !anyCounter;
    RestartPeriod();
    LeaveEngineLock();
    // The timer and the consumer wait on the semaphores: without them they would only spin, and
    // the consumer would start counters again after the fatal report's exit routine ended them.
    if (semaphores) {
        failed |= DosCreateThread(&TimerThreadId, TimerThread, 0, 0, THREAD_STACK_SIZE) != NO_ERROR;
        failed |= DosCreateThread(&DisplayThreadId, DisplayThread, client, 0, THREAD_STACK_SIZE) != NO_ERROR;
    }
    // A thread that did not start has no identifier to set (0 would name the calling thread);
    // its failure is already counted.
    if (TimerThreadId != 0)
        failed |= DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, 31, TimerThreadId) != NO_ERROR;
    failed |= DosExitList(EXIT_LIST_ORDER_1 | EXLST_ADD, PoolExitRoutine) != NO_ERROR;
    if (failed) FatalError(CONTEXT_CLIENT_WM_CREATE, ERR_BADRETURN);
}

namespace {

// How long the exit routine waits for the consumer, which may be writing a report to a listener
// that does not read.
constexpr ULONG CONSUMER_END_WAIT_MS = 1000;

// Ends the consumer first (it starts and ends counters as processors come and go), then the timer
// and the counters; forgets them. With all set, a thread without identifier counts as a failed
// kill. Without it (the process is ending) the consumer gets a bounded wait and the calling
// thread is left alone. True when a kill failed.
bool KillSamplerThreads(bool all) {
    bool failed = false;
    auto kill = [&](TID& thread) {
        if (all || thread != 0) failed |= DosKillThread(thread) != NO_ERROR;
        thread = 0;
    };
    if (all)
        kill(DisplayThreadId);
    else if (DisplayThreadId != 0 && DosEndThread(DisplayThreadId) == NO_ERROR)
        DosWaitThread(DisplayThreadId, CONSUMER_END_WAIT_MS);
    kill(TimerThreadId);
    failed |= !EndCounters();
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
