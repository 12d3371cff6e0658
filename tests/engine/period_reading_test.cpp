// A period read for the time it really lasted: the arithmetic, and the close that applies it.
#include "engine/consumer.h"
#include "engine/period_reading.h"
#include "engine/reconfigure.h"
#include "tests/engine/engine_fixture.h"

#include <gtest/gtest.h>

namespace {

constexpr ULONGLONG MS = 1'000'000;

TEST(NominalCount, PutsACountOnTheNominalPeriod) {
    const struct {
        const char* name;
        ULONG count;
        ULONGLONG elapsedNs;
        ULONG periodMs;
        ULONG nominal;
    } cases[] = {
        {"punctual", 1000, 100 * MS, 100, 1000},
        {"stretched twice", 2000, 200 * MS, 100, 1000},
        {"a late wake-up at 1 ms", 1100, 1100'000, 1, 1000},
        {"a sleep begun under 1000 ms, read at 100", 700'000, 1000 * MS, 100, 70'000},
        {"cut short", 250, 25 * MS, 100, 1000},
        {"a counter that got nothing", 0, 150 * MS, 100, 0},
        {"no time at all", 77, 0, 100, 77},
        {"beyond 32 bits", 0xF0000000u, 1 * MS, 60000, 0xFFFFFFFFu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NominalCount(c.count, c.elapsedNs, c.periodMs), c.nominal) << c.name;
}

TEST(InstantShareCount, IsTheShareOfTheInstantsJudged) {
    const struct {
        ULONG idle, judged, instants, count;
    } cases[] = {
        {500, 500, 500, 500}, {250, 500, 500, 250}, {1000, 1000, 500, 500}, // a period that ran twice as long
        {10, 20, 500, 250},                                                 // one cut short
        {0, 37, 100, 0},      {5, 0, 100, 0},     {101, 100, 100, 100},     // a stray count is no instant
        {0xFFFFFFFFu, 0xFFFFFFFFu, 500, 500},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstantShareCount(c.idle, c.judged, c.instants), c.count) << c.idle << "/" << c.judged;
}

TEST(TallyOf, KeepsBothHalvesApart) {
    constexpr ULONGLONG tally = TallyOf(7, 0xFFFFFFFFu);
    EXPECT_EQ(TallyCount(tally), 0xFFFFFFFFu);
    EXPECT_EQ(TallyJudged(tally), 7u);
    EXPECT_EQ(TallyJudged(tally + TallyOf(1, 0)), 8u);
}

// The close reads the period for the time it lasted, and closes nothing before its nominal end.
TEST(ClosePeriod, ReadsThePeriodForTheTimeItLasted) {
    const struct {
        const char* name;
        ULONG flags;
        ULONG count, judged;
        ULONGLONG elapsedNs;
        bool closed;
        ULONG slot;
    } cases[] = {
        {"punctual", 0, 9000, 0, 100 * MS, true, 9000},
        {"stretched twice", 0, 18000, 0, 200 * MS, true, 9000},
        {"too short: not closed", 0, 9000, 0, 100 * MS - 1, false, 0},
        {"slow, punctual", PF_SLOWCOUNT, 50, 100, 100 * MS, true, 50},
        {"slow, stretched twice", PF_SLOWCOUNT, 100, 200, 200 * MS, true, 50},
        {"slow, too short: not closed", PF_SLOWCOUNT, 50, 100, 99 * MS, false, 0},
    };
    for (const auto& c : cases) {
        MakeStore({1, 100, 100, 3, c.flags});
        PeriodStart = 5 * MS;
        SetCount(0, c.count, c.judged);
        EXPECT_EQ(ClosePeriod(5 * MS + c.elapsedNs), c.closed) << c.name;
        EXPECT_EQ(WritePos, c.closed ? 1 : 0) << c.name;
        EXPECT_EQ(Ring()[0], c.slot) << c.name;
        EXPECT_EQ(FilledSlots, c.closed ? 1u : 0u) << c.name;
        EXPECT_EQ(CountOf(0), c.closed ? 0u : c.count) << c.name << ": a period not closed goes on counting";
        EXPECT_EQ(PeriodStart, c.closed ? 5 * MS + c.elapsedNs : 5 * MS) << c.name;
        EXPECT_TRUE(DropStore());
    }
}

// Slow counting: a counter that waited for its processor from the middle of the period on has not
// judged the steps that passed meanwhile; they are busy, and count in this period, not in the one
// in which it runs again.
TEST(ClosePeriod, StepsACounterWaitedThroughCountAsBusyInTheirPeriod) {
    MakeStore({1, 100, 100, 3, PF_SLOWCOUNT});
    PeriodStart = 0;
    Counters[0].GridOrigin = 0;
    Counters[0].GridStep = 1 * MS;
    SetCount(0, 50, 50); // the first 50 of the period's 100 steps idle, then nothing
    Counters[0].UnjudgedStep = 50;
    Counters[0].PendingInstant = 50 * MS + 500'000; // step 50's instant, long passed
    ClosePeriod(100 * MS);
    EXPECT_EQ(Ring()[0], 50u * 100u / 99u) << "50 idle of the 99 steps that ended 1 ms ago";
    EXPECT_TRUE(DropStore());
}

// The fault this guards against: after 1000 -> 100 ms the timer's old sleep ran on for up to a
// second, its count raised MaxCount tenfold for good, and an idle machine read 80 % load.
TEST(ClosePeriod, APeriodStretchedByAnOldSleepDoesNotRaiseTheCalibration) {
    const HWND client = RegisterClient(200, 100);
    MakeStore({700'000, 100, 1000, 3, 0});
    Counters[0].Calibration = 700'000;
    NewParametersBlock block{100, 100, 3, 0};
    ApplyNewParameters(client, &block);
    const ULONG maxCount = Parameters.MaxCount;
    SetCount(0, 700'000); // the idle count of the whole old sleep
    ClosePeriod(PeriodStart + 1000 * MS);
    DrainClosedSlots(client);
    EXPECT_EQ(Parameters.MaxCount, maxCount);
    EXPECT_LE(Ring()[ReadPos - 1], maxCount);
    EXPECT_GE(Ring()[ReadPos - 1], maxCount * 0.95) << "an idle period reads idle";
    EXPECT_TRUE(DropStore());
}

} // namespace
