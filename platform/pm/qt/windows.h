// Window classes, and the built-in procedures of the windows the layer makes itself.
#pragma once

#include "platform/pm/pm.h"

#include <string>

namespace pmqt {

struct WindowClass {
    std::string name;
    PFNWP procedure = nullptr;
    ULONG style = 0;
};

const WindowClass* FindWindowClass(PCSZ name);

// Built-in procedures: frames lay themselves out again on WM_UPDATEFRAME; controls answer the
// button and entry-field messages.
MRESULT FrameProc(HWND frame, ULONG message, MPARAM mp1, MPARAM mp2);
MRESULT ControlProc(HWND control, ULONG message, MPARAM mp1, MPARAM mp2);

} // namespace pmqt
