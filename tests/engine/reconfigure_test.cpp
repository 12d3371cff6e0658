// ApplyNewParameters: rescaling, clearing, window rebuilds, resizing, and failed allocations.
#include "engine/consumer.h"
#include "engine/idle_sampling.h"
#include "engine/period_reading.h"
#include "engine/memory_pool.h"
#include "engine/reconfigure.h"
#include "engine/ring_ops.h"
#include "engine/scale_math.h"
#include "tests/engine/engine_fixture.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// The scaling's worked rectangle: 302 wide and 100 high as the scaling counts them.
HWND Client() {
    return pm::RegisterWindow(RECTL{0, 0, 301, 99}, [] {});
}

NewParametersBlock Block() {
    return {Parameters.BufferSize, Parameters.Period, Parameters.AverageOver, Parameters.Flags};
}

// Slot i holds 1000 + i, the current slot 0; WritePos 10, ReadPos 6 (slots 6 to 9 pending).
void NumberSlots() {
    WritePos = 10;
    ReadPos = 6;
    ULONG* ring = SampleRing;
    for (ULONG i = 0; i < Parameters.BufferSize; ++i)
        ring[i] = 1000 + i;
    ring[WritePos] = 0;
}

std::vector<ULONG> Window() {
    return std::vector<ULONG>(AverageWindow, AverageWindow + Parameters.AverageOver);
}

TEST(ApplyNewParameters, TheSameSettingsOnlyPassOverPendingSlotsAndRestartThePeriod) {
    const HWND client = Client();
    MakeStore({50000, 100, 1000, 3, PF_AVERAGE});
    NumberSlots();
    AverageWindow[0] = 1, AverageWindow[1] = 2, AverageWindow[2] = 3;
    const ULONG* window = AverageWindow;
    FilledSlots = 42;
    const std::vector<ULONG> ring = Ring();
    XStep = 0;
    const NewParametersBlock same = Block();
    ApplyNewParameters(client, &same);
    EXPECT_EQ(ReadPos, 10);
    EXPECT_EQ(WritePos, 10);
    EXPECT_GT(PeriodStart, 0u) << "the period in progress begins at the Apply";
    EXPECT_EQ(Ring(), ring);
    EXPECT_EQ(FilledSlots, 42u);
    EXPECT_EQ(AverageWindow, window);
    EXPECT_EQ(Window(), (std::vector<ULONG>{1, 2, 3}));
    EXPECT_EQ(Parameters.MaxCount, 50000u);
    EXPECT_EQ(XStep, float(302.0 / 98.0));
    EXPECT_EQ(YScale, float(100.0 / 50000.0));
    EXPECT_TRUE(DropStore());
}

