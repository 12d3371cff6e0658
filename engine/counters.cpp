#include "engine/counters.h"

#include "engine/engine_lock.h"
#include "engine/idle_sampling.h"
#include "engine/parameters.h"
#include "engine/period_reading.h"
#include "engine/ring_ops.h"
#include "engine/shared_value.h"
#include "engine/shared_with_counters.h"
#include "platform/os/dos.h"

#include <algorithm>
#include <memory>
#include <new>
#include <random>
#include <vector>

LiveCounter*& Counters = SharedWithCounters<LiveCounter*>();
ULONG CounterSlots;
std::atomic<ULONGLONG>& SampledStep = SharedWithCounters<std::atomic<ULONGLONG>>();
std::atomic<bool> RunTimeFault;
ProcessorServices Processors{
    DosQueryProcessorSlots, DosQueryProcessors,  DosSetThreadAffinity,
    DosQueryThreadTime,     DosQueryThreadClock, DosQueryThreadAffinity,
};

namespace {

constexpr ULONG COUNTER_STACK_SIZE = 16384;
// Long enough to leave the run queue, short beside a sampling step.
constexpr ULONGLONG RECHECK_SLEEP_NS = 20'000;

// The processors the meter may run on, as last queried; sized with the table.
std::vector<ULONG> Online;

// Asks the counter to end; it keeps its place until EndedCounter sees it gone.
bool EndCounter(ULONG processor) {
    LiveCounter& counter = Counters[processor];
    const bool ok = DosEndThread(counter.Thread) == NO_ERROR;
    counter.State = ok ? COUNTER_ENDING : COUNTER_ABSENT;
    if (!ok) counter.Thread = 0;
    return ok;
}

// Whether a counter asked to end has ended, waiting up to timeoutMs; an ended one leaves its
// processor's place free.
bool EndedCounter(ULONG processor, ULONG timeoutMs) {
    LiveCounter& counter = Counters[processor];
    if (DosWaitThread(counter.Thread, timeoutMs) == ERROR_TIMEOUT) return false;
    counter.Thread = 0;
    counter.State = COUNTER_ABSENT;
    return true;
}

// Normal counting's counter may go to the idle host (DosCreateIdleThread); slow counting's stays
// here, in the idle class of this process's group (see SlowCounterThread).
APIRET CreateCounterThread(TID* thread, ULONG processor, bool slow) {
    if (!slow) return DosCreateIdleThread(thread, CounterThread, processor, COUNTER_STACK_SIZE);
    if (const APIRET rc = DosCreateThread(thread, SlowCounterThread, processor, 0, COUNTER_STACK_SIZE))
        return rc;
    return DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, -31, *thread);
}

bool StartCounter(ULONG processor) {
    LiveCounter& counter = Counters[processor];
    counter.Tally.store(0, std::memory_order_relaxed);
    counter.SecondDifferences.store(0, std::memory_order_relaxed);
    counter.GridStep.store(0, std::memory_order_relaxed); // the new counter lays a grid of its own
    const bool slow = LoadShared(Parameters.Flags) & PF_SLOWCOUNT;
    TID thread = 0;
    const APIRET created = CreateCounterThread(&thread, processor, slow);
    if (thread == 0) return false;
    counter.Thread = thread;
    counter.Slow = slow;
    counter.State = COUNTER_JOINING;
    // Measured from the next close or restart, which takes its first run time.
    counter.RunTimeAtStart = UNREAD_RUN_TIME;
    bool ok = created == NO_ERROR;
    // A counter that cannot be bound (most often its processor went offline again meanwhile) would
    // share another processor; one without its clock would read some other clock (0 is the wall
    // clock's). Either ends, and the processor is tried again at the next call.
    if (Processors.Bind(thread, processor) != NO_ERROR) {
        EndCounter(processor);
        return ok;
    }
    if (Processors.Clock(thread, &counter.Clock) != NO_ERROR) {
        EndCounter(processor);
        return false;
    }
    return ok;
}

