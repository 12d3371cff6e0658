// The private profile "TARVO.INI" and the names under which window positions are kept.
#pragma once

#include "platform/os/prf.h"
#include "platform/pm/pm.h"

inline constexpr PCSZ PROFILE_NAME = "TARVO.INI";
inline constexpr PCSZ WINDOWPOS_APPLICATION = "WindowPos";
inline constexpr PCSZ OPTIONS_DIALOG_KEY = "OptionsDlg";
inline constexpr PCSZ COLOURS_DIALOG_KEY = "ColoursDlg";
// In the user profile, through WinStoreWindowPos and WinRestoreWindowPos.
inline constexpr PCSZ MAIN_WINDOW_KEY = "MainWin";

// Null when the open failed; keeps its value after the close at WM_SAVEAPPLICATION.
extern HINI ProfileHandle;

// Opens the private profile into ProfileHandle; a failure is reported and the run goes on.
void OpenPrivateProfile(HAB anchorBlock);
// The settings, the main frame's state (with its client's colours) and the close of the profile;
// each failure is reported.
void SaveApplicationState(HWND frame);
