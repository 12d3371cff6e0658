// The About dialog: product information and the manual recalibration of the full-idle count.
#include "engine/consumer.h"
#include "engine/engine_lock.h"
#include "engine/parameters.h"
#include "engine/sample_store.h"
#include "engine/counters.h"
#include "engine/shared_value.h"
#include "ui/dialogs.h"
#include "ui/resources/ids.h"

namespace {

HWND AboutClientWindow;

} // namespace

MRESULT AboutDlgProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2) {
    switch (message) {
    case WM_INITDLG:
        AboutClientWindow = *static_cast<const HWND*>(PVOIDFROMMP(mp2));
        return MRFROMLONG(FALSE);
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            WinDismissDlg(dialog, 0);
            return MRFROMLONG(0);
        case IDC_RECALIBRATE: {
            const ULONG peak = QueryPeakCount();
            // One whole store without the lock: a rise by the display thread in between may be
            // lost, and the next larger sample raises the count again.
            StoreShared(Parameters.MaxCount, peak);
            ComputeScaling(AboutClientWindow);
            return MRFROMLONG(0);
        }
        default:
            break;
        }
        break;
    default:
        break;
    }
    return WinDefDlgProc(dialog, message, mp1, mp2);
}
