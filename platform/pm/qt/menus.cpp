// Pop-up menus from templates. A chosen item is posted to the menu's owner as WM_COMMAND.
#include "platform/pm/qt/controls.h"
#include "platform/pm/qt/coordinates.h"
#include "platform/pm/qt/resources.h"
#include "platform/pm/qt/window_pos.h"
#include "platform/pm/qt/window_table.h"

#include <QAction>
#include <QMenu>

namespace pmqt {
namespace {

constexpr USHORT CMDSRC_MENU = 2;

// Searches the menu's own actions, not those of submenus, for the id that WinLoadMenu stored as
// data. Returns null when there is none.
QAction* ActionWithId(QMenu* menu, LONG id) {
    for (QAction* action : menu->actions())
        if (action->data().toInt() == id) return action;
    return nullptr;
}

} // namespace
} // namespace pmqt

using namespace pmqt;

// An unknown owner does not prevent loading: the menu then simply has no parent widget.
HWND WinLoadMenu(HWND owner, HMODULE module, ULONG id) {
    const MenuTemplate* menuTemplate = FindMenuTemplate(module, id);
    const Window* ownerRecord = FindWindow(owner);
    if (menuTemplate == nullptr) return 0;
    auto* menu = new QMenu(ownerRecord != nullptr ? ownerRecord->widget.data() : nullptr);
    const HWND handle = AddWindow(WindowKind::Menu, menu, HWND_DESKTOP, owner, id).handle;
    for (const MenuItemTemplate& item : menuTemplate->items) {
        QAction* action = menu->addAction(QtTextOf(item.text));
        action->setData(int(item.id));
        // Captures the handle rather than the record, so the owner is looked up when the item is
        // chosen. That finds the owner set by the latest WinPopupMenu, and posts nothing once the
        // menu is gone.
        QObject::connect(action, &QAction::triggered, [handle, id = item.id] {
            if (const Window* record = FindWindow(handle))
                WinPostMsg(record->owner, WM_COMMAND, MPFROMLONG(id), MPFROM2SHORT(CMDSRC_MENU, TRUE));
        });
    }
    return handle;
}

// Returns without waiting for a choice. The point is measured from the parent's lower-left corner:
// in a parent 200 pixels high, (10, 50) becomes Qt's (10, 149).
BOOL WinPopupMenu(HWND parent, HWND owner, HWND menu, LONG x, LONG y, LONG item, ULONG flags) {
    Window* menuRecord = FindWindow(menu);
    const Window* parentRecord = FindWindow(parent);
    if (menuRecord == nullptr || menuRecord->kind != WindowKind::Menu) return FALSE;
    QPoint global;
    if (parentRecord != nullptr && parentRecord->widget)
        global = parentRecord->widget->mapToGlobal(QtPointOf(POINTL{x, y}, parentRecord->widget->height()));
    else
        global = GlobalRectOf(x, y, 1, 1).topLeft();
    // Set before the menu opens, so that a choice goes to this owner.
    menuRecord->owner = owner;
    auto* qmenu = static_cast<QMenu*>(menuRecord->widget.data());
    // With an item found, the menu opens with that item at the point; otherwise its top-left
    // corner goes there.
    QAction* under = flags & PU_POSITIONONITEM ? ActionWithId(qmenu, item) : nullptr;
    // Qt always keeps a pop-up menu on the screen, which is what PU_HCONSTRAIN and
    // PU_VCONSTRAIN ask for. The menu runs in the ordinary event processing.
    qmenu->popup(global, under);
    if (under != nullptr) qmenu->setActiveAction(under);
    return TRUE;
}

BOOL WinCheckMenuItem(HWND menu, ULONG item, BOOL check) {
    const Window* record = FindWindow(menu);
    if (record == nullptr || record->kind != WindowKind::Menu) return FALSE;
    QAction* action = ActionWithId(static_cast<QMenu*>(record->widget.data()), LONG(item));
    if (action == nullptr) return FALSE;
    // Qt shows a check mark only on a checkable action, so this comes first.
    action->setCheckable(true);
    action->setChecked(check);
    return TRUE;
}
