// The colour palette's layout and the mapping of points to squares.
#include "ui/logic/colour_grid.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One window size and the layout expected for it. In the cases below the origin equals the width
// less columns times pitch, so the gap that closes the last column's pitch is what remains free at
// the right edge.
struct LayoutCase {
    LONG width, height;
    ULONG rows, columns, pitch;
    LONG origin;
};

// A failing case is named by its window's size, not dumped as bytes.
void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.width << " x " << c.height << " pixels";
}

class ColourGridLayoutTest : public testing::TestWithParam<LayoutCase> {};

// For 250 x 200, three rows need 6 columns for 16 colours, and (250 - 10) / 6 gives a pitch of 40;
// the rows take 120 of the 190 pixels left under the gap. Four rows of 4 columns would have a
// pitch of 60 and need 240, so three is the most.
TEST_P(ColourGridLayoutTest, FitsTheMostRowsAndEndsTenPixelsFromTheRight) {
    const LayoutCase& c = GetParam();
    ColourGrid grid{};
    ASSERT_TRUE(ComputeColourGrid(c.width, c.height, &grid));
    EXPECT_EQ(grid.GridGap, 10);
    EXPECT_EQ(grid.GridRows, c.rows);
    EXPECT_EQ(grid.GridColumns, c.columns);
    EXPECT_EQ(grid.CellPitch, c.pitch);
    EXPECT_EQ(grid.GridOrigin, c.origin);
}

// Every pixel of the window: a point maps to a position exactly when it lies inside the
// painted square of that position, and only the 16 colours are ever hit.
TEST_P(ColourGridLayoutTest, PointsMapExactlyToThePaintedSquares) {
    const LayoutCase& c = GetParam();
    ColourGrid grid{};
    ASSERT_TRUE(ComputeColourGrid(c.width, c.height, &grid));
    std::vector<int> hits(COLOUR_COUNT, 0);
    // The scan starts 3 pixels outside the window and ends 3 beyond it, so negative coordinates
    // and points past the far edges are checked as well.
    for (LONG y = -3; y < c.height + 3; ++y) {
        for (LONG x = -3; x < c.width + 3; ++x) {
            LONG expected = -1;
            // The expected position comes from a plain search over the rectangles of ColourSquare,
            // independent of the arithmetic in ColourPositionAt. Left and bottom edges belong to a
            // square, right and top edges do not.
            for (ULONG row = 0; row < grid.GridRows; ++row)
                for (ULONG column = 0; column < grid.GridColumns; ++column) {
                    const ULONG position = row * grid.GridColumns + column;
                    const RECTL square = ColourSquare(grid, row, column);
                    // A grid can have more places than colours: 3 x 6 is 18, so positions 16 and
                    // 17 have a rectangle but must count as no hit.
                    if (position < COLOUR_COUNT && x >= square.xLeft && x < square.xRight &&
                        y >= square.yBottom && y < square.yTop)
                        expected = LONG(position);
                }
            const LONG found = ColourPositionAt(grid, SHORT(x), SHORT(y), 0, 0);
            // The assertion has to stop the test here, because found is used as an index into hits
            // on the next line.
            ASSERT_EQ(found, expected) << "at " << x << ", " << y;
            if (found >= 0) ++hits[found];
        }
    }
    // Counting hits shows that each square lies wholly inside the scanned area and is not cut off:
    // a pitch of 40 gives a side of 30 and 900 hits for each colour.
    const int side = int(grid.CellPitch) - grid.GridGap;
    for (ULONG position = 0; position < COLOUR_COUNT; ++position)
        EXPECT_EQ(hits[position], side * side);
}

