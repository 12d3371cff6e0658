// Resource and control ids of the pop-up menu and the three dialogs.
#pragma once

#include "platform/os/os2types.h"

inline constexpr USHORT IDM_POPUP = 256;
inline constexpr USHORT IDM_ABOUT = 257;
inline constexpr USHORT IDM_EXIT = 258;
inline constexpr USHORT IDM_OPTIONS = 261;
inline constexpr USHORT IDM_COLOURS = 262;
inline constexpr USHORT IDM_EACHPROCESSOR = 263;

inline constexpr USHORT IDD_OPTIONS = 400;
inline constexpr USHORT IDD_COLOURS = 401;
inline constexpr USHORT IDD_ABOUT = 402;

// Options dialog
inline constexpr USHORT IDC_TITLEBAR = 300;
inline constexpr USHORT IDC_SLOWCOUNT = 301;
inline constexpr USHORT IDC_AUTOSIZE = 302;
inline constexpr USHORT IDC_AVERAGE = 303;
inline constexpr USHORT IDC_APPLY = 304;
inline constexpr USHORT IDC_EACHPROCESSOR = 305;
inline constexpr USHORT IDC_PERIOD = 320;
inline constexpr USHORT IDC_AVERAGEOVER = 321;
inline constexpr USHORT IDC_SECONDS = 322;
inline constexpr USHORT IDC_SAMPLES = 323;

// About dialog (the same number as IDC_TITLEBAR, in another dialog)
inline constexpr USHORT IDC_RECALIBRATE = 300;

// Static items that the code never addresses.
inline constexpr USHORT IDC_STATIC = 0xFFFF;
