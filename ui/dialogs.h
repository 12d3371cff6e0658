// The procedures of the three dialogs that the client window opens.
#pragma once

#include "platform/pm/pm.h"

// Modeless; creation parameter: the address of the live settings from BufferSize on.
MRESULT OptionsDlgProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2);
// Modeless; creation parameter: the address of a variable holding the client window's handle.
MRESULT ColoursDlgProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2);
// Modal; creation parameter: the address of a variable holding the client window's handle.
MRESULT AboutDlgProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2);

// WM_CLOSE of a modeless dialog: the client records the position and lets go of the handle
// (UM_CHILDCLOSING); without its leave the dialog stays open.
MRESULT CloseModelessDialog(HWND dialog, HWND client, MPARAM mp1, MPARAM mp2);
