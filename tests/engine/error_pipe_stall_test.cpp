// A listener that takes the connection and never reads: once the pipe's buffer is full a report
// waits out the send timeout, and the running engine's periods go on closing on time meanwhile.
#include "diag/error_report.h"
#include "diag/report_contexts.h"
#include "engine/sampler.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/error_pipe_listener.h"
#include "tests/support/eventually.h"
#include "tests/support/private_xdg.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using tarvo_test::Eventually;

constexpr ULONG PERIOD_MS = 10;
// Below the second that a report waiting for the listener is held up (the test waits for one), and
// far above the scheduling noise of a busy machine: 100 ms was crossed (113 ms) while a package
// build shared the two processors.
constexpr auto LATENESS_BOUND = 500ms;

// When the consumer asked for each repaint: one request for every period it was woken for.
std::mutex RepaintsMutex;
std::vector<Clock::time_point> Repaints;

std::size_t RepaintCount() {
    std::lock_guard lock(RepaintsMutex);
    return Repaints.size();
}

TEST(ErrorPipeStall, AListenerThatNeverReadsHoldsUpNoPeriod) {
    tarvo_test::PrivateXdg xdg("tarvo-stall");
    ASSERT_TRUE(xdg.Made());
    tarvo_test::ErrorPipeListener listener;
    ASSERT_TRUE(listener.Listening());
    const HWND client = pm::RegisterWindow(RECTL{0, 0, 200, 100}, [] {
        std::lock_guard lock(RepaintsMutex);
        Repaints.push_back(Clock::now());
    });
    MakeStore({1, 100, PERIOD_MS, 3, 0});
    StartSampler(client);
    ASSERT_TRUE(Eventually([] { return RepaintCount() >= 5; }));

    // Reports until one of them has waited for the listener: its buffer was full.
    const std::size_t before = RepaintCount();
    bool stalled = false;
    for (int report = 0; !stalled && report < 100000; ++report) {
        const auto start = Clock::now();
        ReportError(CONTEXT_CLIENT_WM_CLOSE, ERR_BADRETURN);
        stalled = Clock::now() - start > 1s;
        if (report == 0) {
            ASSERT_GE(listener.Accept(), 0);
        }
    }
    EXPECT_TRUE(stalled) << "no report ever waited for the listener";
    // The engine goes on.
    const std::size_t after = RepaintCount();
    EXPECT_TRUE(Eventually([&] { return RepaintCount() >= after + 5; }));
    StopSampler();
    pm::UnregisterWindow(client);
    EXPECT_TRUE(DropStore());
    DosExitList(EXLST_REMOVE, PoolExitRoutine);

    std::lock_guard lock(RepaintsMutex);
    Clock::duration longest{};
    for (std::size_t i = before; i < Repaints.size(); ++i)
        longest = std::max(longest, Repaints[i] - Repaints[i - 1]);
    EXPECT_LT(longest, std::chrono::milliseconds(PERIOD_MS) + LATENESS_BOUND)
        << "a period closed " << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()
        << " ms after the one before";
}

} // namespace