// A counter whose mask another program rewrote (taskset -a -p gives every thread of the process
// the new set) runs unbound, and would read some free processor's idleness as its own: bound
// again, and measured from the next whole period. One that cannot be bound again ends. One whose
// thread is gone (the process that ran it was killed) would count nothing: it ends, and a new one
// starts at the next call.
bool KeepBound(ULONG processor) {
    LiveCounter& counter = Counters[processor];
    ULONG bound = processor;
    const APIRET rc = Processors.BoundTo(counter.Thread, &bound);
    if (rc == ERROR_INVALID_THREADID) {
        EndCounter(processor);
        return true;
    }
    if (rc != NO_ERROR || bound == processor) return true;
    if (Processors.Bind(counter.Thread, processor) != NO_ERROR) return EndCounter(processor);
    counter.State = COUNTER_JOINING;
    return true;
}

// Whether the thread a switch of mode replaced has ended, without waiting; false while it runs.
bool LeftCounter(ULONG processor) {
    LiveCounter& counter = Counters[processor];
    if (counter.Leaving != 0 && DosWaitThread(counter.Leaving, 0) == ERROR_TIMEOUT) return false;
    counter.Leaving = 0;
    return true;
}

// A counter of the mode not in effect. Its replacement starts at once, and it ends on its own
// time; one whose processor still has a thread leaving (two switches in quick succession) ends
// first, and is replaced once both have gone.
bool SwitchCounter(ULONG processor) {
    LiveCounter& counter = Counters[processor];
    if (counter.Leaving != 0) return EndCounter(processor);
    const bool ended = DosEndThread(counter.Thread) == NO_ERROR;
    counter.Leaving = ended ? counter.Thread : 0;
    counter.Thread = 0;
    counter.State = COUNTER_ABSENT;
    return StartCounter(processor) && ended;
}

} // namespace

void CreateCounterTable() {
    ReleaseCounterTable(); // one table at a time: a start after a stop makes a fresh one
    const ULONG slots = Processors.Slots();
    void* table = nullptr;
    if (DosAllocSharedMem(&table, slots * static_cast<ULONG>(sizeof(LiveCounter))) != NO_ERROR) return;
    CounterSlots = slots;
    Counters = static_cast<LiveCounter*>(table);
    for (ULONG processor = 0; processor < CounterSlots; ++processor)
        new (&Counters[processor]) LiveCounter{};
    Online.assign(CounterSlots, 0);
}

void ReleaseCounterTable() {
    bool abandoned = false;
    for (ULONG processor = 0; processor < CounterSlots; ++processor)
        abandoned |= Counters[processor].State == COUNTER_ENDING || Counters[processor].Leaving != 0;
    // A counter that has not ended yet may still write to its entry: the table stays with it, a few
    // cache lines until the process ends.
    if (!abandoned && Counters) DosFreeSharedMem(Counters);
    Counters = nullptr;
    CounterSlots = 0;
    Online.clear();
}

bool FollowProcessors() {
    // An empty answer is a failed query, never a machine without processors: nothing changes.
    const ULONG count = Processors.Query(Online.data(), CounterSlots);
    if (count == 0) return true;
    const bool slow = LoadShared(Parameters.Flags) & PF_SLOWCOUNT;
    bool ok = true;
    ULONG next = 0; // Online is ascending: one walk over both lists
    for (ULONG processor = 0; processor < CounterSlots; ++processor) {
        const bool wanted = next < count && Online[next] == processor;
        if (wanted) ++next;
        const bool free = LeftCounter(processor);
        const CounterState state = Counters[processor].State;
        if (state == COUNTER_ENDING) {
            if (wanted && free && EndedCounter(processor, 0)) ok &= StartCounter(processor);
        } else if (state == COUNTER_ABSENT) {
            if (wanted && free) ok &= StartCounter(processor);
        } else if (!wanted) {
            ok &= EndCounter(processor);
        } else {
            ok &= Counters[processor].Slow == slow ? KeepBound(processor) : SwitchCounter(processor);
        }
    }
    return ok;
}

