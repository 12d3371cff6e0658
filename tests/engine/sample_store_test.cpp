// The sample store: creation, resizing, the peak query, the timer's step and the paint's copy.
#include "engine/engine_lock.h"
#include "engine/memory_pool.h"
#include "engine/paint_handover.h"
#include "engine/sample_store.h"
#include "tests/engine/engine_fixture.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Slot i holds 1000 + i, the current slot 0.
void NumberSlots() {
    ULONG* ring = SampleRing;
    for (ULONG i = 0; i < Parameters.BufferSize; ++i)
        ring[i] = 1000 + i;
    ring[WritePos] = 0;
}

TEST(SampleStore, CreationFillsTheRingWithTheRestoredCalibration) {
    for (ULONG flags : {0u, PF_AVERAGE}) {
        MakeStore({1, 100, 1000, 3, flags});
        std::vector<ULONG> expected(100, 1);
        expected[0] = 0;
        EXPECT_EQ(Ring(), expected);
        EXPECT_EQ(FilledSlots, 0u) << "the restored calibration is no measurement";
        EXPECT_EQ(AverageWindow != nullptr, flags == PF_AVERAGE);
        if (AverageWindow != nullptr) {
            EXPECT_EQ(std::vector<ULONG>(AverageWindow, AverageWindow + 3), std::vector<ULONG>(3, 0));
        }
        EXPECT_TRUE(DropStore());
    }
}

TEST(SampleStore, ResizeKeepsTheNewestSamples) {
    struct Case {
        ULONG from;
        SHORT writePos;
        USHORT to;
        ULONG size;              // the ring's size afterwards
        ULONG firstKept;         // new index of the oldest kept sample
        std::vector<ULONG> kept; // old slot numbers, oldest first
    };
    auto range = [](ULONG from, ULONG to) {
        std::vector<ULONG> values;
        for (ULONG i = from; i <= to; ++i)
            values.push_back(i);
        return values;
    };
    auto join = [](std::vector<ULONG> a, const std::vector<ULONG>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {100, 10, 50, 50, 0, join(range(61, 99), range(0, 9))},
        {50, 20, 100, 100, 50, join(range(21, 49), range(0, 19))},
        {1000, 500, 999, 999, 0, join(range(502, 999), range(0, 499))}, // the worst resize fits the pool
        {100, 0, 1, 3, 0, range(98, 99)},                               // raised to the smallest ring
        {100, 5, 0, 3, 0, range(3, 4)},
        {100, 5, 5000, 1000, 900, join(range(6, 99), range(0, 4))}, // limited to the largest
    };
    for (const Case& c : cases) {
        MakeStore({1, c.from, 1000, 50, PF_AVERAGE});
        WritePos = c.writePos;
        NumberSlots();
        Counters[0].RunTimeAtStart = 77;
        ResizeSampleRing(c.to);
        ASSERT_EQ(Parameters.BufferSize, c.size) << c.from << " -> " << c.to;
        std::vector<ULONG> expected(c.size, 0);
        for (ULONG i = 0; i < c.kept.size(); ++i)
            expected[c.firstKept + i] = 1000 + c.kept[i];
        EXPECT_EQ(Ring(), expected) << c.from << " -> " << c.to;
        EXPECT_EQ(WritePos, SHORT(c.size - 1));
        EXPECT_EQ(ReadPos, SHORT(c.size - 2));
        EXPECT_EQ(Counters[0].RunTimeAtStart, 77u) << "the period in progress goes on in the new current slot";
        EXPECT_TRUE(DropStore());
    }
}

TEST(SampleStore, ResizeKeepsTheFilledCountOfTheNewestSlots) {
    struct Case {
        ULONG from, filled;
        USHORT to;
        ULONG filledAfter;
    };
    const Case cases[] = {
        {100, 0, 50, 0},   {100, 30, 50, 30},  {100, 99, 50, 49}, {100, 49, 50, 49},
        {50, 49, 100, 49}, {50, 10, 1000, 10}, {100, 60, 1, 2},   {1000, 999, 999, 998},
    };
    for (const Case& c : cases) {
        MakeStore({1, c.from, 1000, 3, 0});
        WritePos = 7;
        FilledSlots = c.filled;
        ResizeSampleRing(c.to);
        EXPECT_EQ(FilledSlots, c.filledAfter) << c.from << " with " << c.filled << " filled -> " << c.to;
        EXPECT_TRUE(DropStore());
    }
}

