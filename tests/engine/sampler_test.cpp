// The sampler threads started and stopped for real: periods close, the consumer wakes and asks
// for repaints, the stop ends every thread, and failures at stop are reported once.
#include "diag/report_contexts.h"
#include "engine/consumer.h"
#include "engine/counters.h"
#include "engine/engine_lock.h"
#include "engine/sampler.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/error_pipe_listener.h"
#include "tests/support/eventually.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using tarvo_test::ErrorRecord;
using tarvo_test::Eventually;
using tarvo_test::ProgramErrorPipe;

class SamplerTest : public ::testing::Test {
  protected:
    void SetUp() override { ProgramErrorPipe().Take(); }
    // The store is dropped by each test; the exit-list routine must not free it a second time.
    void TearDown() override { DosExitList(EXLST_REMOVE, PoolExitRoutine); }
};

TEST_F(SamplerTest, RunsUntilStoppedAndCanStartAgain) {
    const HWND client = RegisterClient(200, 100);
    MakeStore({1, 50, 2, 3, PF_AVERAGE});
    for (int run = 0; run < 2; ++run) {
        const int before = Invalidations;
        StartSampler(client);
        EXPECT_GT(CounterSlots, 0u);
        ASSERT_TRUE(Eventually([&] { return Invalidations >= before + 60; }, std::chrono::seconds(60)))
            << "run " << run;
        StopSampler();
        const int invalidations = Invalidations;
        const SHORT writePos = WritePos;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(Invalidations, invalidations) << "the consumer has ended";
        EXPECT_EQ(WritePos, writePos) << "the timer has ended";
        EXPECT_EQ(ProgramErrorPipe().Take(), std::vector<ErrorRecord>{});
    }
    EXPECT_GE(WritePos, 0);
    EXPECT_LT(ULONG(WritePos), Parameters.BufferSize);
    EXPECT_TRUE(DropStore());
}

// An Apply restarts the period in progress; the timer then waits a whole period from the restart,
// so that no period is ever closed short of its length.
TEST_F(SamplerTest, ARestartReArmsTheTimerForAWholePeriod) {
    const HWND client = RegisterClient(200, 100);
    MakeStore({1, 50, 1000, 3, 0});
    StartSampler(client);
    ASSERT_TRUE(Eventually([] { return WritePos >= 1; }));
    const SHORT closed = WritePos;
    for (int restart = 0; restart < 150; ++restart) {
        RestartPeriod();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(WritePos, closed) << "restarted ten times a period, none closed";
    const auto restarted = std::chrono::steady_clock::now();
    RestartPeriod();
    ASSERT_TRUE(Eventually([&] { return WritePos != closed; }));
    EXPECT_GE(std::chrono::steady_clock::now() - restarted, std::chrono::milliseconds(1000));
    StopSampler();
    EXPECT_EQ(ProgramErrorPipe().Take(), std::vector<ErrorRecord>{});
    EXPECT_TRUE(DropStore());
}

// A counter that has had its processor all along: its run time is the monotonic clock.
APIRET RunAllAlong(HCLOCK /*clock*/, ULONGLONG* runNs) {
    *runNs = DosQueryMonotonicTime();
    return NO_ERROR;
}

// The period's end and the counters' readings are taken together: a close that waits for the
// engine lock reads the period it closes. Every counter here runs all along, so every period must
// read idle, whatever holds the lock. The lock is held past a period's end and past the end of
// the period after it, the wait the issue saw when a counter was ended under the lock.
TEST_F(SamplerTest, AClosePutOffByTheLockReadsThePeriodItCloses) {
    constexpr ULONG PERIOD_MS = 200;
    const HWND client = RegisterClient(200, 100);
    MakeStore({1, 50, PERIOD_MS, 3, 0});
    const ProcessorServices platform = Processors;
    Processors.RunTime = RunAllAlong;
    StartSampler(client);
    ASSERT_TRUE(Eventually([] { return WritePos >= 1; }));
    const SHORT first = WritePos;
    EnterEngineLock();
    std::this_thread::sleep_for(std::chrono::milliseconds(PERIOD_MS * 9 / 4));
    LeaveEngineLock();
    ASSERT_TRUE(Eventually([&] { return WritePos >= first + 3; }));
    StopSampler();
    Processors = platform;
    const std::vector<ULONG> ring = Ring();
    // A tenth of a period allows for the timer's being kept from the processor between its two
    // readings on a busy machine; the fault read the period after the wait as fully busy (0).
    for (SHORT slot = first; slot < first + 3; ++slot)
        EXPECT_GE(ring[slot], PERIOD_MS * 1000 * 9 / 10) << "slot " << slot;
    EXPECT_EQ(ProgramErrorPipe().Take(), std::vector<ErrorRecord>{});
    EXPECT_TRUE(DropStore());
}

// The consumer's one processor and the binds it asks for, for the test below.
std::atomic<int> ConsumerBinds;
ULONG OneProcessor(ULONG* processors, ULONG capacity) {
    if (capacity > 0) processors[0] = 0;
    return 1;
}
APIRET CountBind(TID /*thread*/, ULONG /*processor*/) {
    ++ConsumerBinds;
    return NO_ERROR;
}

// When the timing semaphore could not be made (the start is fatal, and the process is ending),
// every wait on it returns at once: the consumer ends instead of spinning, and starts no counters
// that the exit routine has ended.
TEST_F(SamplerTest, AConsumerWithoutItsSemaphoreEnds) {
    MakeStore({1, 50, 1000, 3, 0});
    const ProcessorServices platform = Processors;
    Processors.Slots = [] { return 1u; };
    Processors.Query = OneProcessor;
    Processors.Bind = CountBind;
    CreateCounterTable(); // every processor without a counter, as the exit routine leaves them
    ConsumerBinds = 0;
    TimingSemaphore = 0;
    TID consumer = 0;
    ASSERT_EQ(DosCreateThread(&consumer, DisplayThread, RegisterClient(200, 100), 0, THREAD_STACK_SIZE),
              NO_ERROR);
    ULONG processor = 0;
    const bool ended = Eventually([&] { return DosQueryThreadAffinity(consumer, &processor) != NO_ERROR; });
    if (!ended) DosKillThread(consumer);
    EXPECT_TRUE(ended) << "it still runs";
    EXPECT_EQ(ConsumerBinds, 0) << "it started counters";
    EXPECT_TRUE(EndCounters());
    Processors = platform;
    EXPECT_TRUE(DropStore());
}

TEST_F(SamplerTest, FailuresAtStopMakeOneReport) {
    // Nothing runs: every kill and the close fail.
    StopSampler();
    EXPECT_EQ(
        ProgramErrorPipe().Take(),
        (std::vector<ErrorRecord>{{0, CONTEXT_CLIENT_WM_CLOSE, "Invalid value returned from subroutine"}}));
}

} // namespace
