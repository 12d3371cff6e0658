// The graph's columns: the newest sample on the last column and the oldest just left of the
// client, and a scroll that moves every sample by the same whole number of columns.
#include "ui/logic/graph_columns.h"

#include <gtest/gtest.h>

namespace {

struct Spacing {
    const char* name;
    LONG xLeft, xRight;
    USHORT bufferSize;
};
const Spacing SPACINGS[] = {
    {"one column a slot (auto size)", 0, 400, 401},
    {"stretched, 1000 samples over 1600 columns", 0, 1600, 1000},
    {"squeezed, 1000 samples over 300 columns", 0, 300, 1000},
    {"an offset client", 7, 57, 13},
    {"the smallest ring", 0, 10, 3},
};

TEST(GraphColumns, TheNewestLiesOnTheLastColumnAndTheOldestJustLeftOfTheClient) {
    for (const Spacing& s : SPACINGS)
        for (ULONG phase : {0u, 1u, 7u}) {
            const GraphColumns columns = ColumnsFor(s.xLeft, s.xRight, s.bufferSize, phase);
            ASSERT_GT(columns.Steps, 0u) << s.name;
            EXPECT_EQ(ColumnOf(columns, 0), s.xRight - 1) << s.name << ", phase " << phase;
            EXPECT_EQ(ColumnOf(columns, s.bufferSize - 2u), s.xLeft - 1) << s.name << ", phase " << phase;
            // No sample lies further out, and none left of an older one.
            for (ULONG j = 0; j + 2 < s.bufferSize; ++j)
                EXPECT_GE(ColumnOf(columns, j), ColumnOf(columns, j + 1)) << s.name << ", sample " << j;
        }
}

TEST(GraphColumns, AScrollMovesEverySampleByTheColumnsItReports) {
    for (const Spacing& s : SPACINGS)
        for (ULONG periods : {1u, 2u, 10u, 499u}) {
            GraphColumns columns = ColumnsFor(s.xLeft, s.xRight, s.bufferSize, 0);
            LONG total = 0;
            // Many scrolls in a row, so that the phase goes all the way round.
            for (int scroll = 0; scroll < 50; ++scroll) {
                const GraphColumns before = columns;
                const LONG moved = AdvanceColumns(columns, periods);
                total += moved;
                for (ULONG j = 0; j + 2 < s.bufferSize; ++j)
                    ASSERT_EQ(ColumnOf(columns, j + periods), ColumnOf(before, j) - moved)
                        << s.name << ", " << periods << " periods, sample " << j;
            }
            // On average the columns a period's samples take: Span / Steps.
            const double expected = 50.0 * periods * (s.xRight - s.xLeft) / (s.bufferSize - 2);
            EXPECT_NEAR(total, expected, 1.0) << s.name << ", " << periods << " periods";
        }
}

TEST(GraphColumns, RingsTooSmallAndEmptyClientsHaveNoSteps) {
    EXPECT_EQ(ColumnsFor(0, 100, 2, 0).Steps, 0u);
    EXPECT_EQ(ColumnsFor(0, 0, 100, 0).Steps, 0u);
    GraphColumns none = ColumnsFor(0, 0, 100, 0);
    EXPECT_EQ(AdvanceColumns(none, 5), 0);
}

} // namespace
