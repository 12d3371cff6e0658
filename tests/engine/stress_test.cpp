// The running engine at a 1 ms period while another thread reconfigures, resizes and recalibrates
// at random and the paint copies the ring; afterwards every invariant of the store holds.
#include "engine/consumer.h"
#include "engine/paint_handover.h"
#include "engine/reconfigure.h"
#include "engine/sampler.h"
#include "engine/shared_value.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/store_invariants.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

namespace {

TEST(Stress, ReconfiguringWhileRunningKeepsTheStoreWhole) {
    const HWND client = RegisterClient(300, 100);
    MakeStore({1, 100, 1, 3, 0});
    StartSampler(client);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::atomic<bool> stop{false};
    std::atomic<long> reconfigurations{0};

    std::thread options([&] {
        std::mt19937 random(12345);
        auto pick = [&](ULONG low, ULONG high) {
            return std::uniform_int_distribution<ULONG>(low, high)(random);
        };
        while (!stop) {
            const NewParametersBlock block{pick(1, 1000), pick(1, 3), pick(2, 50), pick(0, 15)};
            ApplyNewParameters(client, &block);
            ResizeSampleRing(static_cast<USHORT>(pick(0, 1200)));
            StoreShared(Parameters.MaxCount, QueryPeakCount());
            if (pick(0, 3) == 0)
                pm::UpdateWindowRect(client, RECTL{0, 0, LONG(pick(0, 1100)), LONG(pick(0, 300))});
            ComputeScaling(client);
            ++reconfigurations;
        }
    });

    std::vector<ULONG> slots(MAX_RING_SLOTS);
    long paints = 0;
    bool paintsSane = true;
    while (std::chrono::steady_clock::now() < end) {
        SHORT writePos = -1;
        const USHORT size = TakeRingForPaint(slots.data(), &writePos);
        paintsSane &= size >= MIN_RING_SLOTS && size <= MAX_RING_SLOTS && writePos >= 0 && writePos < size;
        paintsSane &= std::isfinite(XStep.load()) && std::isfinite(YScale.load());
        ++paints;
    }
    stop = true;
    options.join();
    StopSampler();
    DosExitList(EXLST_REMOVE, PoolExitRoutine);

    EXPECT_TRUE(paintsSane);
    EXPECT_GT(reconfigurations, 0);
    EXPECT_GT(paints, 0);
    // Every invariant of the store holds, and the pool still knows ring and window by their
    // sizes, with nothing else taken.
    EXPECT_EQ(tarvo_test::BrokenInvariant(), "");
    EXPECT_EQ(tarvo_test::PoolMismatch(), "");
    EXPECT_TRUE(DropStore());
}

} // namespace
