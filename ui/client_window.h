// The graph window: its procedure and the state it keeps on the main thread.
#pragma once

#include "platform/pm/pm.h"

inline constexpr PCSZ CLIENT_CLASS = "TarvoClass";

// The open modeless dialogs (0 while closed) and the pop-up menu loaded at creation.
extern HWND OptionsDlgWindow;
extern HWND ColoursDlgWindow;
extern HWND PopupMenu;
// True from the sampler's start at creation until the engine is stopped.
extern bool EngineRunning;

MRESULT ClientWndProc(HWND client, ULONG message, MPARAM mp1, MPARAM mp2);

// Stops the sampler and releases the sample store unless that has been done already.
void StopEngine();
