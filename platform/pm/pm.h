// Window and graphics services: message queues and procedures, frames, dialogs from templates,
// menus, presentation parameters, painting in colour indices and stored window states.
// Coordinates have their origin at the lower-left corner with y growing upwards, in a window
// and on the desktop. Only the procedures of this header are the toolkit's door; nothing that
// includes it sees the toolkit.
#pragma once

#include "platform/os/os2types.h"
#include "platform/os/prf.h"

#include <cstdint>

using HWND = ULONG; // 0 is no window; handles are never reused within a run
using HMQ = ULONG;
struct PresentationSpace;
using HPS = PresentationSpace*;

// Message parameters and results carry integers or addresses.
using MPARAM = void*;
using MRESULT = void*;
using PFNWP = MRESULT (*)(HWND window, ULONG message, MPARAM mp1, MPARAM mp2);

inline MPARAM MPVOID() {
    return nullptr;
}
inline MPARAM MPFROMLONG(ULONG value) {
    return reinterpret_cast<MPARAM>(static_cast<std::uintptr_t>(value));
}
inline MPARAM MPFROMP(const void* pointer) {
    return const_cast<void*>(pointer);
}
inline MPARAM MPFROMHWND(HWND window) {
    return MPFROMLONG(window);
}
inline MPARAM MPFROM2SHORT(USHORT low, USHORT high) {
    return MPFROMLONG(ULONG(low) | (ULONG(high) << 16));
}
inline ULONG LONGFROMMP(MPARAM mp) {
    return static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(mp));
}
inline USHORT SHORT1FROMMP(MPARAM mp) {
    return static_cast<USHORT>(LONGFROMMP(mp) & 0xFFFF);
}
inline USHORT SHORT2FROMMP(MPARAM mp) {
    return static_cast<USHORT>(LONGFROMMP(mp) >> 16);
}
inline HWND HWNDFROMMP(MPARAM mp) {
    return LONGFROMMP(mp);
}
inline void* PVOIDFROMMP(MPARAM mp) {
    return mp;
}
inline MRESULT MRFROMLONG(ULONG value) {
    return MPFROMLONG(value);
}
inline ULONG LONGFROMMR(MRESULT mr) {
    return LONGFROMMP(mr);
}

// The pixel x columns right of a window's left edge and y rows above its bottom edge.
struct POINTL {
    LONG x;
    LONG y;
};

// Left and bottom edges are inclusive, right and top edges exclusive. A window of w x h pixels
// has the rectangle {0, 0, w, h} (WinQueryWindowRect): its pixels are x = 0 .. w - 1 and
// y = 0 .. h - 1, its top row y = h - 1 and its last column x = w - 1.
struct RECTL {
    LONG xLeft;
    LONG yBottom;
    LONG xRight;
    LONG yTop;
};

struct QMSG {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;
    POINTL ptl;
};

// A window's position record, nine 32-bit fields: the layout stored for the dialogs.
struct SWP {
    ULONG fl;
    LONG cy;
    LONG cx;
    LONG y;
    LONG x;
    HWND hwndInsertBehind;
    HWND hwnd;
    ULONG ulReserved1;
    ULONG ulReserved2;
};
static_assert(sizeof(SWP) == 36);

// ---- Special windows, window relations and frame controls --------------------------------
inline constexpr HWND HWND_DESKTOP = 1;
inline constexpr HWND HWND_TOP = 3;
inline constexpr HWND HWND_BOTTOM = 4;

inline constexpr LONG QW_PARENT = 5;
inline constexpr LONG QW_OWNER = 4;

inline constexpr ULONG FID_SYSMENU = 0x8002;
inline constexpr ULONG FID_TITLEBAR = 0x8003;
inline constexpr ULONG FID_MINMAX = 0x8004;
inline constexpr ULONG FID_CLIENT = 0x8008;