TEST(SampleStore, ClosedPeriodsFillTheRingUpToItsClosedSlots) {
    MakeStore({1, 5, 1000, 3, 0});
    for (ULONG expected : {1u, 2u, 3u, 4u, 4u, 4u}) {
        CloseNominalPeriod();
        EXPECT_EQ(FilledSlots, expected);
    }
    std::vector<ULONG> copy(MAX_RING_SLOTS);
    SHORT writePos = -1;
    ULONG filled = 0;
    TakeRingForPaint(copy.data(), &writePos, &filled);
    EXPECT_EQ(filled, 4u);
    EXPECT_TRUE(DropStore());
}

TEST(SampleStore, ResizeToTheSameSizeTakesNoLockAndChangesNothing) {
    MakeStore({1, 100, 1000, 3, 0});
    WritePos = 10;
    ReadPos = 4;
    NumberSlots();
    const std::vector<ULONG> before = Ring();
    std::promise<void> entered, release;
    std::thread holder([&] {
        EnterEngineLock();
        entered.set_value();
        release.get_future().wait();
        LeaveEngineLock();
    });
    entered.get_future().wait();
    auto resize = std::async(std::launch::async, [] { ResizeSampleRing(100); });
    // Waiting for the lock would never end while the holder keeps it.
    const bool returned = resize.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    release.set_value();
    holder.join();
    resize.wait();
    EXPECT_TRUE(returned);
    EXPECT_EQ(Ring(), before);
    EXPECT_EQ(WritePos, 10);
    EXPECT_EQ(ReadPos, 4);
    EXPECT_TRUE(DropStore());
}

TEST(SampleStore, AFailedAllocationLeavesTheRingAsItWas) {
    MakeStore({1, 1000, 1000, 3, 0});
    WritePos = 7;
    NumberSlots();
    // Take what the ring leaves of the pool but less than another 1000 slots need.
    PVOID filler = PoolAlloc(POOL_PAGES * 4096 - 4000 - 3000);
    ASSERT_NE(filler, nullptr);
    const ULONG* ring = SampleRing;
    const std::vector<ULONG> before = Ring();
    ResizeSampleRing(999);
    EXPECT_EQ(SampleRing.load(), ring);
    EXPECT_EQ(Parameters.BufferSize, 1000u);
    EXPECT_EQ(Ring(), before);
    EXPECT_EQ(WritePos, 7);
    EXPECT_EQ(DosSubFreeMem(MemoryPool, filler, POOL_PAGES * 4096 - 4000 - 3000), NO_ERROR);
    EXPECT_TRUE(DropStore());
}

TEST(SampleStore, PeakCountIncludesTheCurrentPeriod) {
    MakeStore({1, 50, 1000, 3, 0});
    std::fill(SampleRing.load(), SampleRing.load() + 50, 0u);
    EXPECT_EQ(QueryPeakCount(), 0u);
    SampleRing.load()[49] = 500;
    SampleRing.load()[3] = 400;
    EXPECT_EQ(QueryPeakCount(), 500u);
    GiveRunTime(0, 501); // the slot at WritePos, still counting
    EXPECT_EQ(QueryPeakCount(), 501u);
    MakeCounters(2);
    GiveRunTime(0, 501);
    GiveRunTime(1, 701);
    EXPECT_EQ(QueryPeakCount(), 601u); // the mean over processors
    Parameters.Flags = PF_SLOWCOUNT;
    SetCount(0, 801, 1000);
    SetCount(1, 901, 1000);
    EXPECT_EQ(QueryPeakCount(), 851u) << "slow counting's tallies";
    EXPECT_TRUE(DropStore());
}

