#include "ui/client_window.h"

#include "diag/error_report.h"
#include "diag/report_contexts.h"
#include "engine/consumer.h"
#include "engine/engine_lock.h"
#include "engine/parameters.h"
#include "engine/reconfigure.h"
#include "engine/sample_store.h"
#include "engine/sampler.h"
#include "engine/shared_value.h"
#include "platform/os/dos.h"
#include "settings/dialog_position.h"
#include "settings/profile.h"
#include "ui/accessible_graph.h"
#include "ui/dialogs.h"
#include "ui/graph.h"
#include "ui/idle_notice.h"
#include "ui/main_window.h"
#include "ui/resources/ids.h"
#include "ui/user_messages.h"
#include "ui/value_tip.h"

HWND OptionsDlgWindow = 0;
HWND ColoursDlgWindow = 0;
HWND PopupMenu = 0;
bool EngineRunning = false;

namespace {

// The frame's creation flags less the title bar, system menu and minimise/maximise buttons.
constexpr ULONG STRIPPED_FRAME_FLAGS = FCF_SIZEBORDER | FCF_TASKLIST;
constexpr ULONG POPUP_FLAGS =
    PU_POSITIONONITEM | PU_HCONSTRAIN | PU_VCONSTRAIN | PU_MOUSEBUTTON1 | PU_MOUSEBUTTON2 | PU_KEYBOARD;

void StripFrame(HWND client) {
    HWND frame = WinQueryWindow(client, QW_PARENT);
    for (ULONG id : {FID_SYSMENU, FID_TITLEBAR, FID_MINMAX})
        WinDestroyWindow(WinWindowFromID(frame, id));
    WinSendMsg(frame, WM_UPDATEFRAME, MPFROMLONG(STRIPPED_FRAME_FLAGS), MPVOID());
}

MRESULT Create(HWND client) {
    OpenPrivateProfile(AnchorBlock);
    RestoreParameters(ProfileHandle);
    CreateSampleStore();
    StartSampler(client); // ends the process on failure
    EngineRunning = true;
    NoticeCountingMode(Parameters.Flags, DosQueryIdleReach());
    OptionsDlgWindow = 0;
    ColoursDlgWindow = 0;
    PopupMenu = WinLoadMenu(client, 0, IDM_POPUP);
    WinPostMsg(client, UM_INITCOLOURS, MPVOID(), MPVOID());
    if (!(Parameters.Flags & PF_TITLEBAR)) StripFrame(client);
    return MRFROMLONG(0);
}

// Opens a modeless dialog hidden, puts it where it last closed and shows it; an open one is
// only brought forward.
void OpenModeless(HWND client, HWND* dialog, PFNWP procedure, ULONG id, PVOID creationParameter, PCSZ key) {
    if (*dialog != 0) {
        WinSetActiveWindow(HWND_DESKTOP, *dialog);
        return;
    }
    *dialog = WinLoadDlg(HWND_DESKTOP, client, procedure, 0, id, creationParameter);
    RestoreDialogPos(ProfileHandle, WINDOWPOS_APPLICATION, key, *dialog);
    WinShowWindow(*dialog, TRUE);
}

// The view's switch, at once: only the flag changes, and the next paint draws the other view.
void ToggleEachProcessor(HWND client) {
    EnterEngineLock();
    StoreShared(Parameters.Flags, Parameters.Flags ^ PF_EACHPROCESSOR);
    LeaveEngineLock();
    WinInvalidateRect(client, nullptr, TRUE);
}

MRESULT Command(HWND client, USHORT command) {
    // The dialogs read the handle during their creation, inside the calls below.
    HWND clientHandle = client;
    switch (command) {
    case IDM_EXIT:
        WinPostMsg(client, WM_CLOSE, MPVOID(), MPVOID());
        break;
    case IDM_ABOUT:
        WinDlgBox(HWND_DESKTOP, client, AboutDlgProc, 0, IDD_ABOUT, &clientHandle);
        break;
    case IDM_OPTIONS:
        // The live record from BufferSize on has the layout of the dialog's settings block.
        OpenModeless(client, &OptionsDlgWindow, OptionsDlgProc, IDD_OPTIONS, &Parameters.BufferSize,
                     OPTIONS_DIALOG_KEY);
        break;
    case IDM_EACHPROCESSOR:
        ToggleEachProcessor(client);
        break;
    case IDM_COLOURS:
        OpenModeless(client, &ColoursDlgWindow, ColoursDlgProc, IDD_COLOURS, &clientHandle,
                     COLOURS_DIALOG_KEY);
        break;
    default:
        break;
    }
    return MRFROMLONG(0);
}

MRESULT ChildClosing(HWND dialog) {
    // A null handle names no dialog, even while one of the two slots is empty.
    if (dialog != 0 && dialog == OptionsDlgWindow) {
        StoreDialogPos(ProfileHandle, WINDOWPOS_APPLICATION, OPTIONS_DIALOG_KEY, OptionsDlgWindow);
        OptionsDlgWindow = 0;
        return MRFROMLONG(1);
    }
    if (dialog != 0 && dialog == ColoursDlgWindow) {
        StoreDialogPos(ProfileHandle, WINDOWPOS_APPLICATION, COLOURS_DIALOG_KEY, ColoursDlgWindow);
        ColoursDlgWindow = 0;
        return MRFROMLONG(1);
    }
    ReportError(CONTEXT_CLIENT_UM_CHILDCLOSING, ERR_INVALIDPARAM);
    return MRFROMLONG(0);
}

} // namespace