// ---- Messages ------------------------------------------------------------------------------
inline constexpr ULONG WM_NULL = 0x0000;
inline constexpr ULONG WM_CREATE = 0x0001;
inline constexpr ULONG WM_DESTROY = 0x0002;
inline constexpr ULONG WM_SIZE = 0x0007;
inline constexpr ULONG WM_COMMAND = 0x0020;
inline constexpr ULONG WM_PAINT = 0x0023;
inline constexpr ULONG WM_CLOSE = 0x0029;
inline constexpr ULONG WM_QUIT = 0x002A;
inline constexpr ULONG WM_PRESPARAMCHANGED = 0x002F;
inline constexpr ULONG WM_CONTROL = 0x0030;
inline constexpr ULONG WM_INITDLG = 0x003B;
inline constexpr ULONG WM_SAVEAPPLICATION = 0x003E;
inline constexpr ULONG WM_UPDATEFRAME = 0x0042;
inline constexpr ULONG WM_MOUSEMOVE = 0x0070; // mp1: x and y of the pointer in the window
inline constexpr ULONG WM_BUTTON1CLICK = 0x0075;
inline constexpr ULONG WM_BUTTON2CLICK = 0x0078;
inline constexpr ULONG WM_MOUSELEAVE = 0x041F; // the pointer has left the window
inline constexpr ULONG WM_CONTEXTMENU = 0x0424;
// Sent on the window's own thread when another thread has invalidated the whole window, before
// anything is repainted: a procedure that returns TRUE has seen to the repaint itself (by
// scrolling and invalidating a part); any other result repaints the whole window.
inline constexpr ULONG WM_PAINTREQUEST = 0x0425;
inline constexpr ULONG WM_USER = 0x1000;

// Notification codes and control messages.
inline constexpr USHORT BN_CLICKED = 1;
inline constexpr USHORT EN_SETFOCUS = 1;
inline constexpr USHORT EN_KILLFOCUS = 2;
inline constexpr USHORT EN_CHANGE = 4;
inline constexpr ULONG BM_QUERYCHECK = 0x0124;
inline constexpr ULONG BM_SETCHECK = 0x0125;
inline constexpr ULONG EM_SETTEXTLIMIT = 0x0143;
inline constexpr ULONG EM_SETREADONLY = 0x014C;

// Hit-test result in the low half of mp2 of a click.
inline constexpr USHORT HT_NORMAL = 0;

inline constexpr ULONG DID_OK = 1;
inline constexpr ULONG DID_CANCEL = 2;

// ---- Styles and frame-creation flags -------------------------------------------------------
inline constexpr ULONG CS_SIZEREDRAW = 0x0004;

inline constexpr ULONG WS_VISIBLE = 0x80000000u;
inline constexpr ULONG WS_DISABLED = 0x40000000u;
inline constexpr ULONG WS_CLIPSIBLINGS = 0x10000000u;
inline constexpr ULONG WS_SAVEBITS = 0x04000000u;
inline constexpr ULONG WS_GROUP = 0x00010000u;
inline constexpr ULONG WS_TABSTOP = 0x00020000u;

inline constexpr ULONG FS_SCREENALIGN = 0x0200;
inline constexpr ULONG FS_NOBYTEALIGN = 0x0001;
inline constexpr ULONG FS_DLGBORDER = 0x0080;

inline constexpr ULONG FCF_TITLEBAR = 0x0001;
inline constexpr ULONG FCF_SYSMENU = 0x0002;
inline constexpr ULONG FCF_SIZEBORDER = 0x0008;
inline constexpr ULONG FCF_MINBUTTON = 0x0010;
inline constexpr ULONG FCF_MAXBUTTON = 0x0020;
inline constexpr ULONG FCF_TASKLIST = 0x0800;
inline constexpr ULONG FCF_NOBYTEALIGN = 0x1000;

inline constexpr ULONG BS_PUSHBUTTON = 0x0000;
inline constexpr ULONG BS_AUTOCHECKBOX = 0x0002;
inline constexpr ULONG BS_DEFAULT = 0x0400;

inline constexpr ULONG SS_TEXT = 0x0001;
inline constexpr ULONG SS_GROUPBOX = 0x0005;
inline constexpr ULONG SS_AUTOSIZE = 0x0040;
inline constexpr ULONG DT_LEFT = 0x0000;
inline constexpr ULONG DT_TOP = 0x0000;
inline constexpr ULONG DT_MNEMONIC = 0x2000;