// In normal counting a slot is microseconds of run time: a new period keeps every slot's load, and
// MaxCount is the new period's microseconds, whatever it was before (a Recalibrate, an old record).
TEST(ApplyNewParameters, APeriodChangeKeepsEachSlotsShareAndRestartsThePeriod) {
    struct Case {
        ULONG maxCount, from, to, idleAfter;
    };
    const Case cases[] = {
        {1'000'000, 1000, 2000, 2'000'000},
        {2'000'000, 2000, 1000, 1'000'000},
        {1'000'000, 1000, 100, 100'000},
        {997'000, 1000, 100, 100'000}, // after a Recalibrate
        {700'000, 1000, 100, 100'000}, // a count of loops from an older meter
        {1000, 1, 60000, 60'000'000},
    };
    const HWND client = Client();
    for (const Case& c : cases) {
        MakeStore({c.maxCount, 100, c.from, 3, 0});
        const ULONG full = c.from * 1000;
        std::fill(SampleRing.load(), SampleRing.load() + 100, full);
        SampleRing.load()[7] = full / 2;
        TestRunTimes[0] = 5'000'000'000;
        NewParametersBlock block = Block();
        block.Period = c.to;
        ApplyNewParameters(client, &block);
        EXPECT_EQ(Parameters.MaxCount, c.idleAfter) << c.from << " -> " << c.to;
        EXPECT_EQ(Ring()[50], c.idleAfter) << c.from << " -> " << c.to;
        EXPECT_EQ(Ring()[7], c.idleAfter / 2) << c.from << " -> " << c.to;
        EXPECT_EQ(Counters[0].RunTimeAtStart, 5'000'000'000u) << "the period in progress restarts";
        EXPECT_EQ(Parameters.Period, c.to);
        EXPECT_EQ(YScale, YScaleFor(100, c.idleAfter));
        EXPECT_TRUE(DropStore());
    }
}

// In slow counting a slot is a share of the instants a period holds: a new period keeps every
// slot's load, and MaxCount is the new period's instants. (The ratio rescale made 100 -> 200 ms
// read an idle machine at 49 % for good.)
TEST(ApplyNewParameters, APeriodChangeInSlowCountingKeepsEachSlotsShare) {
    const struct {
        ULONG from, to, idleBefore, idleAfter;
    } cases[] = {{100, 200, 100, 100}, {1000, 500, 500, 250}, {1000, 100, 500, 100}, {50, 1000, 100, 500}};
    const HWND client = Client();
    for (const auto& c : cases) {
        MakeStore({c.idleBefore, 100, c.from, 3, PF_SLOWCOUNT});
        std::fill(SampleRing.load(), SampleRing.load() + 100, c.idleBefore);
        SampleRing.load()[7] = c.idleBefore / 2;
        NewParametersBlock block = Block();
        block.Flags = PF_SLOWCOUNT;
        block.Period = c.to;
        ApplyNewParameters(client, &block);
        EXPECT_EQ(Parameters.MaxCount, c.idleAfter) << c.from << " -> " << c.to;
        EXPECT_EQ(Ring()[50], c.idleAfter) << c.from << " -> " << c.to;
        EXPECT_EQ(Ring()[7], c.idleAfter / 2) << c.from << " -> " << c.to;
        EXPECT_TRUE(DropStore());
    }
}

// The averaging window holds the raw counts of the last periods, which the next periods' counts
// join: after a new period an idle machine must still average to idle. (Kept at the old period's
// scale, 500 -> 1500 ms read 44 % and then 22 % of load on an idle machine.)
TEST(ApplyNewParameters, APeriodChangeKeepsTheAveragedLoad) {
    const struct {
        ULONG flags, from, to;
    } cases[] = {{PF_SLOWCOUNT, 500, 1500}, {PF_SLOWCOUNT, 1500, 500}, {0, 1000, 100}, {0, 100, 300}};
    const HWND client = Client();
    for (const auto& c : cases) {
        const bool slow = c.flags & PF_SLOWCOUNT;
        const ULONG idleBefore = FullCount(c.from, slow);
        const ULONG idleAfter = FullCount(c.to, slow);
        MakeStore({idleBefore, 100, c.from, 3, c.flags | PF_AVERAGE});
        std::fill(SampleRing.load(), SampleRing.load() + 100, idleBefore);
        std::fill(AverageWindow, AverageWindow + 3, idleBefore);
        AverageWindow[0] = idleBefore / 2; // a half-busy period, the next to leave the window
        NewParametersBlock block = Block();
        block.Period = c.to;
        ApplyNewParameters(client, &block);
        EXPECT_EQ(AverageWindow[0], idleAfter / 2) << c.from << " -> " << c.to;
        EXPECT_EQ(AverageStep(AverageWindow, 3, idleAfter), idleAfter) << c.from << " -> " << c.to;
        EXPECT_TRUE(DropStore());
    }
}

TEST(ApplyNewParameters, SwitchingSlowCountingClearsTheHistory) {
    struct Case {
        const char* name;
        ULONG flags, newFlags, newPeriod;
        bool windowAfter;
    };
    const Case cases[] = {
        {"on", 0, PF_SLOWCOUNT, 1000, false},
        {"off with a new period", PF_SLOWCOUNT, 0, 2000, false},
        {"on while averaging stays on", PF_AVERAGE, PF_AVERAGE | PF_SLOWCOUNT, 1000, true},
        {"on while averaging is switched on", 0, PF_AVERAGE | PF_SLOWCOUNT, 1000, true},
    };
    const HWND client = Client();
    for (const Case& c : cases) {
        MakeStore({50000, 100, 1000, 4, c.flags});
        NumberSlots();
        FilledSlots = 99;
        if (AverageWindow != nullptr) std::fill(AverageWindow, AverageWindow + 4, 9u);
        NewParametersBlock block = Block();
        block.Flags = c.newFlags;
        block.Period = c.newPeriod;
        ApplyNewParameters(client, &block);
        EXPECT_EQ(Ring(), std::vector<ULONG>(100, 0)) << c.name;
        EXPECT_EQ(FilledSlots, 0u) << c.name << ": the zeros are no measurements";
        // The calibration is the new mode's full count: the instants a period holds, or its
        // microseconds.
        const ULONG maxCount = FullCount(c.newPeriod, c.newFlags & PF_SLOWCOUNT);
        EXPECT_EQ(Parameters.MaxCount, maxCount) << c.name;
        EXPECT_EQ(Parameters.Flags, c.newFlags) << c.name;
        EXPECT_EQ(YScale, YScaleFor(100, maxCount)) << c.name;
        ASSERT_EQ(AverageWindow != nullptr, c.windowAfter) << c.name;
        if (c.windowAfter) {
            EXPECT_EQ(std::vector<ULONG>(AverageWindow + 1, AverageWindow + 4), std::vector<ULONG>(3, 0))
                << c.name;
        }
        // The switch restarted the period: the first one closed is whole, and measured.
        CloseNominalPeriod();
        EXPECT_EQ(FilledSlots, 1u) << c.name;
        EXPECT_TRUE(DropStore()) << c.name;
    }
}

TEST(ApplyNewParameters, TheWindowIsRebuiltFromTheNewestCompletedSlots) {
    const HWND client = Client();
    MakeStore({50000, 100, 1000, 3, PF_AVERAGE});
    NumberSlots();
    NewParametersBlock block = Block();
    block.AverageOver = 5;
    ApplyNewParameters(client, &block);
    ASSERT_EQ(Parameters.AverageOver, 5u);
    EXPECT_EQ(std::vector<ULONG>(AverageWindow + 1, AverageWindow + 5),
              (std::vector<ULONG>{1006, 1007, 1008, 1009}));

    // Switched off: the window goes back to the pool and nothing else changes.
    block.Flags = 0;
    block.AverageOver = 7;
    ApplyNewParameters(client, &block);
    EXPECT_EQ(AverageWindow, nullptr);
    EXPECT_EQ(Parameters.AverageOver, 7u);
    EXPECT_EQ(Ring()[9], 1009u);

    // A length changed while averaging stays off is only stored.
    block.AverageOver = 4;
    ApplyNewParameters(client, &block);
    EXPECT_EQ(AverageWindow, nullptr);
    EXPECT_EQ(Parameters.AverageOver, 4u);

    // Switched on near the start of the ring: the cursor wraps to its end.
    WritePos = 1;
    block.Flags = PF_AVERAGE;
    ApplyNewParameters(client, &block);
    EXPECT_EQ(std::vector<ULONG>(AverageWindow + 1, AverageWindow + 4),
              (std::vector<ULONG>{1098, 1099, 1000}));
    EXPECT_TRUE(DropStore());
}

TEST(ApplyNewParameters, SizesFollowTheBlockOrTheWindowWidth) {
    struct Case {
        ULONG size, flags, newSize, newFlags;
        ULONG sizeAfter;
    };
    const Case cases[] = {
        {400, 0, 50, 0, 50},
        {302, PF_AUTOSIZE, 302, 0, 302},           // auto size switched off at its size: no resize
        {400, 0, 800, PF_AUTOSIZE, 302},           // auto size switched on: the width decides
        {400, PF_AUTOSIZE, 100, PF_AUTOSIZE, 302}, // the block's size is not used
    };
    const HWND client = Client();
    for (const Case& c : cases) {
        MakeStore({50000, c.size, 1000, 3, c.flags});
        NumberSlots();
        NewParametersBlock block = Block();
        block.BufferSize = c.newSize;
        block.Flags = c.newFlags;
        ApplyNewParameters(client, &block);
        EXPECT_EQ(Parameters.BufferSize, c.sizeAfter) << c.size << " -> " << c.newSize;
        EXPECT_EQ(WritePos, SHORT(c.size == c.sizeAfter ? 10 : c.sizeAfter - 1));
        EXPECT_EQ(Ring()[WritePos - 1], 1009u)
            << c.size << " -> " << c.newSize << ": the newest sample is kept";
        EXPECT_TRUE(DropStore());
    }
}

TEST(ApplyNewParameters, FailedAllocationsLeaveRingAndWindowAsTheyWere) {
    const HWND client = Client();
    MakeStore({50000, 1000, 1000, 3, PF_AVERAGE});
    NumberSlots();
    const ULONG* window = AverageWindow;
    // The pool keeps less than a 999-slot ring or a 5-entry window needs.
    const ULONG spare = POOL_PAGES * 4096 - 4000 - 16 - 8;
    PVOID filler = PoolAlloc(USHORT(spare));
    ASSERT_NE(filler, nullptr);

    NewParametersBlock block = Block();
    block.AverageOver = 5;
    block.BufferSize = 999;
    ApplyNewParameters(client, &block);
    EXPECT_EQ(AverageWindow, window);
    EXPECT_EQ(Parameters.AverageOver, 3u);
    EXPECT_EQ(Parameters.Flags, PF_AVERAGE);
    EXPECT_EQ(Parameters.BufferSize, 1000u);
    EXPECT_EQ(Ring()[9], 1009u);

    // Averaging switched on without room for its window stays off.
    block = {1000, 1000, 3, 0};
    ApplyNewParameters(client, &block);
    EXPECT_EQ(AverageWindow, nullptr);
    PVOID more = PoolAlloc(16);
    ASSERT_NE(more, nullptr);
    block.Flags = PF_AVERAGE;
    ApplyNewParameters(client, &block);
    EXPECT_EQ(AverageWindow, nullptr);
    EXPECT_EQ(Parameters.Flags, 0u);
    EXPECT_EQ(DosSubFreeMem(MemoryPool, more, 16), NO_ERROR);
    EXPECT_EQ(DosSubFreeMem(MemoryPool, filler, spare), NO_ERROR);
    EXPECT_TRUE(DropStore());
}

} // namespace
