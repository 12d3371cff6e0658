#include "settings/profile.h"

#include "diag/error_report.h"
#include "engine/parameters.h"

HINI ProfileHandle = nullptr;

void OpenPrivateProfile(HAB anchorBlock) {
    ProfileHandle = PrfOpenProfile(anchorBlock, PROFILE_NAME);
    if (ProfileHandle == nullptr) ReportError("ClientWndProc() Opening profile", ERR_BADRETURN);
}

void SaveApplicationState(HWND frame) {
    SaveParameters(ProfileHandle);
    WinStoreWindowPos(WINDOWPOS_APPLICATION, MAIN_WINDOW_KEY, frame);
    if (!PrfCloseProfile(ProfileHandle)) ReportError("ClientWndProc() WM_SAVEAPPLICATION", ERR_BADRETURN);
}