inline constexpr ULONG ES_RIGHT = 0x0002;
inline constexpr ULONG ES_AUTOSCROLL = 0x0004;
inline constexpr ULONG ES_MARGIN = 0x0008;

inline constexpr ULONG MIS_TEXT = 0x0001;

// ---- Window positions ----------------------------------------------------------------------
inline constexpr ULONG SWP_SIZE = 0x0001;
inline constexpr ULONG SWP_MOVE = 0x0002;
inline constexpr ULONG SWP_ZORDER = 0x0004;
inline constexpr ULONG SWP_SHOW = 0x0008;
inline constexpr ULONG SWP_HIDE = 0x0010;
inline constexpr ULONG SWP_ACTIVATE = 0x0080;
inline constexpr ULONG SWP_MINIMIZE = 0x0400;
inline constexpr ULONG SWP_MAXIMIZE = 0x0800;
inline constexpr ULONG SWP_RESTORE = 0x1000;

// ---- Pop-up menus --------------------------------------------------------------------------
inline constexpr ULONG PU_POSITIONONITEM = 0x0001;
inline constexpr ULONG PU_HCONSTRAIN = 0x0002;
inline constexpr ULONG PU_VCONSTRAIN = 0x0004;
inline constexpr ULONG PU_MOUSEBUTTON1 = 0x0040;
inline constexpr ULONG PU_MOUSEBUTTON2 = 0x0080;
inline constexpr ULONG PU_KEYBOARD = 0x0200;

// ---- Presentation parameters and colours ---------------------------------------------------
inline constexpr ULONG PP_FOREGROUNDCOLOR = 1;      // RGB, red in bits 16..23
inline constexpr ULONG PP_FOREGROUNDCOLORINDEX = 2; // colour index
inline constexpr ULONG PP_BACKGROUNDCOLOR = 3;
inline constexpr ULONG PP_BACKGROUNDCOLORINDEX = 4;
inline constexpr ULONG PP_FONTNAMESIZE = 15; // "points.Face name", NUL-terminated
inline constexpr ULONG QPF_NOINHERIT = 0x0001;

inline constexpr LONG CLR_WHITE = -2;
inline constexpr LONG CLR_BLACK = -1;
inline constexpr LONG CLR_BACKGROUND = 0;
inline constexpr LONG CLR_BLUE = 1;
inline constexpr LONG CLR_RED = 2;
inline constexpr LONG CLR_PINK = 3;
inline constexpr LONG CLR_GREEN = 4;
inline constexpr LONG CLR_CYAN = 5;
inline constexpr LONG CLR_YELLOW = 6;
inline constexpr LONG CLR_NEUTRAL = 7;
inline constexpr LONG CLR_DARKGRAY = 8;
inline constexpr LONG CLR_DARKBLUE = 9;
inline constexpr LONG CLR_DARKRED = 10;
inline constexpr LONG CLR_DARKPINK = 11;
inline constexpr LONG CLR_DARKGREEN = 12;
inline constexpr LONG CLR_DARKCYAN = 13;
inline constexpr LONG CLR_BROWN = 14;
inline constexpr LONG CLR_PALEGRAY = 15;
inline constexpr LONG CLR_ERROR = -255; // GpiQueryColorIndex failed

// ---- Command line ------------------------------------------------------------------------------
// The command line of a program whose only options are --help and --version, answered before
// anything needs a display: --help prints the usage and the description, --version the program's
// name and version, on standard output, and the process ends with status 0; any other option or
// argument is named in one line on standard error and the process ends with status 2. Returns
// when the program is to run.
void PmAnswerCommandLine(int argc, char** argv, PCSZ program, PCSZ version, PCSZ description);

// ---- Environment and message queue ---------------------------------------------------------
// Without a display (or when the toolkit cannot start) says so in one line on standard error,
// naming what it tried, and ends the process with status 1.
HAB WinInitialize(ULONG options);
BOOL WinTerminate(HAB hab);
HMQ WinCreateMsgQueue(HAB hab, LONG queueSize);
BOOL WinDestroyMsgQueue(HMQ queue);

