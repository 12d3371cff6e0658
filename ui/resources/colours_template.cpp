// The Colours dialog: no controls, its procedure paints the colour grid itself.
#include "platform/pm/pm.h"
#include "ui/resources/ids.h"
#include "ui/resources/templates_list.h"

// Created hidden: the client shows it once its stored position is restored.
const DialogTemplate ColoursDialogTemplate = {
    IDD_COLOURS,
    "Tarvo Colours",
    28,
    23,
    125,
    100,
    FCF_TITLEBAR | FCF_SYSMENU,
    WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER,
    {},
};
