// The About dialog: product name, version, notice and the Recalibrate button.
#include "platform/pm/pm.h"
#include "ui/resources/ids.h"
#include "ui/resources/templates_list.h"

namespace {

constexpr ULONG BUTTON_STYLE = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFAULT;
constexpr ULONG LABEL_STYLE = WS_VISIBLE | WS_GROUP | SS_TEXT | SS_AUTOSIZE | DT_MNEMONIC | DT_LEFT | DT_TOP;

// Near-black RGB words, red in bits 16..23.
constexpr ULONG Rgb(ULONG red, ULONG green, ULONG blue) {
    return red << 16 | green << 8 | blue;
}

const PresParamTemplate TitleParams[] = {
    {PP_FONTNAMESIZE, 0, "24.Tms Rmn Bold"},
    {PP_FOREGROUNDCOLOR, Rgb(0, 0, 0), nullptr},
};
const PresParamTemplate VersionParams[] = {{PP_FOREGROUNDCOLOR, Rgb(8, 8, 8), nullptr}};
const PresParamTemplate FirstNoticeParams[] = {{PP_FOREGROUNDCOLOR, Rgb(1, 1, 1), nullptr}};
const PresParamTemplate SecondNoticeParams[] = {{PP_FOREGROUNDCOLOR, Rgb(5, 5, 5), nullptr}};

// The notice lines carry the id 0, the other static items the "never addressed" id.
constexpr USHORT NOTICE_ID = 0;

using enum ControlKind;

const ControlTemplate AboutControls[] = {
    {PushButton, DID_OK, "~Ok", 11, 4, 54, 14, BUTTON_STYLE, {}},
    {PushButton, IDC_RECALIBRATE, "~Recalibrate", 80, 4, 54, 14, BUTTON_STYLE, {}},
    {StaticText, IDC_STATIC, "TARVO", 35, 58, -1, -1, LABEL_STYLE, TitleParams},
    {StaticText, IDC_STATIC, "Version 0.90", 45, 47, -1, -1, LABEL_STYLE, VersionParams},
    // The notice is ours to word; each line fits the 147-unit width from its x.
    {StaticText, NOTICE_ID, "Idle-counting load meter", 40, 35, -1, -1, LABEL_STYLE, FirstNoticeParams},
    {StaticText, NOTICE_ID, "(c) 2026 Tarvo developers", 28, 23, -1, -1, LABEL_STYLE, SecondNoticeParams},
};

} // namespace

// Placed from the screen's lower-left corner; no title bar or system menu.
const DialogTemplate AboutDialogTemplate = {
    IDD_ABOUT,
    "Product Information",
    150,
    150,
    147,
    80,
    FCF_NOBYTEALIGN,
    WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_SCREENALIGN | FS_DLGBORDER | FS_NOBYTEALIGN,
    AboutControls,
};
