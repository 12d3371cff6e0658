// The polyline's arithmetic: which slots are drawn, in which order, and where.
#include "ui/graph.h"

#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

bool operator==(const POINTL& a, const POINTL& b) {
    return a.x == b.x && a.y == b.y;
}

struct GraphCase {
    const char* name;
    std::vector<ULONG> slots;
    SHORT writePos;
    RECTL client;
    float xStep;
    float yScale;
    std::vector<POINTL> expected;
};

class GraphPointsTest : public testing::TestWithParam<GraphCase> {};

TEST_P(GraphPointsTest, DrawsTheClosedSlotsOldestFirst) {
    const GraphCase& c = GetParam();
    std::vector<POINTL> points(c.slots.size() + 1, POINTL{-7, -7});
    const ULONG count = GraphPoints(c.slots.data(), static_cast<USHORT>(c.slots.size()), c.writePos, c.client,
                                    c.xStep, c.yScale, points.data());
    ASSERT_EQ(count, c.expected.size());
    for (ULONG k = 0; k < count; ++k) {
        EXPECT_EQ(points[k].x, c.expected[k].x) << "point " << k;
        EXPECT_EQ(points[k].y, c.expected[k].y) << "point " << k;
    }
    // Nothing is written beyond the points it reports.
    EXPECT_TRUE(points[count] == (POINTL{-7, -7}));
}

const float Infinite = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Rings, GraphPointsTest,
    testing::Values(
        // Slots 2, 3, 4, 0 hold 400, 403, 799, 0; slot 1 is being counted and never drawn.
        GraphCase{"Example",
                  {0, 12345, 400, 403, 799},
                  1,
                  {0, 0, 160, 100},
                  2.5f,
                  0.125f,
                  {{0, 51}, {2, 50}, {5, 1}, {7, 100}}},
        // One slot: only a starting position, taken from the slot being counted.
        GraphCase{"OneSlot", {8}, 0, {0, 0, 10, 100}, 2.5f, 1.0f, {{0, 93}}},
        // Two slots: only the starting position at the one closed slot, no line.
        GraphCase{"TwoSlotsCountingFirst", {8, 16}, 0, {0, 0, 10, 100}, Infinite, 1.0f, {{0, 85}}},
        GraphCase{"TwoSlotsCountingSecond", {8, 16}, 1, {0, 0, 10, 100}, Infinite, 1.0f, {{0, 93}}},
        // The wrap from the last slot to slot 0; the accumulator starts at the left edge.
        GraphCase{"WrapAndLeftEdge",
                  {30, 40, 0, 10, 20},
                  2,
                  {5, 0, 50, 60},
                  1.5f,
                  1.0f,
                  {{5, 51}, {6, 40}, {8, 30}, {9, 20}}},
        // x truncates the running sum toward zero: a third and two thirds both give 0.
        GraphCase{"TruncatesTheSum",
                  {0, 0, 0, 0, 0, 0},
                  5,
                  {0, 0, 10, 10},
                  1.0f / 3.0f,
                  1.0f,
                  {{0, 11}, {0, 10}, {0, 10}, {1, 10}, {1, 10}}},
        // The product is not narrowed to single precision: 16777217 * 1.0 stays odd.
        GraphCase{"ProductInDoublePrecision",
                  {0, 16777217, 16777217},
                  0,
                  {0, 0, 10, 16777300},
                  1.0f,
                  1.0f,
                  {{0, 84}, {1, 83}}},
        // A product beyond 32 bits keeps its low 32 bits: 2^32 + 6 lies 6 rows below the top.
        GraphCase{"LowThirtyTwoBits",
                  {0, 0x80000003u, 0x80000003u},
                  0,
                  {0, 0, 10, 100},
                  1.0f,
                  2.0f,
                  {{0, 95}, {1, 94}}},
        // While MaxCount is 0 the scale has no finite value: points stay defined.
        GraphCase{"InfiniteScale", {0, 0, 3}, 0, {0, 0, 10, 100}, 1.0f, Infinite, {{0, 101}, {1, 100}}}),
    [](const testing::TestParamInfo<GraphCase>& info) { return std::string(info.param.name); });

TEST(GraphPointsGuards, RingsThatCannotBeDrawnGiveNoPoints) {
    const ULONG slots[3] = {1, 2, 3};
    POINTL points[4];
    const RECTL client{0, 0, 10, 10};
    EXPECT_EQ(GraphPoints(slots, 0, 0, client, 1.0f, 1.0f, points), 0u);
    EXPECT_EQ(GraphPoints(slots, 3, 3, client, 1.0f, 1.0f, points), 0u);
    EXPECT_EQ(GraphPoints(slots, 3, -1, client, 1.0f, 1.0f, points), 0u);
}

TEST(GraphPointsGuards, DrawsBufferSizeLessOnePointsAtEveryWritePosition) {
    std::vector<ULONG> slots(1000);
    for (ULONG k = 0; k < slots.size(); ++k)
        slots[k] = k;
    std::vector<POINTL> points(slots.size());
    for (SHORT writePos : {0, 1, 500, 998, 999}) {
        ASSERT_EQ(
            GraphPoints(slots.data(), 1000, writePos, RECTL{0, 0, 1000, 1000}, 1.0f, 1.0f, points.data()),
            999u);
        // Oldest first: the slot after the one being counted, then onwards around the ring.
        EXPECT_EQ(points[0].y, 1000 - static_cast<LONG>((writePos + 1) % 1000) + 1);
        EXPECT_EQ(points[998].y, 1000 - static_cast<LONG>((writePos + 999) % 1000));
        EXPECT_EQ(points[998].x, 998);
    }
}

} // namespace
