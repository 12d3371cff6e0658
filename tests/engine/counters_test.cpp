// The counters follow the processors: through the processor seam, a machine of 300 processors
// whose processors go offline, come back and join, and whose counters' bindings are undone.
#include "engine/counters.h"
#include "engine/engine_lock.h"
#include "engine/idle_sampling.h"
#include "engine/period_reading.h"
#include "engine/sampler.h"
#include "engine/shared_value.h"
#include "platform/os/idle_host.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/eventually.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The machine the seam shows: the processors the meter may run on now, and the binds asked for.
std::vector<ULONG> Online;
std::set<ULONG> Unbindable;
std::set<ULONG> Untimed; // whose counters' clocks cannot be had
std::set<ULONG> Unbound; // whose counters another program unbound
std::vector<ULONG> Bound;
std::vector<TID> Threads; // by processor, as bound

ULONG TestSlots() {
    return 300;
}
ULONG TestQuery(ULONG* processors, ULONG capacity) {
    ULONG written = 0;
    for (ULONG processor : Online)
        if (written < capacity) processors[written++] = processor;
    return written;
}
APIRET TestBind(TID thread, ULONG processor) {
    if (Unbindable.count(processor)) return 87;
    Bound.push_back(processor);
    Threads[processor] = thread;
    Unbound.erase(processor);
    return NO_ERROR;
}
ULONG ProcessorOf(TID thread) {
    for (ULONG processor = 0; processor < Threads.size(); ++processor)
        if (Threads[processor] == thread) return processor;
    return ANY_PROCESSOR;
}
APIRET TestClock(TID thread, HCLOCK* clock) {
    if (Untimed.count(ProcessorOf(thread))) return ERROR_INVALID_THREADID;
    return DosQueryThreadClock(thread, clock);
}
APIRET TestBoundTo(TID thread, ULONG* processor) {
    *processor = ProcessorOf(thread);
    if (Unbound.count(*processor)) *processor = ANY_PROCESSOR;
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
        Processors = {TestSlots, TestQuery, TestBind, DosQueryThreadTime, TestClock, TestBoundTo};
        Online = Range(0, 299);
        Unbindable.clear();
        Untimed.clear();
        Unbound.clear();
        Bound.clear();
        Threads.assign(300, 0);
        // Sampling counters sleep between instants: 300 of them cost this machine little.
        MakeStore({1, 100, 1000, 3, PF_SLOWCOUNT});
        ReleaseCounterTable();
        CreateCounterTable();
    }
    void TearDown() override {
        EXPECT_TRUE(EndCounters());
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
    // Follows until the processor's counter has the state, as the consumer does once a period;
    // bounded.
    static bool FollowUntil(ULONG processor, CounterState state) {
        return tarvo_test::Eventually([&] {
            Follow();
            return Counters[processor].State == state;
        });
    }
    // Closes the period on a made-up clock with the given idle counts of 500 instants, by
    // processor. The live counters go on sampling meanwhile: the counts are set last, so that no
    // wake adds to them, and the steps their grids let pass on the real clock are not judged. A
    // counter lays a new grid at most once after a close, at its next wake, within a few
    // milliseconds.
    static void CloseOnTheTestsClock(const std::vector<ULONG>& idleCounts) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (ULONG processor = 0; processor < CounterSlots; ++processor)
            Counters[processor].GridStep = 0;
        for (ULONG processor = 0; processor < idleCounts.size(); ++processor)
            SetCount(processor, idleCounts[processor], 500);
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
    // Counted on a table without threads: live counters would go on adding to the counts set here.
    MakeCounters(300);
    for (ULONG processor = 0; processor < 300; ++processor) {
        SetCount(processor, 250, 500);
        Counters[processor].SecondDifferences = 750; // as independent instants bend, 6p(1 - p) each
    }
    CloseNominalPeriod();
    EXPECT_EQ(Ring()[0], 250u);
    // Half busy over 300 processors: the mean's 1112 instants, 3.7 for each.
    EXPECT_EQ(SampledStep, 300'000'000'000u / 1112);
    EXPECT_EQ(Counters[0].SecondDifferences, 0u) << "taken at the close";
    auto closeIdle = [] {
        for (ULONG processor = 0; processor < 300; ++processor)
            SetCount(processor, 500, 500);
        CloseNominalPeriod();
    };
    closeIdle();
    // The window's two periods, a quarter busy: the bound there.
    EXPECT_EQ(SampledStep, 300'000'000'000u / 834)
        << "a load that just left: sampled for while in the window";
    for (std::size_t idle = 2; idle < RECENT_PERIODS; ++idle)
        closeIdle();
    // Its last period in the window, one busy period of eight: the bound at 6.25 %.
    EXPECT_EQ(SampledStep, 300'000'000'000u / 261) << "sampled for until its last period leaves the window";
    closeIdle();
    EXPECT_EQ(SampledStep, MAX_UNSEEN_PERIODS * 1'000'000'000u) << "idle: each looked at once in two periods";
    for (ULONG processor = 0; processor < 300; ++processor)
        Counters[processor].State = COUNTER_ABSENT; // no thread to end
}

// At rest the mean needs its instants in all, not a few on each processor: as many on 64
// processors as on 2, until each processor must still be looked at once in two periods. Shown
// in bands, each processor keeps two instants a period.
TEST(SlowCountingAtRest, TheInstantsInAllDoNotGrowWithTheProcessors) {
    const struct {
        ULONG processors;
        bool each;
        ULONG inAll; // instants a period, over all processors
    } cases[] = {
        {2, false, 36}, {15, false, 36}, {64, false, 36}, {512, false, 256},
        {2, true, 36},  {15, true, 36},  {64, true, 128}, {512, true, 1024},
    };
    for (const auto& c : cases) {
        MakeStore({1, 100, 1000, 3, PF_SLOWCOUNT | (c.each ? PF_EACHPROCESSOR : 0)});
        MakeCounters(c.processors);
        // Idle periods, each processor's instants all free, as many as the rule asked for.
        for (int period = 0; period < 3; ++period) {
            const ULONGLONG step = SampledStep != 0 ? SampledStep.load() : SamplingStepFor(1000);
            const ULONG each = static_cast<ULONG>(std::max<ULONGLONG>(1'000'000'000u / step, 1));
            for (ULONG processor = 0; processor < c.processors; ++processor)
                SetCount(processor, each, each);
            CloseNominalPeriod();
        }
        EXPECT_EQ(ULONGLONG(c.processors) * 1'000'000'000u / SampledStep, c.inAll)
            << c.processors << " processors" << (c.each ? ", each shown" : "");
        EXPECT_TRUE(DropStore());
    }
}

TEST_F(CountersTest, ACounterLeavesWithItsProcessorAndComesBackBoundAgain) {
    Online = {0, 1};
    Follow();
    RestartPeriod();

    // Processor 1 goes offline: its counter is asked to end, and nobody waits for it under the
    // engine lock (an idle-class thread on a busy processor may take seconds to run again).
    Online = {0};
    Bound.clear();
    EXPECT_TRUE(Follow());
    EXPECT_EQ(Counters[1].State, COUNTER_ENDING) << "not waited for";
    EXPECT_NE(Counters[1].Thread, 0u);
    EXPECT_TRUE(Bound.empty());
    // While it is away the mean is over the others.
    CloseOnTheTestsClock({500, 0});
    EXPECT_NEAR(Ring()[0], 500, 50) << "an offline processor is no busy one (it would halve the mean)";

    // It comes back: once the old counter has ended, a counter bound to it again, measured from
    // the next whole period.
    Online = {0, 1};
    ASSERT_TRUE(FollowUntil(1, COUNTER_JOINING));
    EXPECT_EQ(Bound, std::vector<ULONG>{1});
    EXPECT_NE(Counters[1].Thread, 0u);
    EXPECT_EQ(Counters[1].State, COUNTER_JOINING);
    CloseOnTheTestsClock({500, 0});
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
    EXPECT_EQ(Counters[7].State, COUNTER_ENDING) << "a counter that cannot be bound does not count";
    Online.clear(); // the query fails
    EXPECT_TRUE(Follow());
    EXPECT_EQ(InState(COUNTER_JOINING).size(), 299u);
    Online = Range(0, 299);
    Unbindable.clear();
    Bound.clear();
    ASSERT_TRUE(FollowUntil(7, COUNTER_JOINING));
    EXPECT_EQ(Bound, std::vector<ULONG>{7});
}

// A counter without its clock would read clock 0, the wall clock, and its processor would read
// idle whatever ran there: it does not count, the failure is told, and the processor is tried
// again.
TEST_F(CountersTest, ACounterWhoseClockCannotBeHadDoesNotCount) {
    Online = {0, 1};
    Untimed = {1};
    EXPECT_FALSE(Follow());
    EXPECT_EQ(Counters[0].State, COUNTER_JOINING);
    EXPECT_EQ(Counters[1].State, COUNTER_ENDING);
    RestartPeriod();
    EXPECT_EQ(InState(COUNTER_MEASURING), std::vector<ULONG>{0});
    Untimed.clear();
    ASSERT_TRUE(FollowUntil(1, COUNTER_JOINING));
}

// taskset -a -p rewrites every thread's mask, the counters' too, without changing the processors
// the meter may run on: a counter left unbound is bound again, and measures from the next period.
TEST_F(CountersTest, ACounterWhoseBindingWasUndoneIsBoundAgain) {
    Online = {0, 1, 2};
    Follow();
    RestartPeriod();
    Unbound = {0, 2};
    Bound.clear();
    EXPECT_TRUE(Follow());
    EXPECT_EQ(Bound, (std::vector<ULONG>{0, 2}));
    EXPECT_EQ(InState(COUNTER_JOINING), (std::vector<ULONG>{0, 2})) << "their period ran unbound";
    EXPECT_EQ(InState(COUNTER_MEASURING), std::vector<ULONG>{1});
    Bound.clear();
    EXPECT_TRUE(Follow());
    EXPECT_TRUE(Bound.empty()) << "a bound counter is left alone";
    Unbound = {1};
    Unbindable = {1}; // and its processor went meanwhile
    EXPECT_TRUE(Follow());
    EXPECT_EQ(Counters[1].State, COUNTER_ENDING) << "it would share another processor";
}

// Whether a counter's thread runs in this process, not in the idle host.
bool InThisProcess(TID thread) {
    pid_t kernelTid = 0;
    return platform::detail::KernelThreadOf(thread, &kernelTid) &&
           access(("/proc/self/task/" + std::to_string(kernelTid)).c_str(), F_OK) == 0;
}

// Each mode has counters of its own: normal counting's go to the idle host where one runs (in
// engine_counters_in_idle_host), slow counting's judge instants and stay in this process, whose
// group a full load in it is judged against. A switch replaces every counter at once, so that the
// restarted period is measured from its start; two switches in quick succession leave counters of
// the last mode only.
TEST_F(CountersTest, ASwitchOfCountingModeReplacesEveryCounterAtOnceInItsOwnPlace) {
    Online = Range(0, 3);
    const auto switchTo = [](ULONG flags) {
        EnterEngineLock();
        StoreShared(Parameters.Flags, flags);
        const bool ok = FollowProcessors();
        LeaveEngineLock();
        RestartPeriod();
        return ok;
    };
    const auto noneLeaving = [] {
        return tarvo_test::Eventually([] {
            Follow();
            for (ULONG processor = 0; processor < CounterSlots; ++processor)
                if (Counters[processor].Leaving != 0) return false;
            return true;
        });
    };
    const bool normalHere = !platform::detail::IdleHostRunning();
    for (const ULONG flags : {0u, PF_SLOWCOUNT, 0u, PF_SLOWCOUNT}) {
        const bool slow = flags != 0;
        EXPECT_TRUE(switchTo(flags));
        ASSERT_EQ(InState(COUNTER_MEASURING), Range(0, 3)) << "no processor waits a period unmeasured";
        for (ULONG processor = 0; processor < 4; ++processor) {
            EXPECT_EQ(Counters[processor].Slow, slow);
            EXPECT_EQ(InThisProcess(Counters[processor].Thread), slow || normalHere)
                << (slow ? "slow" : "normal") << " counting's counter of processor " << processor;
        }
        ASSERT_TRUE(noneLeaving()) << "the replaced counters end";
    }
    EXPECT_TRUE(switchTo(0));
    EXPECT_TRUE(switchTo(PF_SLOWCOUNT));
    EXPECT_TRUE(tarvo_test::Eventually([] {
        Follow();
        for (ULONG processor = 0; processor < 4; ++processor) {
            const LiveCounter& counter = Counters[processor];
            if (!counter.Slow || counter.Leaving != 0 ||
                (counter.State != COUNTER_JOINING && counter.State != COUNTER_MEASURING))
                return false;
        }
        return true;
    })) << "every processor ends with one counter, of the last mode";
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

// The counter lays a new grid while the timer judges the old grid's overdue steps: the timer's
// judgement must never land in the new grid. Every step of grid A is overdue at the timer's
// instant, and grid B lies wholly after it, so none of B's may be judged by the timer.
TEST(JudgeOverdueSteps, NeverJudgesStepsOfAGridLaidMeanwhile) {
    constexpr ULONGLONG MS = 1'000'000;
    constexpr ULONGLONG NOW = 1'000'000 * MS;
    LiveCounter counter{};
    std::atomic<bool> done{false};
    std::thread timer([&] {
        while (!done.load(std::memory_order_relaxed))
            JudgeOverdueSteps(counter, NOW);
    });
    ULONG wronglyJudged = 0;
    ULONG grids = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (; grids < 500'000 && std::chrono::steady_clock::now() < end; ++grids) {
        LayGrid(counter, 0, MS);
        std::this_thread::yield();
        LayGrid(counter, 2 * NOW, MS);
        std::this_thread::yield();
        if (JudgeStepsBefore(counter, 1) != 1) ++wronglyJudged;
    }
    done = true;
    timer.join();
    EXPECT_EQ(wronglyJudged, 0u) << "in " << grids << " pairs of grids";
}

} // namespace
