// Slow counting's rule: which sampled instants count as idle, and the grid's step.
#include "engine/idle_sampling.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr ULONGLONG US = 1000;
constexpr ULONGLONG MS = 1000 * US;

TEST(SamplingStep, TwoMillisecondsOrAHundredInstantsAPeriodButNeverBelowATenth) {
    const struct {
        ULONG period;
        ULONGLONG step;
        ULONG instants;
    } cases[] = {
        {60000, 2 * MS, 30000}, {1000, 2 * MS, 500}, {201, 2 * MS, 100}, {200, 2 * MS, 100},
        {100, 1 * MS, 100},     {50, 500 * US, 100}, {10, 100 * US, 100}, {1, 100 * US, 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SamplingStepFor(c.period), c.step) << c.period << " ms";
        EXPECT_EQ(InstantsPerPeriod(c.period), c.instants) << c.period << " ms";
    }
}

TEST(SampleSize, TheBoundInAllSpreadOverTheProcessors) {
    const struct {
        double busy;
        ULONG inAll;
    } bounds[] = {
        {0.0, 36},
        {1.0, 36},   // idle, or fully busy: the least variance
        {0.5, 1112}, // half busy: the most
        {0.1, 400},  // a little load: p(1 - p) above the least variance
    };
    for (const auto& c : bounds)
        EXPECT_EQ(BinomialInstants(c.busy), c.inAll) << c.busy << " busy";

    const struct {
        ULONG inAll, processors, period;
        bool each;
        ULONGLONG step;
    } steps[] = {
        {36, 1, 1000, false, 1'000'000'000u / 36},
        {36, 2, 1000, false, 2'000'000'000u / 36}, // 18 each
        {36, 64, 1000, false, 64'000'000'000u / 36},
        {36, 512, 1000, false, 2'000'000'000u},     // each processor looked at once in two periods
        {36, 512, 1000, true, 500 * MS},            // shown in bands: two instants each, every period
        {36, 15, 1000, true, 15'000'000'000u / 36}, // 2.4 each already
        {1112, 64, 1000, false, 64'000'000'000u / 1112},
        {1112, 2, 1000, false, 2 * MS}, // never finer than the period's grid
        {1112, 2, 100, false, 1 * MS},
        {1112, 2, 60000, false, 120'000'000'000u / 1112},
        {36, 0, 1000, false, 1'000'000'000u / 36}, // no processor measured: as one
    };
    for (const auto& c : steps)
        EXPECT_EQ(GridStepFor(c.inAll, c.processors, c.period, c.each), c.step)
            << c.inAll << " in all, " << c.processors << " processors, " << c.period << " ms"
            << (c.each ? ", each shown" : "");
}

// A counter's verdicts in the order judged, busy 1: the squared second differences they add up to.
TEST(VerdictRun, AddsTheSquaredSecondDifferencesOfItsVerdicts) {
    const struct {
        const char* verdicts;
        ULONG sum;
    } cases[] = {
        {"", 0},
        {"01", 0},        // two verdicts: no second difference yet
        {"111111", 0},    // a steady load bends nothing
        {"000111", 2},    // a lone change of load: 1 on each side of it
        {"111000", 2},    // either way
        {"00100", 6},     // a lone busy instant: 1, 4 and 1
        {"0101", 8},      // instants that change every time: 4 each
        {"0010", 5},      // a change and back
    };
    for (const auto& c : cases) {
        VerdictRun run;
        ULONG sum = 0;
        for (const char* v = c.verdicts; *v != 0; ++v)
            sum += run.Add(*v == '1');
        EXPECT_EQ(sum, c.sum) << c.verdicts;
        const std::size_t length = std::char_traits<char>::length(c.verdicts);
        EXPECT_EQ(run.LastBusy(), length != 0 && c.verdicts[length - 1] == '1') << c.verdicts;
    }
}

// Periods' instants in all; the bound at 30 % busy is 934.
TEST(MeasuredInstants, AsManyAsThePeriodsOwnVarianceNeedsNeverMoreThanTheBound) {
    const struct {
        const char* name;
        double busy;
        PeriodInstants together;
        ULONG periods;
        ULONG inAll;
    } cases[] = {
        {"too few judged to tell: the bound", 0.5, {20, 10, 0}, 1, 1112},
        {"nothing judged: the bound", 0.0, {0, 0, 0}, 0, 36},
        // Independent instants bend 6p(1 - p) each on average.
        {"independent instants (a load of 10 ms cycles): the bound", 0.3, {934, 280, 1177}, 1, 934},
        // Two changes of load on each of 15 processors, 2 each: a compiler's jobs. By first
        // differences (a disagreement each, halved) it was 285.
        {"a coarse load: neighbours agree, far fewer", 0.3, {934, 280, 60}, 1, 233},
        {"and there it settles", 0.3, {233, 70, 60}, 1, 233},
        {"too few for the variance found: more, as independent instants would", 0.3, {150, 45, 80}, 1, 468},
        {"processors steadily busy or idle: the fewest", 0.5, {1112, 556, 0}, 1, 39},
        {"many processors' independent instants: no more than the bound",
         0.5,
         {150000, 75000, 225000},
         1,
         1112},
        // Eight such periods as the one that settled: the margin for chance is that of all their
        // differences together, a smaller share of them than of one period's.
        {"several periods together: one period's worth", 0.3, {1864, 560, 480}, 8, 218},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeasuredInstants(c.busy, c.together, c.periods), c.inAll) << c.name;
}

// 15 processors at 1000 ms. The closed period, its busy share since the load last changed, and the
// window of the last periods.
TEST(InstantsToSample, TheMoreOfTheClosedPeriodsNeedAndTheRecentWindows) {
    const struct {
        const char* name;
        double busy;
        PeriodInstants closed;
        RecentWindow window;
        ULONG inAll;
    } cases[] = {
        {"at rest: the fewest", 0.0, {36, 0, 0}, {{288, 0, 0}, 8}, 36},
        {"the first period after a restart", 0.0, {36, 0, 0}, {{36, 0, 0}, 1}, 36},
        // Jobs started in step on every processor, a change every second or two: this period saw
        // none and by itself asks for 36, and the next change would be read 3 points off.
        {"between changes seen lately: sampled for the next one",
         0.0,
         {36, 0, 0},
         {{1040, 312, 150}, 8},
         126},
        // The window, a sixteenth busy, asks for 261.
        {"load that just arrived: the closed period's need at once",
         0.5,
         {36, 18, 54},
         {{288, 18, 54}, 8},
         1112},
        // Seven of the window's periods half busy with independent instants.
        {"a load that just left: still sampled for while in the window",
         0.0,
         {36, 0, 0},
         {{7820, 3892, 11676}, 8},
         1112},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstantsToSample(c.busy, c.closed, c.window), c.inAll) << c.name;
}

// Two processors at 1000 ms: an idle period judges 36 instants in all. Each case's periods, oldest
// first, go through one history; the last Add gives the share whose bound sizes the next period.
TEST(RecentInstants, SizesForThePeriodsSinceTheLoadChangedNotForOnePeriodsChance) {
    struct Case {
        const char* name;
        std::vector<PeriodInstants> periods;
        ULONG inAll;
    };
    const std::vector<PeriodInstants> quiet(7, PeriodInstants{36, 0, 0});
    auto after = [](std::vector<PeriodInstants> periods, PeriodInstants last) {
        periods.push_back(last);
        return periods;
    };
    const Case cases[] = {
        {"nothing judged yet", {{0, 0, 0}}, 36},
        {"idle", {{36, 0, 0}}, 36},
        {"fully busy", {{36, 36, 0}}, 36},
        {"one busy instant after quiet periods is chance (by itself it sized 121)", after(quiet, {36, 1, 1}),
         36},
        {"two busy instants after quiet periods are a change", after(quiet, {36, 2, 2}), 234},
        {"load that just arrived: the last period's", after(quiet, {36, 18, 1}), 1112},
        {"a light load steadily there: the periods together",
         {{72, 2, 2}, {72, 2, 2}, {72, 2, 2}, {72, 2, 2}},
         121},
        {"load that just left: the fewest at once", {{1000, 500, 500}, {1000, 500, 500}, {1000, 0, 1}}, 36},
        // Had it started afresh, 1110.
        {"a share that moves by chance keeps the history", {{1000, 500, 500}, {1000, 480, 500}}, 1111},
        // With the first period still in, 258.
        {"only the last periods count",
         {{72, 8, 8},
          {72, 4, 4},
          {72, 4, 4},
          {72, 4, 4},
          {72, 4, 4},
          {72, 4, 4},
          {72, 4, 4},
          {72, 4, 4},
          {72, 4, 4}},
         234},
    };
    for (const Case& c : cases) {
        RecentInstants recent;
        double share = 0.0;
        for (const PeriodInstants& period : c.periods)
            share = recent.Add(period);
        EXPECT_EQ(BinomialInstants(share), c.inAll) << c.name;
    }
    RecentInstants forgotten;
    forgotten.Add({1000, 500, 500});
    forgotten.Forget();
    EXPECT_EQ(BinomialInstants(forgotten.Add({36, 1, 1})), 121u) << "after Forget, one period alone";
}

// The window is the last periods whatever the load did in them: a change that starts the share
// afresh leaves it whole.
TEST(RecentInstants, TheWindowHoldsTheLastPeriodsThroughAChangeOfLoad) {
    auto windowAfter = [](std::vector<PeriodInstants> periods, bool forget) {
        RecentInstants recent;
        for (const PeriodInstants& period : periods)
            recent.Add(period);
        if (forget) recent.Forget();
        return recent.Window();
    };
    const PeriodInstants idle{36, 0, 0}, half{1000, 500, 1500};
    const struct {
        const char* name;
        std::vector<PeriodInstants> periods;
        bool forget;
        PeriodInstants together;
        ULONG count;
    } cases[] = {
        {"none yet", {}, false, {0, 0, 0}, 0},
        {"load arrived after quiet ones", {idle, idle, idle, half}, false, {1108, 500, 1500}, 4},
        {"and left: the window keeps it", {half, half, idle}, false, {2036, 1000, 3000}, 3},
        {"the last eight only",
         {half, idle, idle, idle, idle, idle, idle, idle, idle},
         false,
         {288, 0, 0},
         8},
        {"a period that judged nothing is none", {idle, {0, 0, 0}}, false, {36, 0, 0}, 1},
        {"after Forget, nothing", {half, half}, true, {0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        const RecentWindow window = windowAfter(c.periods, c.forget);
        EXPECT_EQ(window.Periods, c.count) << c.name;
        EXPECT_EQ(window.Together.Judged, c.together.Judged) << c.name;
        EXPECT_EQ(window.Together.Busy, c.together.Busy) << c.name;
        EXPECT_EQ(window.Together.SecondDifferences, c.together.SecondDifferences) << c.name;
    }
}

TEST(CountIdleInstants, CountsTheInstantsAtWhichTheProcessorWasFree) {
    struct Case {
        const char* name;
        std::vector<SampledInstant> instants;
        ULONG expected;
    };
    const Case cases[] = {
        {"idle, woken on time",
         {{500 * US, 510 * US, 0}, {2500 * US, 2505 * US, 0}, {5900 * US, 5901 * US, 0}},
         3},
        // A processor leaving a deep idle state wakes the counter late, but nothing else ran.
        {"idle, woken 300 us late",
         {{500 * US, 800 * US, 0}, {3100 * US, 3400 * US, 0}, {4200 * US, 4500 * US, 0}},
         3},
        {"a late wake that spills into the next step costs it nothing",
         {{1900 * US, 2200 * US, 0}, {2100 * US, 2200 * US, 0}, {4700 * US, 4710 * US, 0}},
         3},
        {"busy: the counter waited for the processor",
         {{500 * US, 3 * MS, 2500 * US}, {4500 * US, 4510 * US, 0}},
         1},
        // Steps 1 and 2 passed while it waited; step 3's instant (6.1 ms) too, before it ran at 6.3.
        {"instants passed while waiting are busy samples",
         {{500 * US, 6300 * US, 5800 * US},
          {2400 * US, 0, 0},
          {4100 * US, 0, 0},
          {6100 * US, 6100 * US, 0},
          {9 * MS, 9010 * US, 0}},
         1},
        {"an instant of the wake's own step after the wake is sampled",
         {{500 * US, 6300 * US, 5800 * US}, {6700 * US, 6710 * US, 0}},
         1},
        {"the run-delay bound", {{500 * US, 700 * US, 99 * US}, {2500 * US, 2700 * US, 100 * US}}, 1},
        // No run delay, yet the counter lost the processor for steps 1 and 2 (a virtual machine's
        // processor taken by its host): they are not counted, step 3 is sampled again.
        {"a wake later than a whole step skips the steps between",
         {{500 * US, 7 * MS, 0},
          {2500 * US, 2500 * US, 0},
          {4500 * US, 4500 * US, 0},
          {7200 * US, 7210 * US, 0}},
         2},
        {"nothing sampled", {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CountIdleInstants(c.instants.data(), c.instants.size(), 2 * MS), c.expected) << c.name;
}

TEST(JudgeWake, WithoutARunDelayTheLatenessIsJudgedAgainstAQuarterStep) {
    const ULONGLONG bound = BusyLatenessFor(2 * MS);
    EXPECT_EQ(bound, 500 * US);
    SamplingGrid grid{0, 2 * MS, 0, 0};
    EXPECT_TRUE(JudgeWake(&grid, 900 * US, 400 * US, bound));
    EXPECT_EQ(grid.Index, 1u);
    EXPECT_FALSE(JudgeWake(&grid, 5100 * US, 600 * US, bound));
    EXPECT_EQ(grid.Index, 2u);
    EXPECT_EQ(grid.BusyUntil, 5100 * US);
    ULONGLONG instant = 0;
    EXPECT_FALSE(PlaceInstant(&grid, 1000 * US, &instant)) << "5.0 ms passed while waiting";
    EXPECT_TRUE(PlaceInstant(&grid, 1000 * US, &instant));
    EXPECT_EQ(instant, 7 * MS);
}

} // namespace
