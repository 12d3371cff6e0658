#include "settings/profile.h"

#include "diag/error_report.h"
#include "diag/report_contexts.h"
#include "engine/parameters.h"

HINI ProfileHandle = nullptr;

void OpenPrivateProfile(HAB anchorBlock) {
    ProfileHandle = PrfOpenProfile(anchorBlock, PROFILE_NAME);
    if (ProfileHandle == nullptr) ReportError(CONTEXT_CLIENT_OPENING_PROFILE, ERR_BADRETURN);
}

void SaveApplicationState(HWND frame) {
    SaveParameters(ProfileHandle);
    if (!WinStoreWindowPos(WINDOWPOS_APPLICATION, MAIN_WINDOW_KEY, frame))
        ReportError(CONTEXT_CLIENT_STORING_WINDOW, ERR_BADRETURN);
    // The close fails too when a write through the profile failed during the run.
    if (!PrfCloseProfile(ProfileHandle)) ReportError(CONTEXT_CLIENT_WM_SAVEAPPLICATION, ERR_BADRETURN);
}
