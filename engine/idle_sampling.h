// Slow counting's measure: idle instants sampled on a grid. Each processor's counter picks one
// random instant in every step of the grid, sleeps until it, and counts the instant when it got
// the processor at once. A fully idle period counts one per step, so count / MaxCount is the share
// of the period's instants at which the processor was free: a measure of time, not of speed.
// Pure functions: no clock, no lock, no shared state.
#pragma once

#include "platform/os/os2types.h"

#include <cstddef>

// The grid's step, the 2 ms that slow counting has always slept between counts.
inline constexpr ULONGLONG SAMPLING_STEP_NS = 2'000'000;
// Short periods get finer steps so that a period holds at least this many instants (at 100 ms,
// 1 ms steps): fewer would make one period's reading jump by several points from chance alone.
inline constexpr ULONG MIN_INSTANTS_PER_PERIOD = 100;
// Never finer than 0.1 ms: the wake-up itself costs a few microseconds, and finer steps would
// make the counters a load of their own.
inline constexpr ULONGLONG MIN_SAMPLING_STEP_NS = 100'000;

// A wake is busy when the counter spent this long ready to run while something else had its
// processor. The run delay, unlike the lateness of the wake, does not grow while an idle processor
// climbs out of a deep idle state (100-200 us on laptops, often more in virtual machines): an idle
// processor that wakes late is still idle. A busy processor keeps an idle-class counter waiting
// for at least a scheduler slice, milliseconds, far above this.
inline constexpr ULONGLONG BUSY_RUN_DELAY_NS = 100'000;
// Where the kernel keeps no run delay, the lateness of the wake stands in for it, with a bound
// wide enough for slow wake-ups: a quarter of the step.
inline ULONGLONG BusyLatenessFor(ULONGLONG stepNs) {
    return stepNs / 4;
}

// The step of the grid for a sampling period of periodMs milliseconds.
ULONGLONG SamplingStepFor(ULONG periodMs);

// The instants a period of periodMs milliseconds holds: a fully idle period's count, and the most
// a period counts. A period that ran long holds an instant more now and then, and a period's
// boundary cuts its first and last steps at random, so its count varies by one either way; capped
// here, idle periods settle MaxCount at this figure rather than at their rare highest count, and an
// idle processor reads 0, not a point or two of load.
ULONG InstantsPerPeriod(ULONG periodMs);

// How many instants each processor samples in a period: as few as the reading needs. A period's
// reading is a share, and stays unbiased however many instants were judged; its error at a busy
// share p over n instants in all is about sqrt(p(1 - p) / n), and the instants of all processors
// together make the mean's. So n follows the share the recent periods read (RecentInstants),
// spread over the processors: an idle machine needs few, a half-busy one many, and a machine with
// many processors few of each.
// The standard deviation of a period's reading aimed at, as a share of full load.
inline constexpr double TARGET_NOISE = 0.015;
// p(1 - p) is never taken below this (p about 0.8 %): an idle machine still samples enough to see
// load arrive, reading a period that turns half busy within about 8 points before the next period
// samples it fully.
inline constexpr double LEAST_VARIANCE = 0.008;
// The fewest instants a processor samples in a period. Two, so that each period judges at least one
// of its instants whatever way the period's edges cut the grid's steps. Room for a per-processor
// precision: a processor shown on its own needs more than its share of the mean's.
inline constexpr ULONG MIN_INSTANTS_PER_PROCESSOR = 2;
// Instants per processor for the next period, sized for a busy share (0 to 1) over the given
// number of processors; at most InstantsPerPeriod(periodMs).
ULONG InstantsToSample(double busyShare, ULONG processors, ULONG periodMs);

// One period's sampled instants, over all processors: those judged, and those found busy.
struct PeriodInstants {
    ULONG Judged;
    ULONG Busy;
};
// The most periods whose instants, taken together, size the next sample.
inline constexpr std::size_t RECENT_PERIODS = 8;
// A period whose busy instants are less likely than this under the recent periods' share, on the
// side they lie, shows that the load changed.
inline constexpr double CHANGE_CHANCE = 0.01;

// The busy share to size each period's sample for. One period's share is mostly chance where few
// instants were judged: one busy instant among an idle period's 36 reads 2.8 % and, taken as it
// stands, triples the next period's sample although the machine may be 0.3 % busy. So the periods
// since the load last changed are taken together, up to RECENT_PERIODS of them; a period that
// shows a change (its busy instants unlikely under the share before it) starts them afresh, so
// load that arrives is sampled for from the next period on, and load that leaves stops costing
// instants at once.
class RecentInstants {
  public:
    // Takes in a closed period's instants; returns the share to size the next period's sample for.
    double Add(PeriodInstants period);
    // After a restart, the load before sizes nothing.
    void Forget() { count_ = 0; }

  private:
    struct Totals {
        ULONGLONG Judged;
        ULONGLONG Busy;
    };
    Totals Together() const;

    PeriodInstants periods_[RECENT_PERIODS]{};
    std::size_t count_ = 0;
};
// The step of a grid that samples instants times in a period of periodMs: never finer than
// SamplingStepFor(periodMs). 0 instants stands for the most a period holds.
ULONGLONG SamplingStepFor(ULONG periodMs, ULONG instants);

// One processor's grid: step Index spans [Origin + Index * Step, Origin + (Index + 1) * Step).
struct SamplingGrid {
    ULONGLONG Origin;
    ULONGLONG Step;
    ULONGLONG Index;     // the step whose instant is sampled next
    ULONGLONG BusyUntil; // instants before this passed while the counter waited: busy
};

// The instant of the grid's current step that lies offset (below Step) into it. False when that
// instant passed while the counter was waiting for the processor: a busy sample, and the grid has
// moved on to the next step.
bool PlaceInstant(SamplingGrid* grid, ULONGLONG offset, ULONGLONG* instant);

// Judges the wake from the current step's instant: woke is when the counter ran again, delay its
// run delay over the sleep (or the lateness, see above) and busyDelay the bound. Moves the grid
// to the next step that has not passed (steps skipped over by a wake later than a whole step are
// samples that did not count). True when the instant counts as idle.
bool JudgeWake(SamplingGrid* grid, ULONGLONG woke, ULONGLONG delay, ULONGLONG busyDelay);

// What the counter measures, one instant per entry in the order sampled.
struct SampledInstant {
    ULONGLONG Instant;
    ULONGLONG Woke;     // ignored for an instant that passed while the counter waited
    ULONGLONG RunDelay; // over the sleep to this instant
};

// The count of a list of sampled instants on a grid of the given step starting at 0, judged as the
// counter judges its wakes, with the run-delay bound.
ULONG CountIdleInstants(const SampledInstant* instants, std::size_t count, ULONGLONG stepNs);
