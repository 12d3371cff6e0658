#include "engine/counters.h"

#include "engine/idle_sampling.h"
#include "engine/parameters.h"
#include "engine/period_reading.h"
#include "engine/ring_ops.h"
#include "engine/shared_value.h"
#include "platform/os/dos.h"

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

LiveCounter* Counters;
ULONG CounterSlots;
std::atomic<ULONG> SampledInstants;
std::atomic<bool> RunTimeFault;
ProcessorServices Processors{DosQueryProcessorSlots, DosQueryProcessors, DosSetThreadAffinity, DosQueryThreadTime};

namespace {

constexpr ULONG COUNTER_STACK_SIZE = 16384;

// The processors the meter may run on, as last queried; sized with the table.
std::vector<ULONG> Online;

bool StartCounter(ULONG processor) {
    LiveCounter& counter = Counters[processor];
    counter.Tally.store(0, std::memory_order_relaxed);
    counter.GridStep.store(0, std::memory_order_relaxed); // the new counter lays a grid of its own
    TID thread = 0;
    if (DosCreateThread(&thread, CounterThread, processor, 0, COUNTER_STACK_SIZE) != NO_ERROR) return false;
    bool ok = DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, -31, thread) == NO_ERROR;
    if (Processors.Bind(thread, processor) != NO_ERROR) {
        // Most often the processor went offline again meanwhile: tried again at the next period.
        DosKillThread(thread);
        return ok;
    }
    counter.Thread = thread;
    counter.State = COUNTER_JOINING;
    // Measured from the next close or restart, which takes its first run time.
    counter.RunTimeAtStart = UNREAD_RUN_TIME;
    ok &= DosQueryThreadClock(thread, &counter.Clock) == NO_ERROR;
    return ok;
}

bool EndCounter(ULONG processor) {
    LiveCounter& counter = Counters[processor];
    const bool ok = DosKillThread(counter.Thread) == NO_ERROR;
    counter.Thread = 0;
    counter.State = COUNTER_ABSENT;
    return ok;
}

} // namespace

void CreateCounterTable() {
    ReleaseCounterTable(); // one table at a time: a start after a stop makes a fresh one
    CounterSlots = Processors.Slots();
    Counters = new LiveCounter[CounterSlots]{};
    Online.assign(CounterSlots, 0);
}

void ReleaseCounterTable() {
    delete[] Counters;
    Counters = nullptr;
    CounterSlots = 0;
    Online.clear();
}

bool FollowProcessors() {
    // An empty answer is a failed query, never a machine without processors: nothing changes.
    const ULONG count = Processors.Query(Online.data(), CounterSlots);
    if (count == 0) return true;
    bool ok = true;
    ULONG next = 0; // Online is ascending: one walk over both lists
    for (ULONG processor = 0; processor < CounterSlots; ++processor) {
        const bool wanted = next < count && Online[next] == processor;
        if (wanted) ++next;
        const bool running = Counters[processor].State != COUNTER_ABSENT;
        if (wanted && !running) ok &= StartCounter(processor);
        if (!wanted && running) ok &= EndCounter(processor);
    }
    return ok;
}

bool EndCounters() {
    bool ok = true;
    for (ULONG processor = 0; processor < CounterSlots; ++processor)
        if (Counters[processor].State != COUNTER_ABSENT) ok &= EndCounter(processor);
    return ok;
}

namespace {

ULONGLONG ReadRunTime(const LiveCounter& counter) {
    ULONGLONG runNs = 0;
    return Processors.RunTime(counter.Clock, &runNs) == NO_ERROR ? runNs : UNREAD_RUN_TIME;
}

} // namespace

ULONG CurrentCount() {
    const bool slow = LoadShared(Parameters.Flags) & PF_SLOWCOUNT;
    const ULONG period = LoadShared(Parameters.Period);
    std::vector<ULONG> counts;
    for (ULONG processor = 0; processor < CounterSlots; ++processor) {
        const LiveCounter& counter = Counters[processor];
        if (counter.State != COUNTER_MEASURING) continue;
        ULONG count = 0;
        if (slow) count = TallyCount(counter.Tally.load(std::memory_order_relaxed));
        else if (!RunTimeCount(counter.RunTimeAtStart, ReadRunTime(counter), 0, period, &count)) continue;
        counts.push_back(count);
    }
    return MeanCount(counts.data(), static_cast<ULONG>(counts.size()));
}

void RestartCounters() {
    for (ULONG processor = 0; processor < CounterSlots; ++processor) {
        LiveCounter& counter = Counters[processor];
        counter.Tally.store(0, std::memory_order_relaxed);
        if (counter.State == COUNTER_ABSENT) continue;
        counter.RunTimeAtStart = ReadRunTime(counter);
        if (counter.State == COUNTER_JOINING) counter.State = COUNTER_MEASURING;
    }
}

bool TakeRunTime(LiveCounter& counter, ULONGLONG elapsedNs, ULONG periodMs, ULONG* count) {
    if (counter.State == COUNTER_ABSENT) return false;
    const ULONGLONG start = counter.RunTimeAtStart;
    const ULONGLONG end = ReadRunTime(counter);
    counter.RunTimeAtStart = end;
    if (end == UNREAD_RUN_TIME || (start != UNREAD_RUN_TIME && end < start)) {
        RunTimeFault.store(true, std::memory_order_relaxed);
        return false;
    }
    return counter.State == COUNTER_MEASURING && RunTimeCount(start, end, elapsedNs, periodMs, count);
}

