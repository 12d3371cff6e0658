// The counters follow the processors: through the processor seam, a machine of 300 processors
// whose processors go offline, come back and join.
#include "engine/counters.h"
#include "engine/engine_lock.h"
#include "engine/idle_sampling.h"
#include "engine/period_reading.h"
#include "engine/sampler.h"
#include "tests/engine/engine_fixture.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <set>
#include <vector>

namespace {

// The machine the seam shows: the processors the meter may run on now, and the binds asked for.
std::vector<ULONG> Online;
std::set<ULONG> Unbindable;
std::vector<ULONG> Bound;

ULONG TestSlots() {
    return 300;
}
ULONG TestQuery(ULONG* processors, ULONG capacity) {
    ULONG written = 0;
    for (ULONG processor : Online)
        if (written < capacity) processors[written++] = processor;
    return written;
}
APIRET TestBind(TID /*thread*/, ULONG processor) {
    if (Unbindable.count(processor)) return 87;
    Bound.push_back(processor);
    return NO_ERROR;
}

std::vector<ULONG> Range(ULONG from, ULONG to) {
    std::vector<ULONG> range;
    for (ULONG processor = from; processor <= to; ++processor)
        range.push_back(processor);
    return range;
}

class CountersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_ = Processors;
        Processors = {TestSlots, TestQuery, TestBind, DosQueryThreadTime};
        Online = Range(0, 299);
        Unbindable.clear();
        Bound.clear();
        // Sampling counters sleep between instants: 300 of them cost this machine little.
        MakeStore({1, 100, 1000, 3, PF_SLOWCOUNT});
        ReleaseCounterTable();
        CreateCounterTable();
    }
    void TearDown() override {
        EnterEngineLock();
        EXPECT_TRUE(EndCounters());
        LeaveEngineLock();
        ReleaseCounterTable();
        Processors = platform_;
        EXPECT_TRUE(DropStore());
    }
    static bool Follow() {
        EnterEngineLock();
        const bool ok = FollowProcessors();
        LeaveEngineLock();
        return ok;
    }
    // The live counters' grids run on the real clock, and the closes here on a made-up one: the
    // steps they would have let pass are not judged. A counter lays a new grid at most once after
    // a close, at its next wake, within a few milliseconds.
    static void CloseOnTheTestsClock() {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (ULONG processor = 0; processor < CounterSlots; ++processor)
            Counters[processor].GridStep = 0;
        CloseNominalPeriod();
    }
    static std::vector<ULONG> InState(CounterState state) {
        std::vector<ULONG> found;
        for (ULONG processor = 0; processor < CounterSlots; ++processor)
            if (Counters[processor].State == state) found.push_back(processor);
        return found;
    }

  private:
    ProcessorServices platform_{};
};

TEST_F(CountersTest, EveryProcessorGetsACounterBoundToIt) {
    ASSERT_EQ(CounterSlots, 300u);
    EXPECT_TRUE(Follow());
    EXPECT_EQ(Bound, Range(0, 299));
    EXPECT_EQ(InState(COUNTER_JOINING), Range(0, 299));
    RestartPeriod();
    EXPECT_EQ(InState(COUNTER_MEASURING), Range(0, 299)) << "a restart begins a whole period for all";
    // Every one of them is in the mean: processors past 256 too, which left out would read 207.
    // (The live counters go on sampling meanwhile, more so on a busy machine: 228 was seen.)
    for (ULONG processor = 0; processor < 300; ++processor)
        SetCount(processor, processor < 150 ? 0 : 500, 500);
    CloseOnTheTestsClock();
    EXPECT_NEAR(Ring()[0], 250, 35);
    // Half busy over 300 processors: the mean's 1112 instants are 4 for each.
    EXPECT_EQ(SampledInstants, 4u);
    for (ULONG processor = 0; processor < 300; ++processor)
        SetCount(processor, 500, 500);
    CloseOnTheTestsClock();
    EXPECT_EQ(SampledInstants, MIN_INSTANTS_PER_PROCESSOR) << "idle: the fewest";
}

