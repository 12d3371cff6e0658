// The idle counters: one counter thread on each processor the meter may run on, each bound to its
// processor and tallying the period in progress into its own cache line. They follow the
// processors: one that goes offline, or leaves the process's affinity, loses its counter (the
// kernel would unbind it, and it would halve another processor's count); one that comes back or
// joins later gets a counter bound to it.
#pragma once

#include "platform/os/os2types.h"

#include <atomic>

// Where a processor's counter stands in the period in progress. Changed under the engine lock.
enum CounterState : unsigned char {
    COUNTER_ABSENT,    // no counter: the processor is offline, or the meter may not run on it
    COUNTER_JOINING,   // started during the period in progress: measured from the next one
    COUNTER_MEASURING, // bound and counting since the period in progress began
    COUNTER_ENDING,    // asked to end and not seen ended yet: no new counter takes its place
};

struct alignas(64) LiveCounter {
    std::atomic<ULONGLONG> Tally; // slow counting; see TallyOf
    // Slow counting: the period's squared second differences of the counter's verdicts (see
    // VerdictRun, MeasuredInstants). Taken with the tally at a period's close.
    std::atomic<ULONG> SecondDifferences;
    CounterState State;
    TID Thread;
    bool Slow; // the counting its thread does: a switch of mode replaces the thread
    // The thread of the other mode that a switch replaced, asked to end and not seen ended yet; 0
    // when none. It writes nothing that the new one reads, and no counter of its mode starts here
    // until it has ended.
    TID Leaving;
    // Normal counting: the counter thread's processor-time clock, and its run time when the period
    // in progress began (UNREAD_RUN_TIME when not known). Under the engine lock.
    HCLOCK Clock;
    ULONGLONG RunTimeAtStart;
    // Slow counting: the counter's grid, and the first of its steps not judged yet. A counter kept
    // waiting for its processor judges the steps that passed meanwhile only when it runs again;
    // the timer judges them busy at a period's close instead, so that they count in the period
    // they lay in. The version is odd while the counter lays a new grid (it takes no lock: it may
    // be kept waiting for its processor for seconds). The first unjudged step carries its grid's
    // tag in its top bits, so that the timer's judgement of an old grid's steps cannot
    // land in a grid laid meanwhile.
    std::atomic<ULONG> GridVersion;
    std::atomic<ULONGLONG> GridOrigin;
    std::atomic<ULONGLONG> GridStep;
    std::atomic<ULONGLONG> UnjudgedStep;
    std::atomic<ULONGLONG> PendingInstant; // the instant it sleeps to, or slept to and waits after
};

// One per processor number, 0 .. CounterSlots - 1; null before StartSampler. The table, this
// pointer and SampledStep are in shared memory: the counters may run in the idle host.
extern LiveCounter*& Counters;
extern ULONG CounterSlots;

// Slow counting: the step of each counter's grid in ns (see GridStepFor); set at each period's
// close, 0 for the finest the period allows (SamplingStepFor).
extern std::atomic<ULONGLONG>& SampledStep;

// How the engine learns and binds its processors, and reads its counters' run time. Tests stand
// their own here to run the engine on a machine of any size.
struct ProcessorServices {
    ULONG (*Slots)();                                  // processor numbers there may ever be
    ULONG (*Query)(ULONG* processors, ULONG capacity); // those the meter may run on now, ascending
    APIRET (*Bind)(TID thread, ULONG processor);
    APIRET (*RunTime)(HCLOCK clock, ULONGLONG* runNs); // a counter thread's processor time so far
    APIRET (*Clock)(TID thread, HCLOCK* clock);        // the clock RunTime reads
    APIRET (*BoundTo)(TID thread, ULONG* processor);   // its one processor, or ANY_PROCESSOR
};
extern ProcessorServices Processors;

// The table for Processors.Slots() processor numbers, every one absent; released again. Without
// shared memory for it the table is empty, and no counter starts.
void CreateCounterTable();
void ReleaseCounterTable();

// Starts a counter on each processor the meter may now run on that has none, asks those on
// processors it may no longer run on to end, replaces each counter of the counting mode not in
// effect by one of the mode in effect (at once: no period goes unmeasured), and binds again a
// counter whose binding another program undid (it measures from the next whole period). It never
// waits for a counter: an idle-class thread on a busy processor may not run for seconds, and an
// ordinary user cannot lift it out of its class. A counter asked to end keeps its processor's
// place until a later call sees it ended. A processor whose counter could not be started, bound or
// timed gets none now and is tried again at the next call. Callers hold the engine lock. False
// when a counter could not be started, bound or ended.
bool FollowProcessors();
// Asks every counter to end and waits for them together, at most COUNTER_END_WAIT_MS in all.
// Callers do not hold the engine lock, and nothing else follows the processors meanwhile. A
// counter still running after the wait is left to end on its own, and the table stays for it
// (ReleaseCounterTable). False when a counter could not be asked to end.
inline constexpr ULONG COUNTER_END_WAIT_MS = 1000;
bool EndCounters();

// What the engine does to the period in progress, done to the live counters. Callers hold the
// engine lock.
ULONG CurrentCount(); // the mean of the measuring counters' counts so far
// Every tally to 0 and every run time taken afresh; counters that joined during the period measure
// from here on.
void RestartCounters();

// Normal counting, at a period's close: the counter's count of the period that lasted elapsedNs
// (see RunTimeCount), and its run time now begins the next period. False for an absent counter, a
// counter that joined during the period or is ending, and one whose run time could not be read or
// went backwards; the last two set RunTimeFault. Callers hold the engine lock.
bool TakeRunTime(LiveCounter& counter, ULONGLONG elapsedNs, ULONG periodMs, ULONG* count);
// Set when a counter's run time could not be read or went backwards; the consumer reports it.
extern std::atomic<bool> RunTimeFault;

// Slow counting, on the counter's thread: marks the steps of its grid before step as judged, and
// returns how many were not judged yet. The timer judges too (JudgeOverdueSteps); each step is
// counted once.
ULONG JudgeStepsBefore(LiveCounter& counter, ULONGLONG step);
// Lays a new grid of the given origin and step, every step unjudged; on the counter's thread.
void LayGrid(LiveCounter& counter, ULONGLONG origin, ULONGLONG step);
// The steps of the counter's grid whose instants passed more than OVERDUE_AFTER_NS before now
// without being judged: the counter waited for its processor through them. Judged here, as busy;
// 0 while the counter lays a new grid.
inline constexpr ULONGLONG OVERDUE_AFTER_NS = 1'000'000;
ULONG JudgeOverdueSteps(LiveCounter& counter, ULONGLONG now);

// The two counter threads. Normal counting needs only the processor time it gets, and may run in
// the idle host, where it takes the least from work in other sessions; slow counting judges
// instants by the wait its wakes meet, which tells a busy processor from a free one only beside
// work of its own scheduling group, so it stays in this process (doc/idle-groups.md).
void CounterThread(ULONG processor);
void SlowCounterThread(ULONG processor);
