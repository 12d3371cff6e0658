// The polyline's arithmetic: which slots are drawn, in which order, and where.
#include "ui/logic/graph_points.h"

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

// A failing case is named, not dumped as bytes.
void PrintTo(const GraphCase& c, std::ostream* out) {
    *out << c.name;
}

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

const float INFINITE = std::numeric_limits<float>::infinity();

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
        GraphCase{"TwoSlotsCountingFirst", {8, 16}, 0, {0, 0, 10, 100}, INFINITE, 1.0f, {{0, 85}}},
        GraphCase{"TwoSlotsCountingSecond", {8, 16}, 1, {0, 0, 10, 100}, INFINITE, 1.0f, {{0, 93}}},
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
        GraphCase{"InfiniteScale", {0, 0, 3}, 0, {0, 0, 10, 100}, 1.0f, INFINITE, {{0, 101}, {1, 100}}}),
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

// What the paint draws of the points: the filled ones, held inside the client's pixels.
TEST(KeepDrawnPoints, DrawsTheFilledPointsInsideTheClient) {
    struct Case {
        const char* name;
        std::vector<POINTL> points;
        ULONG filled;
        RECTL client;
        ULONG first;
        std::vector<POINTL> expected;
    };
    const Case cases[] = {
        // A window of 10 x 10 pixels: columns and rows 0 to 9.
        {"inside stays", {{0, 3}, {4, 5}, {9, 9}}, 3, {0, 0, 10, 10}, 0, {{0, 3}, {4, 5}, {9, 9}}},
        {"fully busy on the top row, newest on the last column",
         {{0, 11}, {5, 10}, {10, 10}},
         3,
         {0, 0, 10, 10},
         0,
         {{0, 9}, {5, 9}, {9, 9}}},
        {"idle on the bottom row",
         {{0, 0}, {5, -1}, {11, -1}},
         3,
         {0, 0, 10, 10},
         0,
         {{0, 0}, {5, 0}, {9, 0}}},
        {"an offset client", {{-3, 40}, {25, 0}}, 2, {5, 10, 20, 30}, 0, {{5, 29}, {19, 10}}},
        // Only the newest filled points are drawn; the others are left as they were.
        {"partly filled",
         {{0, 11}, {2, 11}, {4, 5}, {6, 11}},
         2,
         {0, 0, 10, 10},
         2,
         {{0, 11}, {2, 11}, {4, 5}, {6, 9}}},
        {"more filled than points", {{0, 11}, {2, 4}}, 900, {0, 0, 10, 10}, 0, {{0, 9}, {2, 4}}},
        {"nothing filled", {{0, 11}, {2, 4}}, 0, {0, 0, 10, 10}, 2, {{0, 11}, {2, 4}}},
        {"an empty client holds its corner", {{4, 4}, {-1, -1}}, 2, {0, 0, 0, 0}, 0, {{0, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<POINTL> points = c.points;
        EXPECT_EQ(KeepDrawnPoints(points.data(), ULONG(points.size()), c.filled, c.client), c.first)
            << c.name;
        for (ULONG k = 0; k < points.size(); ++k) {
            EXPECT_EQ(points[k].x, c.expected[k].x) << c.name << ", point " << k;
            EXPECT_EQ(points[k].y, c.expected[k].y) << c.name << ", point " << k;
        }
    }
}

// The scaling of a real window of 15 x 15 pixels (rectangle {0, 0, 15, 15}, 16 by 16 as the
// scaling counts it) puts a count of 0 one row above the window, MaxCount one row below it and
// the newest point beyond its last column: the paint draws them on its edges.
TEST(KeepDrawnPoints, AFullyBusyAndAnIdleRingStayInsideARealWindow) {
    const RECTL window{0, 0, 15, 15};
    const float xStep = 16.0f / 8.0f;     // 10 slots
    const float yScale = 16.0f / 1024.0f; // MaxCount 1024
    for (ULONG count : {0u, 1024u}) {
        std::vector<ULONG> slots(10, count);
        std::vector<POINTL> points(10);
        const ULONG n = GraphPoints(slots.data(), 10, 0, window, xStep, yScale, points.data());
        ASSERT_EQ(n, 9u);
        EXPECT_EQ(points[8].x, 16) << "outside before the clamp";
        EXPECT_EQ(points[8].y, count == 0 ? 15 : -1) << "outside before the clamp";
        EXPECT_EQ(KeepDrawnPoints(points.data(), n, 9, window), 0u);
        for (ULONG k = 0; k < n; ++k)
            EXPECT_EQ(points[k].y, count == 0 ? 14 : 0) << count << ", point " << k;
        EXPECT_EQ(points[8].x, 14);
    }
}

} // namespace
