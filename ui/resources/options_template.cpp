// The Options dialog: sampling, buffer size and general options.
#include "platform/pm/pm.h"
#include "ui/resources/ids.h"
#include "ui/resources/templates_list.h"

namespace {

constexpr ULONG BUTTON_STYLE = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFAULT;
constexpr ULONG GROUP_STYLE = WS_VISIBLE | WS_GROUP | SS_GROUPBOX;
constexpr ULONG LABEL_STYLE = WS_VISIBLE | WS_GROUP | SS_TEXT | SS_AUTOSIZE | DT_LEFT | DT_TOP;
constexpr ULONG ENTRY_STYLE = WS_VISIBLE | WS_TABSTOP | ES_RIGHT | ES_AUTOSCROLL | ES_MARGIN;
constexpr ULONG CHECK_STYLE = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;

using enum ControlKind;

// Template order is tab order: "Titlebar" precedes "Slow counting" though it stands to its right.
// "Each processor" has a row of its own below them: the dialog and the "General Options" box are
// 12 units taller, and what stands above the new row keeps its place below the title bar.
const ControlTemplate OptionsControls[] = {
    {PushButton, DID_OK, "OK", 16, 3, 40, 14, BUTTON_STYLE, {}},
    {PushButton, IDC_APPLY, "Apply", 77, 3, 40, 14, BUTTON_STYLE, {}},
    {PushButton, DID_CANCEL, "Cancel", 136, 4, 40, 14, BUTTON_STYLE, {}},
    {GroupBox, IDC_STATIC, "Sampling Options", 4, 58, 89, 47, GROUP_STYLE, {}},
    {StaticText, IDC_STATIC, "Period", 10, 84, -1, -1, LABEL_STYLE, {}},
    {EntryField, IDC_PERIOD, "", 41, 84, 29, 8, ENTRY_STYLE, {}},
    {StaticText, IDC_STATIC, "ms", 74, 84, -1, -1, LABEL_STYLE, {}},
    {StaticText, IDC_STATIC, "Average over", 10, 72, -1, -1, LABEL_STYLE, {}},
    {EntryField, IDC_AVERAGEOVER, "", 72, 72, 13, 8, ENTRY_STYLE, {}},
    {CheckBox, IDC_AVERAGE, "Average", 10, 60, 52, 10, CHECK_STYLE, {}},
    {GroupBox, IDC_STATIC, "Buffer Size", 99, 58, 89, 48, GROUP_STYLE, {}},
    {EntryField, IDC_SECONDS, "", 107, 84, 39, 8, ENTRY_STYLE, {}},
    {StaticText, IDC_STATIC, "seconds", 150, 84, -1, -1, LABEL_STYLE, {}},
    {EntryField, IDC_SAMPLES, "", 107, 72, 39, 8, ENTRY_STYLE, {}},
    {StaticText, IDC_STATIC, "samples", 150, 72, -1, -1, LABEL_STYLE, {}},
    {CheckBox, IDC_AUTOSIZE, "Auto size", 105, 60, 79, 10, CHECK_STYLE, {}},
    {GroupBox, IDC_STATIC, "General Options", 4, 21, 185, 36, GROUP_STYLE, {}},
    {CheckBox, IDC_TITLEBAR, "Titlebar", 105, 38, 65, 9, CHECK_STYLE, {}},
    {CheckBox, IDC_SLOWCOUNT, "Slow counting", 10, 38, 82, 10, CHECK_STYLE, {}},
    {CheckBox, IDC_EACHPROCESSOR, "Each processor", 10, 26, 82, 10, CHECK_STYLE, {}},
};

} // namespace

// Created hidden: the client shows it once its stored position is restored.
const DialogTemplate OptionsDialogTemplate = {
    IDD_OPTIONS,
    "Tarvo Options",
    46,
    90,
    191,
    108,
    FCF_TITLEBAR | FCF_SYSMENU | FCF_NOBYTEALIGN,
    WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER | FS_NOBYTEALIGN,
    OptionsControls,
};
