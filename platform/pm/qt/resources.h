// The program's bound menu and dialog templates, found by id.
#pragma once

#include "platform/pm/templates.h"

namespace pmqt {

const DialogTemplate* FindDialogTemplate(HMODULE module, ULONG id);
const MenuTemplate* FindMenuTemplate(HMODULE module, ULONG id);

} // namespace pmqt