TEST(SampleStore, ClosingAPeriodWrapsAndOpensTheNextSlotAtZero) {
    MakeStore({1, 100, 1000, 3, 0});
    NumberSlots();
    WritePos = 98;
    ReadPos = 98;
    MakeCounters(2);
    GiveRunTime(0, 300);
    GiveRunTime(1, 101);
    CloseNominalPeriod();
    EXPECT_EQ(WritePos, 99);
    EXPECT_EQ(Ring()[98], 200u);
    EXPECT_EQ(Ring()[99], 0u);
    GiveRunTime(0, 10);
    CloseNominalPeriod();
    EXPECT_EQ(WritePos, 0);
    EXPECT_EQ(Ring()[99], 5u) << "this period's run time only: 10 and 0";
    EXPECT_EQ(Ring()[0], 0u);
    EXPECT_EQ(Ring()[1], 1001u);
    EXPECT_EQ(ReadPos, 98) << "the timer never moves ReadPos";
    EXPECT_TRUE(DropStore());
}

// Every processor's count is a share of one full count, time or instants, however fast it runs:
// a saturated processor weighs the same whichever it is.
TEST(SampleStore, ASaturatedProcessorWeighsTheSameWhicheverItIs) {
    for (const ULONG flags : {0u, ULONG(PF_SLOWCOUNT)}) {
        MakeStore({1, 100, 1000, 3, flags});
        MakeCounters(2);
        const ULONG full = FullCount(1000, flags);
        // In slow counting every one of the period's instants was judged.
        const auto close = [&](ULONG count0, ULONG count1) {
            if (flags) {
                SetCount(0, count0, full);
                SetCount(1, count1, full);
            } else {
                GiveRunTime(0, count0);
                GiveRunTime(1, count1);
            }
            CloseNominalPeriod();
            return Ring()[WritePos - 1];
        };
        EXPECT_EQ(close(full, full), full) << "flags " << flags;
        EXPECT_EQ(close(0, full), full / 2) << "flags " << flags;
        EXPECT_EQ(close(full, 0), full / 2) << "flags " << flags;
        EXPECT_TRUE(DropStore());
    }
}

TEST(SampleStore, InSlowCountingAProcessorReadsItsShareOfTheInstantsJudged) {
    // A 100 ms period holds 100 instants of 1 ms; a period that ran long or short judged more or
    // fewer, and reads its share of them.
    const struct {
        ULONG idle0, judged0, idle1, judged1, closed;
    } cases[] = {
        {100, 100, 50, 100, 75}, // a punctual period
        {120, 120, 60, 120, 75}, // stretched
        {30, 30, 15, 30, 75},    // cut short
        {101, 100, 0, 0, 50},    // a stray count is no instant; a counter that never ran reads busy
        {0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        MakeStore({1, 100, 100, 3, PF_SLOWCOUNT});
        MakeCounters(2);
        SetCount(0, c.idle0, c.judged0);
        SetCount(1, c.idle1, c.judged1);
        CloseNominalPeriod();
        EXPECT_EQ(Ring()[0], c.closed) << c.idle0 << "/" << c.judged0 << " and " << c.idle1 << "/" << c.judged1;
        EXPECT_TRUE(DropStore());
    }
}

TEST(SampleStore, ThePaintCopiesTheRingAndTakesEveryClosedSlot) {
    MakeStore({1, 60, 1000, 3, 0});
    WritePos = 17;
    ReadPos = 3;
    NumberSlots();
    std::vector<ULONG> copy(MAX_RING_SLOTS);
    SHORT writePos = -1;
    EXPECT_EQ(TakeRingForPaint(copy.data(), &writePos), 60);
    copy.resize(60);
    EXPECT_EQ(copy, Ring());
    EXPECT_EQ(writePos, 17);
    EXPECT_EQ(ReadPos, 17);
    EXPECT_TRUE(DropStore());
}

TEST(SampleStore, ReleaseReturnsTheWindowOnlyWhileAveraging) {
    for (ULONG flags : {0u, PF_AVERAGE}) {
        MakeStore({1, 1000, 1000, 50, flags});
        ReleaseSampleStore();
        // Everything went back: the whole pool is one free block again.
        PVOID all = PoolAlloc(POOL_PAGES * 4096);
        EXPECT_NE(all, nullptr) << flags;
        EXPECT_EQ(DosSubFreeMem(MemoryPool, all, POOL_PAGES * 4096), NO_ERROR);
        DeallocMemoryPool();
    }
}

} // namespace