// FALSE on WM_QUIT. Runs the toolkit's event processing while no posted message is queued.
BOOL WinGetMsg(HAB hab, QMSG* message, HWND filter, ULONG first, ULONG last);
MRESULT WinDispatchMsg(HAB hab, const QMSG* message);
// Queues a message in order; callable from any thread.
BOOL WinPostMsg(HWND window, ULONG message, MPARAM mp1, MPARAM mp2);
// Calls the window's procedure at once, on the calling (main) thread.
MRESULT WinSendMsg(HWND window, ULONG message, MPARAM mp1, MPARAM mp2);
MRESULT WinDefWindowProc(HWND window, ULONG message, MPARAM mp1, MPARAM mp2);

// ---- Windows -------------------------------------------------------------------------------
BOOL WinRegisterClass(HAB hab, PCSZ className, PFNWP procedure, ULONG classStyle, ULONG windowWords);
// A standard frame with a client of the given class; the client's WM_CREATE runs inside.
HWND WinCreateStdWindow(HWND parent, ULONG frameStyle, ULONG* frameFlags, PCSZ clientClass, PCSZ title,
                        ULONG clientStyle, HMODULE module, ULONG resourceId, HWND* client);
BOOL WinDestroyWindow(HWND window);
HWND WinQueryWindow(HWND window, LONG relation);
HWND WinWindowFromID(HWND parent, ULONG id);
BOOL WinShowWindow(HWND window, BOOL show);
BOOL WinSetActiveWindow(HWND desktop, HWND window);
// The window that holds the keyboard focus (a control, or a window without focusable
// controls); 0 when none of the program's windows has it.
HWND WinQueryFocus(HWND desktop);
BOOL WinSetWindowPos(HWND window, HWND insertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG flags);
BOOL WinQueryWindowPos(HWND window, SWP* position);

// Both callable from any thread: the rectangle is a copy kept up to date on resize, and an
// invalidation later produces WM_PAINT on the window's own thread. A rectangle (null for the
// whole window) is honoured on the window's own thread; from another thread the window is
// asked with WM_PAINTREQUEST.
BOOL WinQueryWindowRect(HWND window, RECTL* rectangle);
BOOL WinInvalidateRect(HWND window, const RECTL* rectangle, BOOL includeChildren);
// Moves the pixels of the whole window dx columns right and dy rows up on the window's own
// thread (negative: left, down); the area uncovered is invalidated (SW_INVALIDATERGN, the only
// flag offered) and repainted with WM_PAINT. Returns RGN_RECT, or RGN_ERROR.
inline constexpr ULONG SW_INVALIDATERGN = 0x0002;
inline constexpr LONG RGN_ERROR = 0;
inline constexpr LONG RGN_RECT = 2;
LONG WinScrollWindow(HWND window, LONG dx, LONG dy, ULONG flags);
// On the window's own thread: what is invalid now is painted at once (WM_PAINT inside this call)
// and sent to the screen together with any scroll before it, rather than at the next turn of the
// message loop. FALSE from another thread or for no window.
BOOL WinUpdateWindow(HWND window);

// A frame's size, place and its client's presentation parameters, kept in the user profile.
BOOL WinStoreWindowPos(PCSZ application, PCSZ key, HWND frame);
BOOL WinRestoreWindowPos(PCSZ application, PCSZ key, HWND frame);

// ---- Presentation parameters ---------------------------------------------------------------
// Setting a parameter sends WM_PRESPARAMCHANGED (mp1 = id) to the window.
BOOL WinSetPresParam(HWND window, ULONG id, ULONG size, PVOID value);
BOOL WinRemovePresParam(HWND window, ULONG id);
// Returns the number of bytes copied (0 when neither parameter is found).
ULONG WinQueryPresParam(HWND window, ULONG id1, ULONG id2, ULONG* idFound, ULONG size, PVOID value,
                        ULONG options);

// ---- Menus and dialogs ---------------------------------------------------------------------
HWND WinLoadMenu(HWND owner, HMODULE module, ULONG id);
// x and y in the parent's coordinates; the chosen item comes back as WM_COMMAND to the owner.
BOOL WinPopupMenu(HWND parent, HWND owner, HWND menu, LONG x, LONG y, LONG item, ULONG flags);
// Shows a check mark beside the menu's item, or takes it away.
BOOL WinCheckMenuItem(HWND menu, ULONG item, BOOL check);

