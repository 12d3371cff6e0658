/*
 * Keeps the program's one resource table and finds menu and dialog templates in it by a linear
 * search on their id.
 */
#include "platform/pm/qt/resources.h"

namespace pmqt {
namespace {

ResourceTable& Bound() {
    // Built on first use, so binding works even during static initialisation.
    static ResourceTable table;
    return table;
}

} // namespace

// Only module 0, the program itself, holds resources.
const DialogTemplate* FindDialogTemplate(HMODULE module, ULONG id) {
    if (module != 0) return nullptr;
    for (const DialogTemplate& dialog : Bound().dialogs)
        if (dialog.id == id) return &dialog;
    // Among duplicate ids the first wins.
    return nullptr;
}

const MenuTemplate* FindMenuTemplate(HMODULE module, ULONG id) {
    if (module != 0) return nullptr;
    for (const MenuTemplate& menu : Bound().menus)
        if (menu.id == id) return &menu;
    return nullptr;
}

} // namespace pmqt

void PmBindResources(const ResourceTable& resources) {
    // Replaces the whole table; nothing is merged.
    pmqt::Bound() = resources;
}