ULONG JudgeStepsBefore(LiveCounter& counter, ULONGLONG step) {
    ULONGLONG first = counter.UnjudgedStep.load(std::memory_order_relaxed);
    while (first < step && !counter.UnjudgedStep.compare_exchange_weak(first, step, std::memory_order_relaxed)) {
    }
    return first < step ? static_cast<ULONG>(step - first) : 0;
}

ULONG JudgeOverdueSteps(LiveCounter& counter, ULONGLONG now) {
    const ULONG version = counter.GridVersion.load(std::memory_order_acquire);
    if (version & 1) return 0;
    const ULONGLONG origin = counter.GridOrigin.load(std::memory_order_relaxed);
    const ULONGLONG step = counter.GridStep.load(std::memory_order_relaxed);
    const ULONGLONG pending = counter.PendingInstant.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (counter.GridVersion.load(std::memory_order_relaxed) != version) return 0;
    if (step == 0 || now < origin + OVERDUE_AFTER_NS) return 0;
    // Every step that ended that long ago, and the pending instant's own step once it passed that
    // long ago: an idle processor would have let the counter judge them by now.
    ULONGLONG before = (now - OVERDUE_AFTER_NS - origin) / step;
    if (pending >= origin && pending + OVERDUE_AFTER_NS <= now) before = std::max(before, (pending - origin) / step + 1);
    return JudgeStepsBefore(counter, before);
}

namespace {

// Slow counting: one random instant in every step of the grid, counted when the processor was free
// at it; every step the grid passes is an instant judged. The random pick keeps a periodic load
// from locking onto the grid. Returns when slow counting is switched off.
void SampleIdleInstants(LiveCounter& counter, ULONG processor) {
    std::atomic<ULONGLONG>& tally = counter.Tally;
    std::minstd_rand random(static_cast<std::minstd_rand::result_type>(DosQueryMonotonicTime() + processor));
    ULONGLONG runDelay = 0;
    bool haveRunDelay = DosQueryRunDelay(&runDelay) == NO_ERROR;
    SamplingGrid grid{};
    ULONG period = 0;
    ULONG instants = 0;
    ULONGLONG busyLateness = 0;
    while (LoadShared(Parameters.Flags) & PF_SLOWCOUNT) {
        // A new period, or a new number of instants to sample, gives a new step; the grid starts
        // afresh from now.
        const ULONG currentPeriod = LoadShared(Parameters.Period);
        const ULONG currentInstants = SampledInstants.load(std::memory_order_relaxed);
        if (grid.Step == 0 || currentPeriod != period || currentInstants != instants) {
            period = currentPeriod;
            instants = currentInstants;
            grid = SamplingGrid{DosQueryMonotonicTime(), SamplingStepFor(period, instants), 0, 0};
            busyLateness = BusyLatenessFor(SamplingStepFor(period));
            // The timer reads the grid at a period's close: never half of it.
            counter.GridVersion.fetch_add(1, std::memory_order_acq_rel);
            counter.GridOrigin.store(grid.Origin, std::memory_order_relaxed);
            counter.GridStep.store(grid.Step, std::memory_order_relaxed);
            counter.UnjudgedStep.store(0, std::memory_order_relaxed);
            counter.GridVersion.fetch_add(1, std::memory_order_release);
        }
        ULONGLONG instant = 0;
        const ULONGLONG offset = std::uniform_int_distribution<ULONGLONG>(0, grid.Step - 1)(random);
        if (!PlaceInstant(&grid, offset, &instant)) {
            tally.fetch_add(TallyOf(JudgeStepsBefore(counter, grid.Index), 0), std::memory_order_relaxed);
            continue;
        }
        counter.PendingInstant.store(instant, std::memory_order_relaxed);
        DosSleepUntil(instant);
        ULONGLONG woke = DosQueryMonotonicTime();
        ULONGLONG delay = woke > instant ? woke - instant : 0;
        ULONGLONG busyDelay = busyLateness;
        ULONGLONG nowRunDelay = 0;
        if (haveRunDelay && DosQueryRunDelay(&nowRunDelay) == NO_ERROR) {
            delay = nowRunDelay - runDelay;
            busyDelay = BUSY_RUN_DELAY_NS;
            runDelay = nowRunDelay;
            // A counter that slept long may be given the processor at once by the scheduler
            // even while another thread keeps it busy (a few in a hundred such wakes, seen). So
            // a wake that got the processor at once gives it up once: on a free processor it
            // has it back at once, on a busy one only after the other thread's turn.
            if (delay < busyDelay) {
                DosSleep(0);
                if (DosQueryRunDelay(&nowRunDelay) == NO_ERROR) {
                    delay = nowRunDelay - runDelay;
                    runDelay = nowRunDelay;
                    woke = DosQueryMonotonicTime();
                }
            }
        } else {
            haveRunDelay = false;
        }
        const bool idle = JudgeWake(&grid, woke, delay, busyDelay);
        tally.fetch_add(TallyOf(JudgeStepsBefore(counter, grid.Index), idle ? 1 : 0), std::memory_order_relaxed);
    }
}

} // namespace

// Normal counting is one yield per pass: the counter is always ready to run, so the processor time
// it gets is the time nobody else wanted, and the timer reads that time from the counter's clock.
// The yield keeps a nice-19 or idle-class job from sharing the processor with it by weight.
void CounterThread(ULONG processor) {
    for (;;) {
        if (LoadShared(Parameters.Flags) & PF_SLOWCOUNT) SampleIdleInstants(Counters[processor], processor);
        DosSleep(0);
    }
}
