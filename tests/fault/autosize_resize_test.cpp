// Auto size while the window's width jumps between 1 and 2000 pixels, sampling at a 1 ms period,
// with the Options applied (auto size on and off) and Recalibrate pressed in between, and the
// paint taking the ring: the store's invariants hold at every step, checked under the engine
// lock while the sampler threads run, and the pool holds exactly the ring and the window.
//
// This caught a pool of 3 pages: ring and window left three free runs, each shorter than the
// 4000 bytes of a 999- or 1000-slot ring (ring at 6976, window at 2856), and auto size stopped
// following the width.
#include "engine/consumer.h"
#include "engine/memory_pool.h"
#include "engine/paint_handover.h"
#include "engine/reconfigure.h"
#include "engine/sampler.h"
#include "engine/shared_value.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/error_pipe_listener.h"
#include "tests/support/private_xdg.h"
#include "tests/support/store_invariants.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tarvo_test::BrokenInvariant;
using tarvo_test::PoolMismatch;

constexpr LONG HEIGHT = 120;

struct Counts {
    long sizes = 0, applies = 0, recalibrations = 0, paints = 0;
};

std::uintptr_t PoolOffset(const void* block) {
    return block ? reinterpret_cast<std::uintptr_t>(block) - reinterpret_cast<std::uintptr_t>(MemoryPool) : 0;
}

// The main thread's part for ten seconds while the sampler runs: bursts of size changes, each
// handled as WM_SIZE handles it, Options applied and Recalibrate now and then, a paint and the
// invariants after each burst. Returns the first thing found broken, or nothing.
std::string ResizeRapidly(HWND client, Counts* counts) {
    std::mt19937 random(4711);
    auto pick = [&](ULONG low, ULONG high) {
        return std::uniform_int_distribution<ULONG>(low, high)(random);
    };
    // Mostly anywhere, often at the edges where sizes change meaning. A window of 999 pixels is
    // 1000 wide as the scaling counts it (the rectangle's right edge is exclusive).
    const ULONG edges[] = {1, 2, 3, 4, 998, 999, 1000, 2000};
    auto width = [&] { return pick(0, 3) == 0 ? edges[pick(0, std::size(edges) - 1)] : pick(1, 2000); };
    std::vector<ULONG> slots(MAX_RING_SLOTS);
    std::ostringstream found;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (long step = 0; std::chrono::steady_clock::now() < end; ++step) {
        for (ULONG burst = pick(1, 20); burst > 0; --burst) {
            const ULONG pixels = width();
            pm::UpdateWindowRect(client, RECTL{0, 0, LONG(pixels), HEIGHT});
            ComputeScaling(client);
            ++counts->sizes;
            // The ring follows the width, raised to the smallest ring that draws a line.
            const ULONG size = LoadShared(Parameters.BufferSize);
            if ((LoadShared(Parameters.Flags) & PF_AUTOSIZE) && pixels + 1 <= AUTOSIZE_LIMIT &&
                (size != std::max<ULONG>(pixels + 1, MIN_RING_SLOTS) || XStep.load() != 1.0f))
                found << "auto size: " << size << " slots and a step of " << XStep.load() << " for width "
                      << pixels << " (pool: ring at " << PoolOffset(SampleRing.load()) << ", window of "
                      << Parameters.AverageOver * 4 << " bytes at " << PoolOffset(AverageWindow) << ")";
            if (!std::isfinite(XStep.load()) || XStep.load() < 0 || !std::isfinite(YScale.load()) ||
                YScale.load() < 0)
                found << "scale factors " << XStep.load() << ", " << YScale.load();
            if (!found.str().empty()) return found.str();
        }
        if (pick(0, 9) == 0) { // Options applied: auto size and averaging on or off, 1 or 2 ms
            const NewParametersBlock block{pick(BUFFERSIZE_MIN, BUFFERSIZE_MAX), pick(1, 2),
                                           pick(AVERAGEOVER_MIN, AVERAGEOVER_MAX),
                                           pick(0, 15) & ~PF_SLOWCOUNT};
            ApplyNewParameters(client, &block);
            ++counts->applies;
        }
        if (pick(0, 9) == 0) { // Recalibrate
            StoreShared(Parameters.MaxCount, QueryPeakCount());
            ComputeScaling(client);
            ++counts->recalibrations;
        }
        SHORT writePos = -1;
        const USHORT size = TakeRingForPaint(slots.data(), &writePos);
        ++counts->paints;
        if (size < MIN_RING_SLOTS || size > MAX_RING_SLOTS || writePos < 0 || writePos >= size)
            return "paint took " + std::to_string(size) + " slots at " + std::to_string(writePos);
        if (std::string broken = BrokenInvariant(); !broken.empty()) return broken;
        if (step % 50 == 0)
            if (std::string mismatch = PoolMismatch(); !mismatch.empty()) return mismatch;
    }
    return {};
}

TEST(AutoSizeUnderResizing, StoreStaysWholeWhileTheWidthJumps) {
    tarvo_test::PrivateXdg xdg("tarvo-fault");
    tarvo_test::ErrorPipeListener listener;
    const HWND client = RegisterClient(400, HEIGHT);
    MakeStore({1, 100, 1, 3, PF_AUTOSIZE | PF_AVERAGE});
    StartSampler(client);
    Counts counts;
    const std::string found = ResizeRapidly(client, &counts);
    StopSampler();
    DosExitList(EXLST_REMOVE, PoolExitRoutine);
    std::cout << counts.sizes << " size changes, " << counts.applies << " applies, " << counts.recalibrations
              << " recalibrations, " << counts.paints << " paints" << std::endl;

    EXPECT_EQ(found, "");
    EXPECT_GT(counts.paints, 0);
    EXPECT_EQ(BrokenInvariant(), "");
    EXPECT_EQ(PoolMismatch(), "");
    EXPECT_TRUE(DropStore());
    EXPECT_EQ(listener.Take(), std::vector<tarvo_test::ErrorRecord>{});
}

} // namespace
