// The templates that make up the program's resource table, one per file.
#pragma once

#include "platform/pm/templates.h"

extern const MenuTemplate PopupMenuTemplate;
extern const DialogTemplate OptionsDialogTemplate;
extern const DialogTemplate ColoursDialogTemplate;
extern const DialogTemplate AboutDialogTemplate;
