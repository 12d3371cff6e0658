// The polyline's arithmetic: which slots are drawn, in which order, and where.
#include "ui/logic/graph_points.h"

#include <algorithm>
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
    ULONG phase;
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
    const USHORT size = static_cast<USHORT>(c.slots.size());
    const GraphColumns columns = ColumnsFor(c.client.xLeft, c.client.xRight, size, c.phase);
    const ULONG count =
        GraphPoints(c.slots.data(), size, c.writePos, c.client, columns, c.yScale, points.data());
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
        // Slots 2, 3, 4, 0 hold 400, 403, 799, 0; slot 1 is being counted and never drawn. Three
        // steps over 160 columns: the oldest just left of the client, the newest on its last column.
        GraphCase{"Example",
                  {0, 12345, 400, 403, 799},
                  1,
                  {0, 0, 160, 100},
                  0,
                  0.125f,
                  {{-1, 50}, {52, 50}, {105, 1}, {159, 100}}},
        // Two thirds of a column on: every sample but the oldest a column further right.
        GraphCase{"Phase",
                  {0, 12345, 400, 403, 799},
                  1,
                  {0, 0, 160, 100},
                  2,
                  0.125f,
                  {{-1, 50}, {53, 50}, {106, 1}, {159, 100}}},
        // The wrap from the last slot to slot 0, in a client that starts right of the window's edge.
        GraphCase{"WrapAndLeftEdge",
                  {30, 40, 0, 10, 20},
                  2,
                  {5, 0, 50, 60},
                  0,
                  1.0f,
                  {{4, 50}, {19, 40}, {34, 30}, {49, 20}}},
        // More samples than columns: several share a column.
        GraphCase{"SharedColumns",
                  {0, 0, 0, 0, 0, 0},
                  5,
                  {0, 0, 2, 10},
                  0,
                  1.0f,
                  {{-1, 10}, {-1, 10}, {0, 10}, {0, 10}, {1, 10}}},
        // The product is not narrowed to single precision: 16777217 * 1.0 stays odd.
        GraphCase{"ProductInDoublePrecision",
                  {0, 16777217, 16777217},
                  0,
                  {0, 0, 10, 16777300},
                  0,
                  1.0f,
                  {{-1, 83}, {9, 83}}},
        // A product beyond 32 bits keeps its low 32 bits: 2^32 + 6 lies 6 rows below the top.
        GraphCase{"LowThirtyTwoBits",
                  {0, 0x80000003u, 0x80000003u},
                  0,
                  {0, 0, 10, 100},
                  0,
                  2.0f,
                  {{-1, 94}, {9, 94}}},
        // While MaxCount is 0 the scale has no finite value: points stay defined.
        GraphCase{"InfiniteScale", {0, 0, 3}, 0, {0, 0, 10, 100}, 0, INFINITE, {{-1, 100}, {9, 100}}}),
    [](const testing::TestParamInfo<GraphCase>& info) { return std::string(info.param.name); });

TEST(GraphPointsGuards, RingsThatCannotBeDrawnGiveNoPoints) {
    const ULONG slots[3] = {1, 2, 3};
    POINTL points[4];
    const RECTL client{0, 0, 10, 10};
    const GraphColumns columns = ColumnsFor(0, 10, 3, 0);
    EXPECT_EQ(GraphPoints(slots, 0, 0, client, columns, 1.0f, points), 0u);
    EXPECT_EQ(GraphPoints(slots, 2, 0, client, ColumnsFor(0, 10, 2, 0), 1.0f, points), 0u);
    EXPECT_EQ(GraphPoints(slots, 3, 3, client, columns, 1.0f, points), 0u);
    EXPECT_EQ(GraphPoints(slots, 3, -1, client, columns, 1.0f, points), 0u);
    EXPECT_EQ(GraphPoints(slots, 3, 0, RECTL{0, 0, 0, 10}, ColumnsFor(0, 0, 3, 0), 1.0f, points), 0u);
}

TEST(GraphPointsGuards, DrawsBufferSizeLessOnePointsAtEveryWritePosition) {
    std::vector<ULONG> slots(1000);
    for (ULONG k = 0; k < slots.size(); ++k)
        slots[k] = k;
    std::vector<POINTL> points(slots.size());
    const RECTL client{0, 0, 1000, 1000};
    for (SHORT writePos : {0, 1, 500, 998, 999}) {
        ASSERT_EQ(GraphPoints(slots.data(), 1000, writePos, client, ColumnsFor(0, 1000, 1000, 0), 1.0f,
                              points.data()),
                  999u);
        // Oldest first: the slot after the one being counted, then onwards around the ring.
        EXPECT_EQ(points[0].y, 1000 - static_cast<LONG>((writePos + 1) % 1000));
        EXPECT_EQ(points[998].y, 1000 - static_cast<LONG>((writePos + 999) % 1000));
        EXPECT_EQ(points[0].x, -1);
        EXPECT_EQ(points[998].x, 999);
    }
}

