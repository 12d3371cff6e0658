// Dialogs from templates: modeless and modal ones, dismissal and default processing.
#include "platform/pm/qt/controls.h"
#include "platform/pm/qt/dialog_widget.h"
#include "platform/pm/qt/message_queue.h"
#include "platform/pm/qt/painting.h"
#include "platform/pm/qt/resources.h"
#include "platform/pm/qt/window_flags.h"
#include "platform/pm/qt/window_pos.h"
#include "platform/pm/qt/window_table.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace pmqt {
namespace {

// What WinDlgBox returns when no dialog could be made, or when its loop ended without a dismissal.
constexpr ULONG DID_ERROR = 0xFFFF;

// Builds the dialog hidden, registers it, adds its controls, places it and only then sends
// WM_INITDLG, so the procedure finds a complete window. Returns 0 without a template or procedure,
// and also when the procedure destroys the dialog during WM_INITDLG.
HWND CreateDialog(HWND parent, HWND owner, PFNWP procedure, HMODULE module, ULONG id, PVOID parameters,
                  bool modal) {
    const DialogTemplate* dialogTemplate = FindDialogTemplate(module, id);
    if (dialogTemplate == nullptr || procedure == nullptr) return 0;
    const Window* ownerRecord = FindWindow(owner);
    // An owned dialog stays above its owner's window and goes with it.
    QWidget* ownerWidget =
        ownerRecord != nullptr && ownerRecord->widget ? ownerRecord->widget->window() : nullptr;

    auto* widget = new DialogWidget(ownerWidget);
    widget->setWindowFlags(WindowFlagsOf(Qt::Dialog, dialogTemplate->frameFlags));
    widget->setWindowTitle(QString::fromUtf8(dialogTemplate->title ? dialogTemplate->title : ""));
    // Template sizes scale with the widget's own font: characters averaging 7 pixels wide and 16
    // high give units of 1.75 and 2, so a 200 by 100 template becomes 350 by 200 pixels.
    const DialogUnits units = DialogUnitsOf(widget->font());
    const int width = static_cast<int>(std::lround(dialogTemplate->cx * units.x));
    const int height = static_cast<int>(std::lround(dialogTemplate->cy * units.y));
    widget->setFixedSize(width, height);
    if (modal) widget->setWindowModality(Qt::ApplicationModal);

    Window& dialog = AddWindow(WindowKind::Dialog, widget, parent, owner, id);
    dialog.procedure = procedure;
    dialog.style = dialogTemplate->style;
    dialog.modal = modal;
    WatchTopLevel(widget);
    BuildControls(dialog, *dialogTemplate, units);
    const QPoint offset(std::lround(dialogTemplate->x * units.x), std::lround(dialogTemplate->y * units.y));
    if (dialogTemplate->style & FS_SCREENALIGN) {
        SetOuterGeometry(widget, GlobalRectOf(offset.x(), offset.y(), width, height));
    } else if (ownerRecord != nullptr && ownerRecord->widget) {
        // The template's place is measured from the owner's lower-left corner, so that each
        // dialog first opens at a place of its own near the meter instead of all of them
        // centred on one spot; kept on the desktop.
        QWidget* ownerArea = ownerRecord->widget;
        const QPoint lowerLeft = ownerArea->mapToGlobal(QPoint(0, ownerArea->height()));
        // The template's y counts upwards while Qt's counts downwards, so offset and height are
        // both subtracted. With the owner's lower-left corner at y 600, an offset of 30 and a
        // height of 200, the top lies at 370 and the bottom edge at 570, 30 above the corner.
        QRect outer(lowerLeft.x() + offset.x(), lowerLeft.y() - offset.y() - height, width, height);
        const QRect desktop = DesktopArea();
        // std::clamp needs its upper bound not to be below the lower one. The inner max ensures
        // that for a dialog wider than the desktop, which then starts at the desktop's left edge.
        outer.moveLeft(
            std::clamp(outer.left(), desktop.left(), std::max(desktop.left(), desktop.right() - width)));
        outer.moveTop(
            std::clamp(outer.top(), desktop.top(), std::max(desktop.top(), desktop.bottom() - height)));
        SetOuterGeometry(widget, outer);
    }

    // The procedure may destroy the dialog while it handles WM_INITDLG, so the handle is copied
    // first and the record looked up afresh afterwards.
    const HWND handle = dialog.handle;
    WinSendMsg(handle, WM_INITDLG, nullptr, parameters);
    const Window* created = FindWindow(handle);
    if (created == nullptr) return 0;
    if (dialogTemplate->style & WS_VISIBLE) created->widget->show();
    return handle;
}

} // namespace
} // namespace pmqt

