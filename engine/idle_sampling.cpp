#include "engine/idle_sampling.h"

#include <algorithm>
#include <cmath>

ULONGLONG SamplingStepFor(ULONG periodMs) {
    const ULONGLONG fitted = ULONGLONG(periodMs) * 1'000'000u / MIN_INSTANTS_PER_PERIOD;
    return std::clamp(fitted, MIN_SAMPLING_STEP_NS, SAMPLING_STEP_NS);
}

ULONG InstantsPerPeriod(ULONG periodMs) {
    return static_cast<ULONG>(ULONGLONG(periodMs) * 1'000'000u / SamplingStepFor(periodMs));
}

ULONG BinomialInstants(double busyShare) {
    const double variance = std::max(busyShare * (1.0 - busyShare), LEAST_VARIANCE);
    // A hair below: a whole number off by a rounding error is not raised by one.
    return static_cast<ULONG>(std::ceil(variance / (TARGET_NOISE * TARGET_NOISE) - 1e-9));
}

ULONG VerdictRun::Add(bool busy) {
    const int second = int(beforeLast_) - 2 * int(last_) + int(busy);
    const ULONG squared = judged_ == 2 ? ULONG(second * second) : 0;
    if (judged_ < 2) ++judged_;
    beforeLast_ = last_;
    last_ = busy;
    return squared;
}

ULONG MeasuredInstants(double busyShare, PeriodInstants together, ULONG periods) {
    const ULONG bound = BinomialInstants(busyShare);
    if (together.Judged < RELIABLE_INSTANTS || periods == 0) return bound;
    const double differences = double(together.SecondDifferences);
    // For one period's worth: the instants judged, and the variance of the mean of that many.
    const double judged = double(together.Judged) / periods;
    const double high = (differences + std::sqrt(2.0 * differences) + 2.0) / periods;
    const double variance = high / (6.0 * judged) / judged;
    const double ratio = variance / (TARGET_NOISE * TARGET_NOISE);
    const double wanted = judged * (ratio >= 1.0 ? ratio : std::sqrt(ratio));
    return static_cast<ULONG>(std::min(std::ceil(wanted - 1e-9), double(bound)));
}

ULONG InstantsToSample(double busyShare, PeriodInstants closed, RecentWindow window) {
    const PeriodInstants& all = window.Together;
    const double windowShare = all.Judged == 0 ? 0.0 : double(all.Busy) / double(all.Judged);
    return std::max(MeasuredInstants(busyShare, closed, 1),
                    MeasuredInstants(windowShare, all, window.Periods));
}

ULONGLONG GridStepFor(ULONG inAll, ULONG processors, ULONG periodMs, bool eachShown) {
    const ULONGLONG periodNs = ULONGLONG(periodMs) * 1'000'000u;
    ULONGLONG step = periodNs * std::max<ULONG>(processors, 1) / std::max<ULONG>(inAll, 1);
    step = std::min(step, periodNs * MAX_UNSEEN_PERIODS);
    if (eachShown) step = std::min(step, periodNs / MIN_INSTANTS_PER_PROCESSOR);
    return std::max(step, SamplingStepFor(periodMs));
}

namespace {

// The chance that judged instants, each busy with the given chance (strictly between 0 and 1), hold
// busy of them or a count farther still from the expected one, on the side busy lies.
double TailChance(ULONGLONG busy, ULONGLONG judged, double share) {
    const double expected = double(judged) * share;
    const double spread = std::sqrt(expected * (1.0 - share));
    if (spread >= 10.0) // the normal curve fits closely here
        return 0.5 * std::erfc((std::abs(double(busy) - expected) - 0.5) / (spread * std::sqrt(2.0)));
    // Term by term from busy outward, until the terms no longer count: within a few dozen spreads.
    const double n = double(judged);
    const double k0 = double(busy);
    double term = std::exp(std::lgamma(n + 1) - std::lgamma(k0 + 1) - std::lgamma(n - k0 + 1) + k0 * std::log(share) +
                           (n - k0) * std::log1p(-share));
    const double odds = share / (1.0 - share);
    const bool upper = k0 >= expected;
    double sum = 0.0;
    for (ULONGLONG k = busy;; upper ? ++k : --k) {
        sum += term;
        if (term <= sum * 1e-12 || (upper ? k == judged : k == 0)) break;
        term *= upper ? double(judged - k) / double(k + 1) * odds : double(k) / double(judged - k + 1) / odds;
    }
    return std::min(sum, 1.0);
}

} // namespace

