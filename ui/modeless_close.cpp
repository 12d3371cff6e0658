/*
 * Sends UM_CHILDCLOSING to the client first; a zero reply skips the dialog's default WM_CLOSE
 * handling.
 */
#include "ui/dialogs.h"
#include "ui/user_messages.h"

MRESULT CloseModelessDialog(HWND dialog, HWND client, MPARAM mp1, MPARAM mp2) {
    if (LONGFROMMR(WinSendMsg(client, UM_CHILDCLOSING, MPFROMHWND(dialog), MPVOID())) == 0)
        return MRFROMLONG(0);
    return WinDefDlgProc(dialog, WM_CLOSE, mp1, mp2);
}
