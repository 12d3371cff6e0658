// The program's resource table: what module 0 stands for in WinLoadMenu, WinLoadDlg, WinDlgBox.
#include "ui/resources/resources.h"

#include "ui/resources/templates_list.h"

namespace {

// Copies of the constant templates of the other files, made before main runs.
const MenuTemplate Menus[] = {PopupMenuTemplate};
const DialogTemplate Dialogs[] = {OptionsDialogTemplate, ColoursDialogTemplate, AboutDialogTemplate};

} // namespace

const ResourceTable TarvoResources = {Menus, Dialogs};
