// The sampler threads started and stopped for real: periods close, the consumer wakes and asks
// for repaints, the stop ends every thread, and failures at stop are reported once.
#include "diag/report_contexts.h"
#include "engine/consumer.h"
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

TEST_F(SamplerTest, FailuresAtStopMakeOneReport) {
    // Nothing runs: every kill and the close fail.
    StopSampler();
    EXPECT_EQ(
        ProgramErrorPipe().Take(),
        (std::vector<ErrorRecord>{{0, CONTEXT_CLIENT_WM_CLOSE, "Invalid value returned from subroutine"}}));
}

} // namespace
