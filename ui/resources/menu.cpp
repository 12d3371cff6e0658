// The pop-up menu of the graph window.
#include "platform/pm/pm.h"
#include "ui/resources/ids.h"
#include "ui/resources/templates_list.h"

namespace {

// The tilde marks each mnemonic, unique within this menu: E selects "Each processor", x selects
// "Exit".
const MenuItemTemplate PopupItems[] = {
    {IDM_COLOURS, "~Change colours", MIS_TEXT},
    {IDM_OPTIONS, "Change ~Options", MIS_TEXT},
    {IDM_EACHPROCESSOR, "~Each processor", MIS_TEXT},
    {IDM_ABOUT, "~About", MIS_TEXT},
    {IDM_EXIT, "E~xit", MIS_TEXT},
};

} // namespace

// Const, yet visible to resources.cpp: the extern declaration in templates_list.h gives it
// external linkage.
const MenuTemplate PopupMenuTemplate = {IDM_POPUP, PopupItems};