// What the paint draws of the points: the filled ones, held within the client's rows; the
// columns are the graph's own (the oldest lies left of the client, where nothing is drawn).
TEST(KeepDrawnPoints, DrawsTheFilledPointsWithinTheClientsRows) {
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
        {"fully busy on the top row",
         {{-1, 11}, {5, 10}, {9, 10}},
         3,
         {0, 0, 10, 10},
         0,
         {{-1, 9}, {5, 9}, {9, 9}}},
        {"idle on the bottom row",
         {{-1, 0}, {5, -1}, {9, -1}},
         3,
         {0, 0, 10, 10},
         0,
         {{-1, 0}, {5, 0}, {9, 0}}},
        {"an offset client", {{4, 40}, {19, 0}}, 2, {5, 10, 20, 30}, 0, {{4, 29}, {19, 10}}},
        // Only the newest filled points are drawn; the others are left as they were.
        {"partly filled",
         {{0, 11}, {2, 11}, {4, 5}, {6, 11}},
         2,
         {0, 0, 10, 10},
         2,
         {{0, 11}, {2, 11}, {4, 5}, {6, 9}}},
        {"more filled than points", {{0, 11}, {2, 4}}, 900, {0, 0, 10, 10}, 0, {{0, 9}, {2, 4}}},
        {"nothing filled", {{0, 11}, {2, 4}}, 0, {0, 0, 10, 10}, 2, {{0, 11}, {2, 4}}},
        {"an empty client holds its bottom edge", {{4, 4}, {-1, -1}}, 2, {0, 0, 0, 0}, 0, {{4, 0}, {-1, 0}}},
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

// The scaling of a real window of 15 x 15 pixels (rectangle {0, 0, 15, 15}, 16 rows as the
// scaling counts it) puts a count of 0 one row above the window and MaxCount one row below it:
// the paint draws them on its edges.
TEST(KeepDrawnPoints, AFullyBusyAndAnIdleRingStayInsideARealWindow) {
    const RECTL window{0, 0, 15, 15};
    const float yScale = 16.0f / 1024.0f; // MaxCount 1024
    for (ULONG count : {0u, 1024u}) {
        std::vector<ULONG> slots(10, count);
        std::vector<POINTL> points(10);
        const ULONG n =
            GraphPoints(slots.data(), 10, 0, window, ColumnsFor(0, 15, 10, 0), yScale, points.data());
        ASSERT_EQ(n, 9u);
        EXPECT_EQ(points[8].y, count == 0 ? 15 : -1) << "outside before the clamp";
        EXPECT_EQ(KeepDrawnPoints(points.data(), n, 9, window), 0u);
        for (ULONG k = 0; k < n; ++k)
            EXPECT_EQ(points[k].y, count == 0 ? 14 : 0) << count << ", point " << k;
        EXPECT_EQ(points[8].x, 14);
    }
}

// The line as runs of whole columns: what each column holds, and a strip cut anywhere holds
// exactly those columns of the whole line.
TEST(LineRuns, EachColumnHoldsItsOwnRunWhereverTheStripIsCut) {
    struct Case {
        const char* name;
        std::vector<POINTL> points;
        std::vector<std::vector<LONG>> rows; // per column from 0: the rows it holds, ascending
    } cases[] = {
        {"flat", {{0, 5}, {3, 5}}, {{5}, {5}, {5}, {5}}},
        {"a steep rise climbs in the first column", {{0, 0}, {1, 4}}, {{0, 1, 2, 3}, {4}}},
        {"a steep fall", {{0, 4}, {1, 0}}, {{1, 2, 3, 4}, {0}}},
        {"a gentle rise, rounded", {{0, 0}, {4, 2}}, {{0}, {1}, {1}, {2}, {2}}},
        {"a rise over two columns", {{0, 0}, {2, 6}}, {{0, 1, 2}, {3, 4, 5}, {6}}},
        {"samples sharing a column", {{0, 2}, {0, 7}, {1, 3}}, {{2, 3, 4, 5, 6, 7}, {3}}},
        {"a single point", {{2, 9}}, {{}, {}, {9}}},
    };
    for (const Case& c : cases) {
        const LONG columns = LONG(c.rows.size());
        for (LONG cut = 0; cut <= columns; ++cut) {
            // The whole line drawn as two strips, cut before column cut.
            std::vector<RECTL> runs;
            LineRuns(c.points.data(), ULONG(c.points.size()), 0, cut, runs);
            LineRuns(c.points.data(), ULONG(c.points.size()), cut, columns, runs);
            for (LONG x = 0; x < columns; ++x) {
                std::vector<LONG> rows;
                for (const RECTL& run : runs) {
                    ASSERT_EQ(run.xRight, run.xLeft + 1) << c.name;
                    if (run.xLeft != x) continue;
                    EXPECT_TRUE(run.xLeft < cut ? x < cut : x >= cut)
                        << c.name << ": a run outside its strip";
                    for (LONG y = run.yBottom; y < run.yTop; ++y)
                        if (std::find(rows.begin(), rows.end(), y) == rows.end()) rows.push_back(y);
                }
                std::sort(rows.begin(), rows.end());
                EXPECT_EQ(rows, c.rows[x]) << c.name << ", column " << x << ", cut at " << cut;
            }
        }
    }
}

} // namespace