// The three sizes give three, two and one rows. The second shows both divisions rounding down: 190
// / 8 is 23, and the origin takes up the remainder, 200 - 8 * 23 = 16.
INSTANTIATE_TEST_SUITE_P(Sizes, ColourGridLayoutTest,
                         testing::Values(LayoutCase{250, 200, 3, 6, 40, 10},
                                         LayoutCase{200, 100, 2, 8, 23, 16},
                                         LayoutCase{300, 40, 1, 16, 18, 12}),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // text of PrintTo, which has spaces, can't serve here.
                             return "Window" + std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST(ColourGridTest, RowsFromTheBottomShowTheTableInOrder) {
    ColourGrid grid{};
    ASSERT_TRUE(ComputeColourGrid(250, 200, &grid));
    // Row 0 is the lowest row on the screen. The two zeros only fill the array and are never
    // compared.
    const LONG expected[3][6] = {
        {CLR_WHITE, CLR_PINK, CLR_CYAN, CLR_YELLOW, CLR_PALEGRAY, CLR_RED},
        {CLR_BLUE, CLR_GREEN, CLR_DARKGRAY, CLR_DARKPINK, CLR_DARKCYAN, CLR_BROWN},
        {CLR_BLACK, CLR_DARKRED, CLR_DARKGREEN, CLR_DARKBLUE, 0, 0},
    };
    for (ULONG row = 0; row < 3; ++row) {
        for (ULONG column = 0; column < 6; ++column) {
            const RECTL square = ColourSquare(grid, row, column);
            // With a pitch of 40 the side is 30, so an offset of 15 probes the middle of the
            // square.
            const LONG position =
                ColourPositionAt(grid, SHORT(square.xLeft + 15), SHORT(square.yBottom + 15), 0, 0);
            if (row == 2 && column >= 4) {
                EXPECT_EQ(position, -1) << "empty place " << column; // positions 16 and 17
            } else {
                ASSERT_GE(position, 0);
                EXPECT_EQ(ColourTable[position], expected[row][column]) << row << ", " << column;
            }
        }
    }
}

TEST(ColourGridTest, GapsAndPointsBesideTheGridSelectNothing) {
    ColourGrid grid{};
    ASSERT_TRUE(ComputeColourGrid(250, 200, &grid));
    const RECTL white = ColourSquare(grid, 0, 0);
    // The last column of pixels inside the square, on its bottom row, still selects position 0.
    EXPECT_EQ(ColourPositionAt(grid, SHORT(white.xRight - 1), SHORT(white.yBottom), 0, 0), 0);
    EXPECT_EQ(ColourPositionAt(grid, SHORT(white.xRight + 4), SHORT(white.yBottom + 5), 0, 0),
              -1);                                                                              // 5 px right
    EXPECT_EQ(ColourPositionAt(grid, SHORT(white.xLeft + 5), SHORT(white.yTop + 4), 0, 0), -1); // 5 px above
    EXPECT_EQ(ColourPositionAt(grid, SHORT(white.xLeft - 1), SHORT(white.yBottom + 5), 0, 0), -1); // left
    EXPECT_EQ(ColourPositionAt(grid, SHORT(white.xLeft + 5), SHORT(white.yBottom - 1), 0, 0), -1); // below
    EXPECT_EQ(ColourPositionAt(grid, -200, 20, 0, 0), -1);
    // The same point relative to a window whose corner is not at the origin.
    EXPECT_EQ(ColourPositionAt(grid, SHORT(white.xLeft + 105), SHORT(white.yBottom + 55), 100, 50), 0);
    // Taken relative to the corner at 100, 50, this point lies 95 pixels left of the first square
    // and 45 below it.
    EXPECT_EQ(ColourPositionAt(grid, SHORT(white.xLeft + 5), SHORT(white.yBottom + 5), 100, 50), -1);
}

TEST(ColourGridTest, NoLayoutWhenNotOneRowFits) {
    struct Case {
        LONG width, height;
        bool fits;
    };
    const Case cases[] = {
        {250, 24, false},                                  // H - 10 = 14 < 240 / 16 = 15
        {250, 25, true},                                   // exactly one row of 15-pixel pitch
        {250, 5, false},  {0, 0, false}, {10, 400, false}, // no width at all, however tall
        {5, 400, false},
    };
    for (const Case& c : cases) {
        ColourGrid grid{};
        EXPECT_EQ(ComputeColourGrid(c.width, c.height, &grid), c.fits) << c.width << " x " << c.height;
        // The layout is looked at only after success; a refused size makes no promise about the
        // contents of grid.
        if (c.fits) {
            EXPECT_EQ(grid.GridRows, 1u);
        }
    }
}

TEST(ColourGridTest, SquaresWithoutRoomAreNeverHit) {
    // 15 pixels wide: a pitch of 0 leaves no square to hit, and nothing divides by it.
    ColourGrid grid{};
    // One row of 16 columns gets (15 - 10) / 16 = 0 pixels each and still counts as fitting, so a
    // true result does not mean that there are squares to see.
    ASSERT_TRUE(ComputeColourGrid(15, 12, &grid));
    EXPECT_EQ(grid.CellPitch, 0u);
    for (SHORT x = 0; x < 15; ++x)
        for (SHORT y = 0; y < 12; ++y)
            EXPECT_EQ(ColourPositionAt(grid, x, y, 0, 0), -1);
}

} // namespace
