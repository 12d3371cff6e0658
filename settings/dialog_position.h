// The stored positions of the two modeless dialogs: a 36-byte SWP record per dialog.
#pragma once

#include "platform/os/prf.h"
#include "platform/pm/pm.h"

// Records the dialog's position, size and state; a failed write is reported (CONTEXT_STORE_DIALOG_POS).
void StoreDialogPos(HINI profile, PCSZ application, PCSZ key, HWND dialog);
// Applies a stored record; TRUE when one was read and its width and height are both non-zero.
BOOL RestoreDialogPos(HINI profile, PCSZ application, PCSZ key, HWND dialog);