bool EndCounters() {
    bool ok = true;
    EnterEngineLock();
    for (ULONG processor = 0; processor < CounterSlots; ++processor) {
        const CounterState state = Counters[processor].State;
        if (state == COUNTER_JOINING || state == COUNTER_MEASURING) ok &= EndCounter(processor);
    }
    LeaveEngineLock();
    // Together: each wait is what is left of the one bound.
    const ULONGLONG deadline = DosQueryMonotonicTime() + ULONGLONG(COUNTER_END_WAIT_MS) * 1'000'000u;
    const auto waitFor = [&](TID thread) {
        const ULONGLONG now = DosQueryMonotonicTime();
        const ULONG left = now < deadline ? static_cast<ULONG>((deadline - now + 999'999u) / 1'000'000u) : 0;
        return DosWaitThread(thread, left) != ERROR_TIMEOUT;
    };
    for (ULONG processor = 0; processor < CounterSlots; ++processor) {
        EnterEngineLock();
        const TID thread = Counters[processor].State == COUNTER_ENDING ? Counters[processor].Thread : 0;
        const TID leaving = Counters[processor].Leaving;
        LeaveEngineLock();
        const bool threadEnded = thread != 0 && waitFor(thread);
        const bool leavingEnded = leaving != 0 && waitFor(leaving);
        EnterEngineLock();
        if (threadEnded) {
            Counters[processor].Thread = 0;
            Counters[processor].State = COUNTER_ABSENT;
        }
        if (leavingEnded) Counters[processor].Leaving = 0;
        LeaveEngineLock();
    }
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
        if (slow)
            count = TallyCount(counter.Tally.load(std::memory_order_relaxed));
        else if (!RunTimeCount(counter.RunTimeAtStart, ReadRunTime(counter), 0, period, &count))
            continue;
        counts.push_back(count);
    }
    return MeanCount(counts.data(), static_cast<ULONG>(counts.size()));
}

void RestartCounters() {
    for (ULONG processor = 0; processor < CounterSlots; ++processor) {
        LiveCounter& counter = Counters[processor];
        counter.Tally.store(0, std::memory_order_relaxed);
        counter.SecondDifferences.store(0, std::memory_order_relaxed);
        if (counter.State != COUNTER_JOINING && counter.State != COUNTER_MEASURING) continue;
        counter.RunTimeAtStart = ReadRunTime(counter);
        if (counter.State == COUNTER_JOINING) counter.State = COUNTER_MEASURING;
    }
}

bool TakeRunTime(LiveCounter& counter, ULONGLONG elapsedNs, ULONG periodMs, ULONG* count) {
    // An ending counter's clock goes with its thread: no fault.
    if (counter.State != COUNTER_JOINING && counter.State != COUNTER_MEASURING) return false;
    const ULONGLONG start = counter.RunTimeAtStart;
    const ULONGLONG end = ReadRunTime(counter);
    counter.RunTimeAtStart = end;
    if (end == UNREAD_RUN_TIME || (start != UNREAD_RUN_TIME && end < start)) {
        RunTimeFault.store(true, std::memory_order_relaxed);
        return false;
    }
    return counter.State == COUNTER_MEASURING && RunTimeCount(start, end, elapsedNs, periodMs, count);
}

namespace {

// The first unjudged step in the low bits, and in the high ones the tag of the grid it belongs to:
// the grid's version, halved (it is even once the grid is laid), modulo 2^16. 2^48 steps of 0.1 ms
// last centuries; a timer would have to stall through 2^16 new grids to mistake one for another.
constexpr int STEP_BITS = 48;
constexpr ULONGLONG STEP_MASK = (ULONGLONG(1) << STEP_BITS) - 1;

constexpr ULONGLONG Unjudged(ULONG version, ULONGLONG step) {
    return (ULONGLONG(version >> 1) << STEP_BITS) | (step & STEP_MASK);
}

// Marks the steps before step of the grid of the given version as judged; 0 when another grid has
// been laid since (its steps are not these).
ULONG JudgeStepsOfGrid(LiveCounter& counter, ULONG version, ULONGLONG step) {
    const ULONGLONG wanted = Unjudged(version, step);
    ULONGLONG word = counter.UnjudgedStep.load(std::memory_order_relaxed);
    for (;;) {
        if ((word & ~STEP_MASK) != (wanted & ~STEP_MASK) || word >= wanted) return 0;
        if (counter.UnjudgedStep.compare_exchange_weak(word, wanted, std::memory_order_relaxed))
            return static_cast<ULONG>(wanted - word);
    }
}

} // namespace

ULONG JudgeStepsBefore(LiveCounter& counter, ULONGLONG step) {
    // The counter lays its grids itself: the version it reads is its current grid's.
    return JudgeStepsOfGrid(counter, counter.GridVersion.load(std::memory_order_relaxed), step);
}

void LayGrid(LiveCounter& counter, ULONGLONG origin, ULONGLONG step) {
    // The timer reads the grid at a period's close: never half of it.
    const ULONG version = counter.GridVersion.fetch_add(1, std::memory_order_acq_rel) + 2;
    counter.GridOrigin.store(origin, std::memory_order_relaxed);
    counter.GridStep.store(step, std::memory_order_relaxed);
    counter.UnjudgedStep.store(Unjudged(version, 0), std::memory_order_relaxed);
    counter.GridVersion.fetch_add(1, std::memory_order_release);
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
    if (pending >= origin && pending + OVERDUE_AFTER_NS <= now)
        before = std::max(before, (pending - origin) / step + 1);
    return JudgeStepsOfGrid(counter, version, before);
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
    ULONGLONG sampledStep = 0;
    ULONGLONG busyLateness = 0;
    VerdictRun verdicts;
    while (LoadShared(Parameters.Flags) & PF_SLOWCOUNT) {
        // A new period, or a new step to sample at, gives a new grid, starting afresh from now.
        const ULONG currentPeriod = LoadShared(Parameters.Period);
        const ULONGLONG currentStep = SampledStep.load(std::memory_order_relaxed);
        if (grid.Step == 0 || currentPeriod != period || currentStep != sampledStep) {
            period = currentPeriod;
            sampledStep = currentStep;
            grid =
                SamplingGrid{DosQueryMonotonicTime(), std::max(sampledStep, SamplingStepFor(period)), 0, 0};
            busyLateness = BusyLatenessFor(SamplingStepFor(period));
            LayGrid(counter, grid.Origin, grid.Step);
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
            // has it back at once, on a busy one only after the other thread's turn. A yield
            // gives it up only within the counter's own scheduling group, but costs nothing on a
            // free processor; a short sleep gives it up to every group (an idle-class wake
            // preempts nobody), for one more wake-up. The sleep is spent where a busy processor
            // is likely, after an instant judged busy: a full load elsewhere is then read whole,
            // and an idle machine wakes no more often.
            if (delay < busyDelay) {
                if (verdicts.LastBusy())
                    DosSleepUntil(DosQueryMonotonicTime() + RECHECK_SLEEP_NS);
                else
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
        // Only a bend in the verdicts is written: under a steady load, nothing.
        const ULONG second = verdicts.Add(!idle);
        if (second != 0) counter.SecondDifferences.fetch_add(second, std::memory_order_relaxed);
        tally.fetch_add(TallyOf(JudgeStepsBefore(counter, grid.Index), idle ? 1 : 0),
                        std::memory_order_relaxed);
    }
}

} // namespace

// Normal counting is one yield per pass: the counter is always ready to run, so the processor time
// it gets is the time nobody else wanted, and the timer reads that time from the counter's clock.
// The yield keeps a nice-19 or idle-class job from sharing the processor with it by weight.
void CounterThread(ULONG /*processor*/) {
    for (;;)
        DosSleep(0);
}

// Once slow counting is switched off, the engine replaces this counter (FollowProcessors); until
// it is ended, it sleeps.
void SlowCounterThread(ULONG processor) {
    SampleIdleInstants(Counters[processor], processor);
    for (;;)
        DosSleep(SEM_INDEFINITE_WAIT);
}
