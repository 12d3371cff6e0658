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

// How many instants a period samples: as few as the reading needs. A period's reading is a share,
// and stays unbiased however many instants were judged. The mean's precision is that of all the
// instants of all processors together, so the sample is sized in all and spread over the
// processors: an idle machine needs few, a half-busy one many, and a machine with many processors
// few of each.
// The standard deviation of a period's reading aimed at, as a share of full load.
inline constexpr double TARGET_NOISE = 0.015;
// p(1 - p) is never taken below this (p about 0.8 %): an idle machine still samples enough to see
// load arrive, reading a period that turns half busy within about 8 points before the next period
// samples it fully.
inline constexpr double LEAST_VARIANCE = 0.008;

// One period's sampled instants, over all processors: those judged, those found busy, and the sum
// of the squared second differences of each processor's run of verdicts (see VerdictRun).
struct PeriodInstants {
    ULONG Judged;
    ULONG Busy;
    ULONG SecondDifferences;
};

// A counter's run of verdicts (busy 1, free 0), one instant after another on its processor.
// Add gives the squared second difference y[i-2] - 2 y[i-1] + y[i] ending at the new verdict: 0,
// 1 or 4, and 0 until two verdicts came before it.
class VerdictRun {
  public:
    ULONG Add(bool busy);
    // Whether the last verdict was busy (false before any).
    bool LastBusy() const { return judged_ != 0 && last_; }

  private:
    ULONG judged_ = 0; // up to 2
    bool beforeLast_ = false;
    bool last_ = false;
};

// The instants in all that the mean needs were every instant independent of every other (the
// binomial bound): p(1 - p) / TARGET_NOISE^2 at a busy share p (0 to 1). The most any load needs.
ULONG BinomialInstants(double busyShare);

// The instants in all for the next period, sized for the variance the given periods really had,
// their instants taken together as one period's worth. Each processor's instants lie one in each
// step of its grid, a stratified sample: where the load's busy and free stretches are long beside a
// step, neighbouring instants agree, and far fewer of them give the bound's precision. The squared
// second differences of neighbours, a sixth of them, estimate the variance within their steps
// (Yates' estimator for a systematic sample): equal to p(1 - p) where the instants are independent
// (a load of 10 ms cycles against steps of 10 ms or more), below it by as much as they depend on
// each other. Where first differences (half the share of disagreements) read a lone change of load
// as three times its real variance, second differences read it as twice: a compiler's jobs cost
// about a fifth fewer instants. A variance above the target asks for more instants as independent
// ones would (the most), one below it for fewer as fully dependent ones would (the variance then
// grows as the square of the fewer instants: the least it could shrink by); both settle where the
// estimated variance meets the target. The second differences are taken a standard deviation high
// (and one lone change more), as chance may have left some out: one period alone never asks for
// fewer than about 39. Never more than the bound for busyShare; the bound itself where the periods
// judged fewer than RELIABLE_INSTANTS in all, too few for their differences to mean anything (an
// idle machine's period).
inline constexpr ULONG RELIABLE_INSTANTS = 32;
ULONG MeasuredInstants(double busyShare, PeriodInstants together, ULONG periods);

// A processor's grid is looked at at least once in this many periods, so that load arriving on a
// processor is seen within a period or two, whatever the number of processors.
inline constexpr ULONG MAX_UNSEEN_PERIODS = 2;
// The fewest instants a processor samples in a period while each processor is shown in a band of
// its own: two, so that each period judges at least one of its instants whatever way the period's
// edges cut the grid's steps.
inline constexpr ULONG MIN_INSTANTS_PER_PROCESSOR = 2;
// The step of each processor's grid for the next period: the instants in all spread evenly over the
// processors, but every processor looked at within MAX_UNSEEN_PERIODS periods (and at least
// MIN_INSTANTS_PER_PROCESSOR times a period when eachShown), and never finer than
// SamplingStepFor(periodMs). A step longer than the period leaves some processors unseen in a
// period: the mean is over those that were (an even spread: each as likely as the others).
ULONGLONG GridStepFor(ULONG inAll, ULONG processors, ULONG periodMs, bool eachShown);

// The most periods whose instants, taken together, size the next sample.
inline constexpr std::size_t RECENT_PERIODS = 8;
// A period whose busy instants are less likely than this under the recent periods' share, on the
// side they lie, shows that the load changed.
inline constexpr double CHANGE_CHANCE = 0.01;

// The last periods' instants together, however the load moved in them.
struct RecentWindow {
    PeriodInstants Together;
    ULONG Periods;
};

// What the recent periods tell of the next one's sample. The busy share to size it for: one
// period's share is mostly chance where few instants were judged (one busy instant among an idle
// period's 36 reads 2.8 % and, taken as it stands, triples the next period's sample although the
// machine may be 0.3 % busy). So the periods since the load last changed are taken together, up to
// RECENT_PERIODS of them; a period that shows a change (its busy instants unlikely under the share
// before it) starts them afresh, so load that arrives is sampled for from the next period on, and
// load that leaves stops counting in that share at once. And the window of the last RECENT_PERIODS
// periods whatever their load, which a change does not start afresh: see InstantsToSample.
class RecentInstants {
  public:
    // Takes in a closed period's instants; returns the share to size the next period's sample for.
    double Add(PeriodInstants period);
    RecentWindow Window() const;
    // After a restart, the load before sizes nothing.
    void Forget() { count_ = windowCount_ = 0; }

  private:
    struct Totals {
        ULONGLONG Judged;
        ULONGLONG Busy;
    };
    Totals Together() const;

    PeriodInstants periods_[RECENT_PERIODS]{};
    std::size_t count_ = 0;
    PeriodInstants window_[RECENT_PERIODS]{}; // oldest first
    std::size_t windowCount_ = 0;
};

// The instants in all for the next period: the more of what the closed period asks for by itself
// (busyShare from RecentInstants::Add), which follows load that arrives at once, and what the
// window of recent periods asks for together, at its own busy share. A load whose changes come
// seconds apart, on every processor at once (jobs started in step), leaves periods between them
// that see no change and would ask for a few instants a processor, and the next change would then
// be read several points off: the window keeps the sample for the changes it has seen. Its price:
// once a moving load has left, the next period still samples for it, and so on for up to
// RECENT_PERIODS periods as its periods leave the window.
ULONG InstantsToSample(double busyShare, PeriodInstants closed, RecentWindow window);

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
