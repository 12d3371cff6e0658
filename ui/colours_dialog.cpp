// The Colours dialog: a palette of 16 squares painted into the dialog window; button 1 on a
// square sets the graph's line colour, button 2 its background.
#include "diag/error_report.h"
#include "diag/report_contexts.h"
#include "ui/dialogs.h"
#include "ui/logic/colour_grid.h"

namespace {

// Within this dialog only; the client's UM_NEWPARAMETERS has the same number.
inline constexpr ULONG UM_COLOURATPOINT = WM_USER + 2;

// Computed when the dialog opens; the dialog has a fixed size.
ColourGrid Grid;
HWND ClientWindow;

// Each square, named by its colour, for a screen reader: the dialog holds no controls to read.
void DescribeSquares(HWND dialog) {
    static constexpr char SQUARE_USE[] = "click: line colour; right click: background colour";
    ACCESSIBLEPART squares[COLOUR_COUNT];
    ULONG count = 0;
    for (ULONG row = 0; row < Grid.GridRows; ++row)
        for (ULONG column = 0; column < Grid.GridColumns; ++column) {
            const ULONG position = row * Grid.GridColumns + column;
            if (position < COLOUR_COUNT)
                squares[count++] = {AR_BUTTON, ColourNames[position], SQUARE_USE, 0,
                                    ColourSquare(Grid, row, column)};
        }
    WinSetAccessibleParts(dialog, nullptr, squares, count);
}

void InitDialog(HWND dialog, const HWND* client) {
    ClientWindow = *client;
    RECTL rectangle{};
    WinQueryWindowRect(dialog, &rectangle);
    if (!ComputeColourGrid(rectangle.xRight - rectangle.xLeft, rectangle.yTop - rectangle.yBottom, &Grid))
        FatalError(CONTEXT_COLOURS_WM_INITDLG, ERR_INVALIDPARAM);
    DescribeSquares(dialog);
}

void PaintSquares(HWND dialog) {
    HPS presentationSpace = WinGetPS(dialog);
    for (ULONG row = 0; row < Grid.GridRows; ++row)
        for (ULONG column = 0; column < Grid.GridColumns; ++column) {
            const ULONG position = row * Grid.GridColumns + column;
            if (position >= COLOUR_COUNT) continue;
            const RECTL square = ColourSquare(Grid, row, column);
            WinFillRect(presentationSpace, &square, ColourTable[position]);
        }
    WinReleasePS(presentationSpace);
}

MRESULT Click(HWND dialog, MPARAM point, MPARAM hitTest, ULONG parameter) {
    if (SHORT1FROMMP(hitTest) != HT_NORMAL) return MRFROMLONG(FALSE);
    LONG colour = 0;
    if (LONGFROMMR(WinSendMsg(dialog, UM_COLOURATPOINT, point, MPFROMP(&colour))))
        WinSetPresParam(ClientWindow, parameter, sizeof colour, &colour);
    return MRFROMLONG(TRUE);
}

MRESULT ColourAtPoint(HWND dialog, MPARAM point, LONG* colour) {
    RECTL rectangle{};
    WinQueryWindowRect(dialog, &rectangle);
    const LONG position = ColourPositionAt(Grid, SHORT(SHORT1FROMMP(point)), SHORT(SHORT2FROMMP(point)),
                                           rectangle.xLeft, rectangle.yBottom);
    if (position < 0) return MRFROMLONG(FALSE);
    *colour = ColourTable[position];
    return MRFROMLONG(TRUE);
}

} // namespace

MRESULT ColoursDlgProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2) {
    switch (message) {
    case WM_INITDLG:
        InitDialog(dialog, static_cast<const HWND*>(PVOIDFROMMP(mp2)));
        return MRFROMLONG(FALSE);
    case WM_PAINT: {
        // The dialog's own background first, the squares on top.
        const MRESULT result = WinDefDlgProc(dialog, message, mp1, mp2);
        PaintSquares(dialog);
        return result;
    }
    case WM_BUTTON1CLICK:
        return Click(dialog, mp1, mp2, PP_FOREGROUNDCOLORINDEX);
    case WM_BUTTON2CLICK:
        return Click(dialog, mp1, mp2, PP_BACKGROUNDCOLORINDEX);
    case UM_COLOURATPOINT:
        return ColourAtPoint(dialog, mp1, static_cast<LONG*>(PVOIDFROMMP(mp2)));
    case WM_CLOSE:
        return CloseModelessDialog(dialog, ClientWindow, mp1, mp2);
    default:
        return WinDefDlgProc(dialog, message, mp1, mp2);
    }
}