RecentInstants::Totals RecentInstants::Together() const {
    Totals totals{0, 0};
    for (std::size_t i = 0; i < count_; ++i) {
        totals.Judged += periods_[i].Judged;
        totals.Busy += periods_[i].Busy;
    }
    return totals;
}

double RecentInstants::Add(PeriodInstants period) {
    if (period.Judged != 0) {
        const Totals history = Together();
        // Half a busy instant added, half a free one (Jeffreys' prior): after quiet periods a busy
        // instant is unlikely, not impossible.
        const double before = (double(history.Busy) + 0.5) / (double(history.Judged) + 1.0);
        if (count_ != 0 && TailChance(period.Busy, period.Judged, before) < CHANGE_CHANCE) count_ = 0;
        if (count_ == RECENT_PERIODS) {
            std::copy(periods_ + 1, periods_ + RECENT_PERIODS, periods_);
            --count_;
        }
        periods_[count_++] = period;
        if (windowCount_ == RECENT_PERIODS) {
            std::copy(window_ + 1, window_ + RECENT_PERIODS, window_);
            --windowCount_;
        }
        window_[windowCount_++] = period;
    }
    const Totals recent = Together();
    return recent.Judged == 0 ? 0.0 : double(recent.Busy) / double(recent.Judged);
}

RecentWindow RecentInstants::Window() const {
    RecentWindow window{{0, 0, 0}, ULONG(windowCount_)};
    for (std::size_t i = 0; i < windowCount_; ++i) {
        window.Together.Judged += window_[i].Judged;
        window.Together.Busy += window_[i].Busy;
        window.Together.SecondDifferences += window_[i].SecondDifferences;
    }
    return window;
}

namespace {

ULONGLONG StepOf(const SamplingGrid& grid, ULONGLONG time) {
    return time < grid.Origin ? 0 : (time - grid.Origin) / grid.Step;
}

} // namespace

bool PlaceInstant(SamplingGrid* grid, ULONGLONG offset, ULONGLONG* instant) {
    *instant = grid->Origin + grid->Index * grid->Step + offset;
    if (*instant >= grid->BusyUntil) return true;
    ++grid->Index;
    return false;
}

bool JudgeWake(SamplingGrid* grid, ULONGLONG woke, ULONGLONG delay, ULONGLONG busyDelay) {
    const bool idle = delay < busyDelay;
    // A wake that spills into the next step costs that step nothing: its instant, if already
    // passed, is slept to at once and judged like any other.
    grid->Index = std::max(grid->Index + 1, StepOf(*grid, woke));
    grid->BusyUntil = idle ? 0 : woke;
    return idle;
}

ULONG CountIdleInstants(const SampledInstant* instants, std::size_t count, ULONGLONG stepNs) {
    SamplingGrid grid{0, stepNs, 0, 0};
    ULONG idle = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const SampledInstant& sample = instants[i];
        const ULONGLONG step = sample.Instant / stepNs;
        if (step < grid.Index) continue; // the grid had already moved past it
        grid.Index = step;
        ULONGLONG instant = 0;
        if (!PlaceInstant(&grid, sample.Instant - step * stepNs, &instant)) continue;
        if (JudgeWake(&grid, sample.Woke, sample.RunDelay, BUSY_RUN_DELAY_NS)) ++idle;
    }
    return idle;
}