// Creates a dialog from its template; WM_INITDLG (mp2 = creationParameters) runs inside.
HWND WinLoadDlg(HWND parent, HWND owner, PFNWP procedure, HMODULE module, ULONG id, PVOID creationParameters);
// Creates, runs modally and destroys a dialog; returns the result given to WinDismissDlg.
ULONG WinDlgBox(HWND parent, HWND owner, PFNWP procedure, HMODULE module, ULONG id, PVOID creationParameters);
BOOL WinDismissDlg(HWND dialog, ULONG result);
MRESULT WinDefDlgProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2);
MRESULT WinSendDlgItemMsg(HWND dialog, ULONG id, ULONG message, MPARAM mp1, MPARAM mp2);
BOOL WinSetDlgItemText(HWND dialog, ULONG id, PCSZ text);
// Copies at most bufferSize - 1 characters and a terminating NUL; returns the characters copied.
ULONG WinQueryDlgItemText(HWND dialog, ULONG id, LONG bufferSize, PSZ buffer);

// ---- Tips ----------------------------------------------------------------------------------
// Shows a small tip window with the text beside the pointer at (x, y) of the window, above other
// windows and without taking the focus; a tip already shown moves there and takes the new text.
// One tip at a time; it goes with the window. Its title is its text, for tools that read it.
BOOL WinShowTip(HWND window, LONG x, LONG y, PCSZ text);
BOOL WinHideTip(HWND window);

// ---- Accessibility ---------------------------------------------------------------------------
// What assistive technology (a screen reader) reads of a window that draws its content itself.
inline constexpr ULONG AR_METER = 1;  // a reading in whole percent, 0 to 100, read as a progress bar
inline constexpr ULONG AR_BUTTON = 2; // a place that takes clicks

struct ACCESSIBLEPART {
    ULONG role;       // AR_METER or AR_BUTTON
    PCSZ name;        // UTF-8
    PCSZ description; // UTF-8, or null for none
    ULONG percent;    // AR_METER: the reading, 0 to 100
    RECTL rectangle;  // where it shows in the window (not read for the window itself)
};

// Describes the window as a whole (null: as the toolkit describes it) and the parts it draws,
// which read as its children after any controls it holds; the texts are copied. A meter's change
// of percent is announced to assistive technology; the parts' changes never are.
BOOL WinSetAccessibleParts(HWND window, const ACCESSIBLEPART* whole, const ACCESSIBLEPART* parts,
                           ULONG count);

// ---- Painting ------------------------------------------------------------------------------
HPS WinBeginPaint(HWND window, HPS presentationSpace, RECTL* update);
BOOL WinEndPaint(HPS presentationSpace);
HPS WinGetPS(HWND window);
BOOL WinReleasePS(HPS presentationSpace);
BOOL WinFillRect(HPS presentationSpace, const RECTL* rectangle, LONG colour);
BOOL GpiSetColor(HPS presentationSpace, LONG colour);
BOOL GpiMove(HPS presentationSpace, const POINTL* point);
LONG GpiLine(HPS presentationSpace, const POINTL* point);
// The index of the default colour table nearest to an RGB value.
LONG GpiQueryColorIndex(HPS presentationSpace, ULONG options, LONG rgb);
// The RGB value (red in bits 16 to 23) of a colour index; CLR_ERROR for an index outside the table.
LONG GpiQueryRGBColor(HPS presentationSpace, ULONG options, LONG colour);
// Draws a picture of columns x rows pixels, the top row first, each pixel a byte that indexes
// colours (RGB, red in bits 16 to 23), stretched to the target rectangle without smoothing: a
// whole picture in one call where rectangles would take thousands. Pixel x of a target w pixels
// wide shows column (step / 2 + step * x) >> 16, where step = trunc(65536 / (w / columns)) in
// double precision: the 16.16 fixed-point walk of the toolkit's scaler.
BOOL GpiDrawBits(HPS presentationSpace, const BYTE* pixels, LONG columns, LONG rows, const ULONG* colours,
                 ULONG colourCount, const RECTL* target);
