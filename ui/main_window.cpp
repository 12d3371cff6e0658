/*
 * Creates the frame window and places it in two steps. AnchorBlock must be set before
 * CreateMainWindow, which registers the client class under it first because the frame's creation
 * names that class.
 */
#include "ui/main_window.h"

#include "settings/profile.h"
#include "ui/client_window.h"

HAB AnchorBlock = 0;

namespace {

constexpr ULONG FRAME_FLAGS =
    FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_TASKLIST;
constexpr LONG DEFAULT_X = 10, DEFAULT_Y = 10, DEFAULT_WIDTH = 400, DEFAULT_HEIGHT = 300;

} // namespace

HWND CreateMainWindow() {
    WinRegisterClass(AnchorBlock, CLIENT_CLASS, ClientWndProc, CS_SIZEREDRAW, 0);
    ULONG frameFlags = FRAME_FLAGS;
    HWND client = 0;
    return WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &frameFlags, CLIENT_CLASS, "Tarvo", 0, 0, 0, &client);
}

void PlaceMainWindow(HWND frame) {
    // A successful restore has already set size and place, so the call that follows passes only
    // show and activate flags.
    if (WinRestoreWindowPos(WINDOWPOS_APPLICATION, MAIN_WINDOW_KEY, frame))
        WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE);
    else
        WinSetWindowPos(frame, 0, DEFAULT_X, DEFAULT_Y, DEFAULT_WIDTH, DEFAULT_HEIGHT,
                        SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
}
