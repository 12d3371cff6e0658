#include "settings/dialog_position.h"

#include "diag/error_report.h"
#include "diag/report_contexts.h"

#include <bit>

// The record is stored as the structure's bytes: nine little-endian 32-bit fields.
static_assert(std::endian::native == std::endian::little);

void StoreDialogPos(HINI profile, PCSZ application, PCSZ key, HWND dialog) {
    SWP record{};
    WinQueryWindowPos(dialog, &record);
    // After WM_SAVEAPPLICATION the handle is closed but kept: the profile layer refuses writes
    // through a closed handle, so a dialog closed that late keeps its previous record, and its
    // lost position is reported like any other failed write.
    if (!PrfWriteProfileData(profile, application, key, &record, sizeof record))
        ReportError(CONTEXT_STORE_DIALOG_POS, ERR_BADRETURN);
}

BOOL RestoreDialogPos(HINI profile, PCSZ application, PCSZ key, HWND dialog) {
    SWP record{};
    ULONG length = sizeof record;
    if (!PrfQueryProfileData(profile, application, key, &record, &length)) return FALSE;
    // We only ever write whole records; a shorter value is damaged and counts as no record, so
    // the dialog opens where its template puts it rather than at half-read coordinates.
    if (length != sizeof record) return FALSE;
    WinSetWindowPos(dialog, HWND_TOP, record.x, record.y, record.cx, record.cy, record.fl);
    return record.cx != 0 && record.cy != 0;
}
