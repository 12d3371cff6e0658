// The engine's pure arithmetic: the resize copy, the window fill, averaging, the counters' mean
// and the scale factors.
#include "engine/ring_ops.h"
#include "engine/scale_math.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

namespace {

// Offsetting by 1000 makes a value name the slot it came from, and keeps it apart from the zeros,
// 7s and 0xDEADBEEF markers the tests fill with.
std::vector<ULONG> Indices(ULONG size) {
    std::vector<ULONG> ring(size);
    std::iota(ring.begin(), ring.end(), 1000u); // slot i holds 1000 + i
    return ring;
}

// The slot at writePos is still being filled, so the history starts at the slot after it and wraps
// round to the one before it. For 5 slots with writePos 4 going to 3, the history is slots 0 to 3;
// two places precede the new current slot, so slots 2 and 3 survive.
TEST(CopyNewestSamples, KeepsTheNewestInOrderAndDropsTheCurrentSlot) {
    auto range = [](int from, int to) {
        std::vector<int> values;
        for (int i = from; i <= to; ++i)
            values.push_back(i);
        return values;
    };
    auto join = [](std::initializer_list<std::vector<int>> parts) {
        std::vector<int> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        ULONG oldSize;
        SHORT writePos;
        ULONG newSize;
        // Old slot numbers, oldest first, one fewer than newSize. -1 marks an entry that must be
        // zero because the old history is too short to fill it.
        std::vector<int> expected;
    };
    const Case cases[] = {
        {100, 10, 50, join({range(61, 99), range(0, 9)})},                            // shrink
        {50, 20, 100, join({std::vector<int>(50, -1), range(21, 49), range(0, 19)})}, // grow
        {5, 0, 5, join({range(1, 4)})},                                               // same size, WritePos 0
        {5, 4, 3, join({range(2, 3)})},
        {3, 1, 6, join({std::vector<int>(3, -1), {2, 0}})},
        {1000, 999, 999, range(1, 998)}, // the worst resize
    };
    for (const Case& c : cases) {
        const std::vector<ULONG> ring = Indices(c.oldSize);
        // The marker differs from zero, so an entry the copy skips can be told from one it clears.
        std::vector<ULONG> fresh(c.newSize, 0xDEADBEEF);
        CopyNewestSamples(ring.data(), c.oldSize, c.writePos, fresh.data(), c.newSize);
        std::vector<ULONG> expected;
        for (int slot : c.expected)
            expected.push_back(slot < 0 ? 0 : 1000u + ULONG(slot));
        expected.push_back(0xDEADBEEF); // the new current slot is the caller's
        EXPECT_EQ(fresh, expected) << c.oldSize << " slots, WritePos " << c.writePos << " to " << c.newSize;
    }
}

// Entry 0 is the one AverageStep shifts out first, so it needs no sample. With 5 entries and
// readPos 1, the last entry takes slot 0 and the earlier ones slots 5, 4 and 3 going backwards.
TEST(FillWindowFromRing, TakesTheSlotsBeforeReadPosNewestLastAndLeavesEntryZero) {
    struct Case {
        ULONG entries;
        SHORT readPos;
        std::vector<ULONG> expected;
    };
    const std::vector<ULONG> ring = Indices(6);
    const Case cases[] = {
        {5, 4, {7, 1000, 1001, 1002, 1003}},
        {5, 1, {7, 1003, 1004, 1005, 1000}}, // wraps from 0 to the end
        {3, 0, {7, 1004, 1005}},
        {8, 2, {7, 1001, 1002, 1003, 1004, 1005, 1000, 1001}}, // longer than the ring: laps it
        {1, 3, {7}},
    };
    for (const Case& c : cases) {
        std::vector<ULONG> window(c.entries, 7);
        FillWindowFromRing(window.data(), c.entries, ring.data(), ULONG(ring.size()), c.readPos);
        EXPECT_EQ(window, c.expected) << c.entries << " entries from ReadPos " << c.readPos;
    }
}

// The oldest entry leaves before the sum is taken: 10 goes, and 20 + 30 + 40 gives 90 / 3 = 30.
TEST(AverageStep, ShiftsAppendsAndDividesTheWholeSum) {
    std::vector<ULONG> window{10, 20, 30};
    EXPECT_EQ(AverageStep(window.data(), 3, 40), 30u);
    EXPECT_EQ(window, (std::vector<ULONG>{20, 30, 40}));

    // 50 counts near 2^32 / 50 (85,899,345.92): a minute's period on a processor that counts
    // about 1.4 million a second.
    constexpr ULONG EDGE = 85899346;
    // The edge is where 50 equal counts outgrow 32 bits: 50 x 85,899,346 is 2^32 + 4, while one
    // less per count still fits. In the case one past the edge, the raw count's extra 49 makes up
    // for the 49 smaller entries, so the mean is exactly EDGE.
    struct Case {
        const char* name;
        std::vector<ULONG> window;
        ULONG raw;
        ULONG expected;
    };
    const Case cases[] = {
        {"remainder dropped", {10, 20, 30}, 41, 30},
        {"two entries", {5, 6}, 0, 3},
        {"50 counts just below the edge", std::vector<ULONG>(50, EDGE - 1), EDGE - 1, EDGE - 1},
        {"50 counts at the edge", std::vector<ULONG>(50, EDGE), EDGE, EDGE},
        {"one count past the edge joins", std::vector<ULONG>(50, EDGE - 1), EDGE + 49, EDGE},
        {"three halves of 2^32", {0, 0x80000000u, 0x80000000u}, 0x80000000u, 0x80000000u},
        {"50 largest counts", std::vector<ULONG>(50, 0xFFFFFFFFu), 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        // AverageStep shifts its window in place, so it works on a copy of the constant case.
        std::vector<ULONG> window = c.window;
        EXPECT_EQ(AverageStep(window.data(), ULONG(window.size()), c.raw), c.expected) << c.name;
    }
}

TEST(MeanCount, IsTheMeanOfTheCountersIn64Bits) {
    const ULONG counts[] = {0xFFFFFFFFu, 0xFFFFFFFFu, 1};
    // The sum is 2^33 - 1; cut to 32 bits it would give a mean of half the right size.
    EXPECT_EQ(MeanCount(counts, 3), ULONG((2 * 0xFFFFFFFFull + 1) / 3));
    EXPECT_EQ(MeanCount(counts + 2, 1), 1u);
    const ULONG fourCounts[] = {700, 600, 0, 1};
    EXPECT_EQ(MeanCount(fourCounts, 4), 325u);
    // No counters gives 0 instead of a division by zero.
    EXPECT_EQ(MeanCount(counts, 0), 0u);
}

// The divisor is the slot count less two: 100 slots hold 99 finished samples, which have 98 gaps
// between them.
TEST(ScaleFactors, XStepAndYScale) {
    EXPECT_EQ(XStepFor(302, 100), float(302.0 / 98.0));
    EXPECT_EQ(XStepFor(1001, 1000), float(1001.0 / 998.0));
    EXPECT_EQ(XStepFor(0, 100), 0.0f);
    // Rings below three slots never divide by zero or by a wrapped divisor.
    for (ULONG size : {0u, 1u, 2u})
        EXPECT_EQ(XStepFor(50, size), 50.0f) << size;
    // Three slots give a divisor of 1 by the plain formula, so the result joins up with that of
    // the smaller rings.
    EXPECT_EQ(XStepFor(50, 3), 50.0f);

    // A count equal to the calibration reaches the full height: 50000 x 100 / 50000 = 100.
    EXPECT_EQ(YScaleFor(100, 50000), float(100.0 / 50000.0));
    EXPECT_EQ(YScaleFor(100, 1), 100.0f);
    // No calibration yet: finite, as for a calibration of 1.
    EXPECT_TRUE(std::isfinite(YScaleFor(100, 0)));
    EXPECT_EQ(YScaleFor(100, 0), 100.0f);
}

// The case that just fits also needs more than float precision: floats just below 2^32 lie 256
// apart, and 4,294,920,000 is not a multiple of 256. One count more, 71,583, would give
// 4,294,980,000 and saturate.
TEST(RescaleCount, TruncatesAndSaturates) {
    const struct {
        ULONG count;
        float factor;
        ULONG rescaled;
    } cases[] = {
        {1'000'000, 0.1f, 100'000},    // 1000 -> 100 ms: an idle period stays idle
        {100'000, 10.0f, 1'000'000},   // and back
        {995'000, 2.0f, 1'990'000},    // 1000 -> 2000 ms
        {333'333, 0.5f, 166'666},      // truncated toward zero
        {100'000, 60000.0f, 0xFFFFFFFFu}, // beyond 32 bits: saturates
        {71'582, 60000.0f, 4294920000u},  // just fits
        {0xFFFFFFFFu, 1.0f, 0xFFFFFFFFu},
        {0, 1e30f, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RescaleCount(c.count, c.factor), c.rescaled) << c.count << " x " << c.factor;
}

} // namespace
