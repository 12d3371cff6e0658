// A period read for the time it really lasted: the arithmetic, and the close that applies it.
#include "engine/consumer.h"
#include "engine/idle_sampling.h"
#include "engine/period_reading.h"
#include "engine/reconfigure.h"
#include "tests/engine/engine_fixture.h"

#include <gtest/gtest.h>

namespace {

constexpr ULONGLONG MS = 1'000'000;

TEST(RunTimeCount, IsTheRunTimeInMicrosecondsOfTheNominalPeriod) {
    const ULONGLONG never = UNREAD_RUN_TIME;
    const struct {
        const char* name;
        ULONGLONG startNs, endNs, elapsedNs;
        ULONG periodMs;
        bool measured;
        ULONG count;
    } cases[] = {
        {"a plain period, idle", 5 * MS, 105 * MS, 100 * MS, 100, true, 100'000},
        {"a plain period, 30 % busy", 5 * MS, 75 * MS, 100 * MS, 100, true, 70'000},
        {"stretched twice", 0, 140 * MS, 200 * MS, 100, true, 70'000},
        {"a sleep begun under 1000 ms, read at 100", 0, 1000 * MS, 1000 * MS, 100, true, 100'000},
        {"cut short", 0, 20 * MS, 25 * MS, 100, true, 80'000},
        {"a late wake-up at 1 ms", 0, 1100'000, 1100'000, 1, true, 1000},
        {"a counter that got nothing", 7 * MS, 7 * MS, 150 * MS, 100, true, 0},
        {"a hair more than the period: a whole period", 0, 100 * MS + 3000, 100 * MS, 100, true, 100'000},
        {"no time at all: as it is", 0, 77'000, 0, 100, true, 77},
        {"the longest period", 0, 60'000 * MS, 60'000 * MS, 60'000, true, 60'000'000},
        {"backwards", 50 * MS, 49 * MS, 100 * MS, 100, false, 0},
        {"unread at the start", never, 49 * MS, 100 * MS, 100, false, 0},
        {"unread at the end", 49 * MS, never, 100 * MS, 100, false, 0},
    };
    for (const auto& c : cases) {
        ULONG count = 0;
        EXPECT_EQ(RunTimeCount(c.startNs, c.endNs, c.elapsedNs, c.periodMs, &count), c.measured) << c.name;
        if (c.measured) {
            EXPECT_EQ(count, c.count) << c.name;
        }
    }
}

TEST(FullCount, IsThePeriodsMicrosecondsOrItsInstants) {
    EXPECT_EQ(FullCount(1000, false), 1'000'000u);
    EXPECT_EQ(FullCount(1, false), 1000u);
    EXPECT_EQ(FullCount(60000, false), 60'000'000u);
    EXPECT_EQ(FullCount(1000, true), InstantsPerPeriod(1000));
    EXPECT_EQ(FullCount(100, true), InstantsPerPeriod(100));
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
        ULONG count, judged; // run time in microseconds in normal counting
        ULONGLONG elapsedNs;
        bool closed;
        ULONG slot;
    } cases[] = {
        {"punctual", 0, 90'000, 0, 100 * MS, true, 90'000},
        {"stretched twice", 0, 180'000, 0, 200 * MS, true, 90'000},
        {"too short: not closed", 0, 90'000, 0, 100 * MS - 1, false, 0},
        {"slow, punctual", PF_SLOWCOUNT, 50, 100, 100 * MS, true, 50},
        {"slow, stretched twice", PF_SLOWCOUNT, 100, 200, 200 * MS, true, 50},
        {"slow, too short: not closed", PF_SLOWCOUNT, 50, 100, 99 * MS, false, 0},
    };
    for (const auto& c : cases) {
        MakeStore({1, 100, 100, 3, c.flags});
        PeriodStart = 5 * MS;
        if (c.flags & PF_SLOWCOUNT) SetCount(0, c.count, c.judged);
        else GiveRunTime(0, c.count);
        EXPECT_EQ(ClosePeriod(5 * MS + c.elapsedNs), c.closed) << c.name;
        EXPECT_EQ(WritePos, c.closed ? 1 : 0) << c.name;
        EXPECT_EQ(Ring()[0], c.slot) << c.name;
        EXPECT_EQ(FilledSlots, c.closed ? 1u : 0u) << c.name;
        if (c.flags & PF_SLOWCOUNT)
            EXPECT_EQ(CountOf(0), c.closed ? 0u : c.count) << c.name << ": a period not closed goes on counting";
        else
            EXPECT_EQ(Counters[0].RunTimeAtStart, c.closed ? c.count * 1000u : 0u)
                << c.name << ": the next period's run time starts at the close";
        EXPECT_EQ(PeriodStart, c.closed ? 5 * MS + c.elapsedNs : 5 * MS) << c.name;
        EXPECT_TRUE(DropStore());
    }
}

// A run time that cannot be read, or that goes backwards, leaves that processor's period
// unmeasured: the others make the reading, and a period none could measure keeps the one before
// (read as 0 it would be a spike of full load). Reported once by the consumer.
TEST(ClosePeriod, ARunTimeThatFailsOrGoesBackLeavesThePeriodUnmeasured) {
    const struct {
        const char* name;
        ULONGLONG second; // processor 1's run time at the close, after 60 ms at the start
        ULONG slot;       // processor 0 had 80 ms of the 100
        ULONG nextSlot;   // both had 50 ms of the next period
    } cases[] = {
        {"readable", 90 * MS, 55'000, 50'000},
        {"unreadable", UNREAD_RUN_TIME, 80'000, 50'000}, // and the one after it, without a start
        {"backwards", 10 * MS, 80'000, 50'000},
    };
    for (const auto& c : cases) {
        MakeStore({100'000, 100, 100, 3, 0});
        MakeCounters(2);
        TestRunTimes = {0, 60 * MS};
        RestartCounters();
        PeriodStart = 0;
        RunTimeFault = false;
        TestRunTimes = {80 * MS, c.second};
        ClosePeriod(100 * MS);
        EXPECT_EQ(Ring()[0], c.slot) << c.name;
        EXPECT_EQ(RunTimeFault.load(), c.second != 90 * MS) << c.name;
        if (c.second == UNREAD_RUN_TIME) TestRunTimes[1] = 200 * MS; // readable again
        GiveRunTime(0, 50'000);
        GiveRunTime(1, 50'000);
        ClosePeriod(200 * MS);
        EXPECT_EQ(Ring()[1], c.nextSlot) << c.name << ": measured again from the next period";
        // Neither counter readable: the slot repeats the one before.
        TestRunTimes = {UNREAD_RUN_TIME, UNREAD_RUN_TIME};
        ClosePeriod(300 * MS);
        EXPECT_EQ(Ring()[2], Ring()[1]) << c.name;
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
    MakeStore({1'000'000, 100, 1000, 3, 0});
    NewParametersBlock block{100, 100, 3, 0};
    ApplyNewParameters(client, &block);
    EXPECT_EQ(Parameters.MaxCount, 100'000u) << "a 100 ms period's microseconds";
    GiveRunTime(0, 995'000); // the idle counter's time over the whole old sleep
    ClosePeriod(PeriodStart + 1000 * MS);
    DrainClosedSlots(client);
    EXPECT_EQ(Parameters.MaxCount, 100'000u);
    EXPECT_EQ(Ring()[ReadPos - 1], 99'500u) << "an idle period reads idle";
    EXPECT_TRUE(DropStore());
}

} // namespace