void StopEngine() {
    // A second close (Exit chosen twice, or Exit and the window manager's close) must not stop
    // the threads again nor give the ring back twice.
    if (!EngineRunning) return;
    EngineRunning = false;
    StopSampler();
    ReleaseSampleStore();
}

MRESULT ClientWndProc(HWND client, ULONG message, MPARAM mp1, MPARAM mp2) {
    switch (message) {
    case WM_CREATE:
        return Create(client);
    case WM_SIZE:
        // Only while the store exists: with auto size the scaling resizes the ring.
        if (EngineRunning) ComputeScaling(client);
        return WinDefWindowProc(client, message, mp1, mp2);
    case WM_COMMAND:
        return Command(client, SHORT1FROMMP(mp1));
    case WM_PAINT: {
        // The tip and the screen reader's view read what the graph has just drawn.
        const MRESULT result = PaintGraph(client);
        RefreshValueTip(client);
        DescribeGraph(client);
        return result;
    }
    case WM_PAINTREQUEST:
        return RequestGraphPaint(client);
    case WM_CLOSE:
        StopEngine();
        return WinDefWindowProc(client, message, mp1, mp2);
    case WM_PRESPARAMCHANGED:
        return PresParamChanged(client, mp1, mp2);
    case WM_SAVEAPPLICATION:
        SaveApplicationState(WinQueryWindow(client, QW_PARENT));
        return MRFROMLONG(0);
    case WM_MOUSEMOVE:
        ShowValueTip(client, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        return WinDefWindowProc(client, message, mp1, mp2);
    case WM_MOUSELEAVE:
        HideValueTip(client);
        return WinDefWindowProc(client, message, mp1, mp2);
    case WM_CONTEXTMENU:
        HideValueTip(client); // the menu takes the pointer
        // Options may have switched the view since the menu was last shown.
        WinCheckMenuItem(PopupMenu, IDM_EACHPROCESSOR, (Parameters.Flags & PF_EACHPROCESSOR) != 0);
        WinPopupMenu(client, client, PopupMenu, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1), IDM_EXIT, POPUP_FLAGS);
        return MRFROMLONG(0);
    case UM_INITCOLOURS:
        return InitColours(client);
    case UM_CHILDCLOSING:
        return ChildClosing(HWNDFROMMP(mp1));
    case UM_NEWPARAMETERS:
        // After the close the engine is gone; a block still queued then is dropped.
        if (EngineRunning && mp1 != nullptr) {
            ApplyNewParameters(client, static_cast<const NewParametersBlock*>(PVOIDFROMMP(mp1)));
            NoticeCountingMode(Parameters.Flags, DosQueryIdleReach());
        }
        return MRFROMLONG(0);
    default:
        return WinDefWindowProc(client, message, mp1, mp2);
    }
}
