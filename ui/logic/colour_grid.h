// The Colours dialog's palette without a window: which colour sits where, how the grid of
// squares fits a window of a given size, and which square lies under a point.
#pragma once

#include "platform/pm/pm.h"

inline constexpr ULONG COLOUR_COUNT = 16;

// Grid order, row by row from the bottom left: position p shows ColourTable[p].
extern const LONG ColourTable[COLOUR_COUNT];
// What each colour is called, in the same order, for those who cannot see the squares.
extern const char* const ColourNames[COLOUR_COUNT];

// The layout: squares of CellPitch - GridGap pixels, GridOrigin pixels from the window's left
// and bottom edges; positions from 16 on stay empty.
struct ColourGrid {
    LONG GridGap;
    ULONG CellPitch;
    ULONG GridRows;
    ULONG GridColumns;
    LONG GridOrigin;
};

// The most rows whose squares still fit a window of width x height pixels (the whole dialog
// window). False when not even one row fits.
bool ComputeColourGrid(LONG width, LONG height, ColourGrid* grid);

// The square of a grid position, right and top edges exclusive, relative to the window's
// lower-left corner.
RECTL ColourSquare(const ColourGrid& grid, ULONG row, ULONG column);

// The position (0 to 15) of the square under the point x, y, given the window's lower-left
// corner; -1 when the point is beside the grid, in a gap or on an empty place.
LONG ColourPositionAt(const ColourGrid& grid, SHORT x, SHORT y, LONG left, LONG bottom);