TEST_F(CountersTest, ACounterLeavesWithItsProcessorAndComesBackBoundAgain) {
    Online = {0, 1};
    Follow();
    RestartPeriod();

    // Processor 1 goes offline: its counter ends.
    Online = {0};
    Bound.clear();
    EXPECT_TRUE(Follow());
    EXPECT_EQ(Counters[1].State, COUNTER_ABSENT);
    EXPECT_EQ(Counters[1].Thread, 0u);
    EXPECT_TRUE(Bound.empty());
    // While it is away the mean is over the others.
    SetCount(0, 500, 500);
    SetCount(1, 0, 500);
    CloseOnTheTestsClock();
    EXPECT_NEAR(Ring()[0], 500, 50) << "an offline processor is no busy one (it would halve the mean)";

    // It comes back: a counter bound to it again, measured from the next whole period.
    Online = {0, 1};
    EXPECT_TRUE(Follow());
    EXPECT_EQ(Bound, std::vector<ULONG>{1});
    EXPECT_NE(Counters[1].Thread, 0u);
    EXPECT_EQ(Counters[1].State, COUNTER_JOINING);
    SetCount(0, 500, 500);
    SetCount(1, 0, 500);
    CloseOnTheTestsClock();
    EXPECT_NEAR(Ring()[1], 500, 50) << "the period it joined in is measured without it (with it: 250)";
    EXPECT_EQ(Counters[1].State, COUNTER_MEASURING);
}

TEST_F(CountersTest, ProcessorsThatJoinLaterGetCounters) {
    Online = Range(0, 3);
    Follow();
    EXPECT_EQ(InState(COUNTER_JOINING), Range(0, 3));
    Online = Range(0, 299); // a wider affinity, or processors added
    Bound.clear();
    EXPECT_TRUE(Follow());
    EXPECT_EQ(Bound, Range(4, 299));
}

TEST_F(CountersTest, AFailedQueryChangesNothingAndAnUnbindableProcessorIsTriedAgain) {
    Unbindable = {7};
    EXPECT_TRUE(Follow());
    EXPECT_EQ(Counters[7].State, COUNTER_ABSENT) << "a counter that cannot be bound does not run";
    EXPECT_EQ(Counters[7].Thread, 0u);
    Online.clear(); // the query fails
    EXPECT_TRUE(Follow());
    EXPECT_EQ(InState(COUNTER_ABSENT), std::vector<ULONG>{7});
    Online = Range(0, 299);
    Unbindable.clear();
    Bound.clear();
    EXPECT_TRUE(Follow());
    EXPECT_EQ(Bound, std::vector<ULONG>{7});
}

// A counter kept waiting for its processor judges the steps that passed only when it runs again;
// the timer judges those that ended a whole step ago, so that each counts in its own period.
TEST(JudgeOverdueSteps, CountsEachStepOnceWhoeverJudgesIt) {
    constexpr ULONGLONG MS = 1'000'000;
    LiveCounter counter{};
    EXPECT_EQ(JudgeOverdueSteps(counter, 1000 * MS), 0u) << "no grid yet";
    counter.GridOrigin = 100 * MS;
    counter.GridStep = 10 * MS;
    counter.UnjudgedStep = 3;
    counter.PendingInstant = 135 * MS; // asleep to step 3's instant
    EXPECT_EQ(JudgeOverdueSteps(counter, 130 * MS), 0u) << "step 3 has not ended";
    EXPECT_EQ(JudgeOverdueSteps(counter, 135 * MS + OVERDUE_AFTER_NS), 1u) << "its instant passed long ago";
    EXPECT_EQ(JudgeOverdueSteps(counter, 200 * MS), 5u) << "steps 4 to 8 ended; step 9 only just";
    EXPECT_EQ(JudgeOverdueSteps(counter, 200 * MS), 0u);
    EXPECT_EQ(JudgeStepsBefore(counter, 12), 3u) << "the counter, running again, judges the rest";
    EXPECT_EQ(JudgeStepsBefore(counter, 11), 0u);
    counter.PendingInstant = 225 * MS; // asleep to step 12's instant
    EXPECT_EQ(JudgeOverdueSteps(counter, 225 * MS), 0u) << "a counter asleep in its current step";
}

} // namespace
