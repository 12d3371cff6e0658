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

ULONG InstantsToSample(double busyShare, ULONG processors, ULONG periodMs) {
    const double variance = std::max(busyShare * (1.0 - busyShare), LEAST_VARIANCE);
    // A hair below: a whole number off by a rounding error is not raised by one.
    const double all = std::ceil(variance / (TARGET_NOISE * TARGET_NOISE) - 1e-9);
    const double each = std::ceil(all / std::max<ULONG>(processors, 1));
    return static_cast<ULONG>(
        std::clamp(each, double(MIN_INSTANTS_PER_PROCESSOR), double(InstantsPerPeriod(periodMs))));
}

ULONGLONG SamplingStepFor(ULONG periodMs, ULONG instants) {
    const ULONGLONG finest = SamplingStepFor(periodMs);
    if (instants == 0) return finest;
    return std::max(ULONGLONG(periodMs) * 1'000'000u / instants, finest);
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
