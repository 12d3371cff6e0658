// Messages of the client window, sent or posted by the client itself and by its dialogs.
#pragma once

#include "platform/pm/pm.h"

inline constexpr ULONG UM_INITCOLOURS = WM_USER;
inline constexpr ULONG UM_CHILDCLOSING = WM_USER + 1;
inline constexpr ULONG UM_NEWPARAMETERS = WM_USER + 2;