using namespace pmqt;

HWND WinLoadDlg(HWND parent, HWND owner, PFNWP procedure, HMODULE module, ULONG id,
                PVOID creationParameters) {
    return CreateDialog(parent, owner, procedure, module, id, creationParameters, false);
}

// Returns only when the dialog is dismissed or gone, or a WM_QUIT arrives. A procedure that
// already dismissed the dialog in WM_INITDLG never gets it shown here, and the loop ends at once.
ULONG WinDlgBox(HWND parent, HWND owner, PFNWP procedure, HMODULE module, ULONG id,
                PVOID creationParameters) {
    const HWND dialog = CreateDialog(parent, owner, procedure, module, id, creationParameters, true);
    if (dialog == 0) return DID_ERROR;
    if (const Window* record = FindWindow(dialog); record != nullptr && !record->dismissed)
        record->widget->show();
    // The record is looked up by handle on each test, since a dispatched message may have
    // destroyed the window.
    RunNestedLoop([dialog] {
        const Window* record = FindWindow(dialog);
        return record == nullptr || record->dismissed;
    });
    const Window* record = FindWindow(dialog);
    // The result lives in the record, so it is read before WinDestroyWindow below.
    const ULONG result = record != nullptr && record->dismissed ? record->result : DID_ERROR;
    if (record != nullptr) WinDestroyWindow(dialog);
    return result;
}

// Only marks and hides the dialog. The record has to outlive this call, because WinDlgBox still
// reads the result from it and does the destroying itself.
BOOL WinDismissDlg(HWND dialog, ULONG result) {
    Window* record = FindWindow(dialog);
    if (record == nullptr || record->kind != WindowKind::Dialog) return FALSE;
    record->dismissed = true;
    record->result = result;
    record->widget->hide();
    return TRUE;
}

MRESULT WinDefDlgProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM) {
    const Window* record = FindWindow(dialog);
    if (record == nullptr) return nullptr;
    switch (message) {
    case WM_CLOSE:
        if (record->modal)
            WinDismissDlg(dialog, DID_CANCEL);
        else
            WinDestroyWindow(dialog);
        return nullptr;
    case WM_COMMAND: {
        const ULONG command = SHORT1FROMMP(mp1);
        // Other commands have no default action. For a modal dialog the accepted id also becomes
        // the result of WinDlgBox.
        if (command != DID_OK && command != DID_CANCEL) return nullptr;
        // A modeless dialog closes through WM_CLOSE, so that its procedure's close handling
        // (its owner letting go of it) is never skipped.
        if (record->modal)
            WinDismissDlg(dialog, command);
        else
            WinPostMsg(dialog, WM_CLOSE, nullptr, nullptr);
        return nullptr;
    }
    case WM_PAINT:
        PaintDialogBackground(dialog);
        // The border goes over the background just painted, and only on a frameless window;
        // otherwise the window manager draws the frame. The strips run bottom, top, left, right:
        // at a height of 100 the top one covers y 98 up to, but not including, 100.
        if ((record->style & FS_DLGBORDER) &&
            record->widget->windowFlags().testFlag(Qt::FramelessWindowHint)) {
            if (HPS ps = WinGetPS(dialog)) {
                const LONG width = record->widget->width(), height = record->widget->height();
                for (const RECTL& edge :
                     {RECTL{0, 0, width, DIALOG_BORDER}, RECTL{0, height - DIALOG_BORDER, width, height},
                      RECTL{0, 0, DIALOG_BORDER, height}, RECTL{width - DIALOG_BORDER, 0, width, height}})
                    WinFillRect(ps, &edge, CLR_DARKGRAY);
                WinReleasePS(ps);
            }
        }
        return nullptr;
    default:
        return nullptr;
    }
}
