#include "ui/logic/colour_grid.h"

const LONG ColourTable[COLOUR_COUNT] = {
    CLR_WHITE, CLR_PINK,    CLR_CYAN,      CLR_YELLOW,   CLR_PALEGRAY, CLR_RED,
    CLR_BLUE,  CLR_GREEN,   CLR_DARKGRAY,  CLR_DARKPINK, CLR_DARKCYAN, CLR_BROWN,
    CLR_BLACK, CLR_DARKRED, CLR_DARKGREEN, CLR_DARKBLUE,
};

const char* const ColourNames[COLOUR_COUNT] = {
    "White",     "Pink",      "Cyan",      "Yellow", "Pale grey", "Red",      "Blue",       "Green",
    "Dark grey", "Dark pink", "Dark cyan", "Brown",  "Black",     "Dark red", "Dark green", "Dark blue",
};

namespace {

inline constexpr LONG GRID_GAP = 10;

LONG ColumnsFor(LONG rows) {
    return (LONG(COLOUR_COUNT) + rows - 1) / rows;
}

// Rounded down, also for a window narrower than the margin.
LONG PitchFor(LONG width, LONG rows) {
    const LONG room = width - GRID_GAP, columns = ColumnsFor(rows);
    return room >= 0 ? room / columns : -((-room + columns - 1) / columns);
}

} // namespace

bool ComputeColourGrid(LONG width, LONG height, ColourGrid* grid) {
    LONG rows = 1;
    while (rows * PitchFor(width, rows) <= height - GRID_GAP) {
        // One column without a pixel of width: more rows cannot change that, and the search
        // would never end. Nothing fits, as in a window too low for one row.
        if (ColumnsFor(rows) == 1 && PitchFor(width, rows) <= 0) return false;
        ++rows;
    }
    if (rows == 1) return false;
    const LONG fitting = rows - 1;
    grid->GridGap = GRID_GAP;
    grid->GridRows = ULONG(fitting);
    grid->GridColumns = ULONG(ColumnsFor(fitting));
    grid->CellPitch = ULONG(PitchFor(width, fitting));
    grid->GridOrigin = width - LONG(grid->GridColumns * grid->CellPitch);
    return true;
}

RECTL ColourSquare(const ColourGrid& grid, ULONG row, ULONG column) {
    const LONG left = grid.GridOrigin + LONG(column * grid.CellPitch);
    const LONG bottom = grid.GridOrigin + LONG(row * grid.CellPitch);
    const LONG side = LONG(grid.CellPitch) - grid.GridGap;
    return {left, bottom, left + side, bottom + side};
}

LONG ColourPositionAt(const ColourGrid& grid, SHORT x, SHORT y, LONG left, LONG bottom) {
    const LONG pitch = LONG(grid.CellPitch), side = pitch - grid.GridGap;
    // Squares of no size (a window only a few pixels wide) are never hit; this also keeps the
    // divisions below away from a pitch of 0.
    if (side <= 0) return -1;
    const SHORT dx = SHORT(x - SHORT(left + grid.GridOrigin));
    const SHORT dy = SHORT(y - SHORT(bottom + grid.GridOrigin));
    if (dx < 0 || dy < 0) return -1;
    const LONG column = dx / pitch, row = dy / pitch;
    if (row >= LONG(grid.GridRows) || column >= LONG(grid.GridColumns)) return -1;
    if (dy - row * pitch >= side || dx - column * pitch >= side) return -1;
    const LONG position = row * LONG(grid.GridColumns) + column;
    return position < LONG(COLOUR_COUNT) ? position : -1;
}
