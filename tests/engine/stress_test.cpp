// The running engine at a 1 ms period while another thread reconfigures, resizes and recalibrates
// at random and the paint copies the ring; afterwards every invariant of the store holds.
#include "engine/consumer.h"
#include "engine/reconfigure.h"
#include "engine/sampler.h"
#include "engine/shared_value.h"
#include "tests/engine/engine_fixture.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

namespace {

bool InPool(const void* block, ULONG bytes) {
    const auto start = reinterpret_cast<std::uintptr_t>(MemoryPool);
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    return address >= start && address + bytes <= start + POOL_PAGES * 4096;
}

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
    const ULONG size = Parameters.BufferSize;
    EXPECT_GE(size, MIN_RING_SLOTS);
    EXPECT_LE(size, MAX_RING_SLOTS);
    EXPECT_GE(WritePos, 0);
    EXPECT_LT(ULONG(WritePos), size);
    EXPECT_GE(ReadPos, 0);
    EXPECT_LT(ULONG(ReadPos), size);
    EXPECT_TRUE(InPool(SampleRing, size * 4));
    if (Parameters.Flags & PF_AVERAGE) {
        EXPECT_TRUE(InPool(AverageWindow, Parameters.AverageOver * 4));
    } else {
        EXPECT_EQ(AverageWindow, nullptr);
    }
    // The pool still knows ring and window by their sizes, and nothing else is taken.
    EXPECT_EQ(DosSubFreeMem(MemoryPool, SampleRing.exchange(nullptr), size * 4), NO_ERROR);
    if (Parameters.Flags & PF_AVERAGE) {
        EXPECT_EQ(DosSubFreeMem(MemoryPool, AverageWindow, Parameters.AverageOver * 4), NO_ERROR);
    }
    AverageWindow = nullptr;
    PVOID all = PoolAlloc(POOL_PAGES * 4096);
    EXPECT_NE(all, nullptr);
    EXPECT_EQ(DosSubFreeMem(MemoryPool, all, POOL_PAGES * 4096), NO_ERROR);
    DeallocMemoryPool();
}

} // namespace
