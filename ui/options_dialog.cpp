// The Options dialog: edits a private copy of the sampling settings and hands it to the client
// window at Apply and OK.
#include "engine/parameters.h"
#include "engine/shared_value.h"
#include "ui/dialogs.h"
#include "ui/logic/options_fields.h"
#include "ui/resources/ids.h"
#include "ui/user_messages.h"

#include <initializer_list>

namespace {

// Outlives every dialog: the client reads it when the posted UM_NEWPARAMETERS comes out of the
// queue, possibly after the dialog has closed.
NewParametersBlock NewParameters;

struct FlagBox {
    USHORT id;
    ULONG flag;
};
inline constexpr FlagBox FlagBoxes[] = {
    {IDC_TITLEBAR, PF_TITLEBAR},
    {IDC_SLOWCOUNT, PF_SLOWCOUNT},
    {IDC_AUTOSIZE, PF_AUTOSIZE},
    {IDC_AVERAGE, PF_AVERAGE},
    {IDC_EACHPROCESSOR, PF_EACHPROCESSOR},
};

bool IsChecked(HWND dialog, USHORT id) {
    return LONGFROMMR(WinSendDlgItemMsg(dialog, id, BM_QUERYCHECK, MPVOID(), MPVOID())) != 0;
}

// Greying makes the fields read-only first, then pale; ungreying reverses both.
void SetFieldsInUse(HWND dialog, std::initializer_list<USHORT> ids, bool inUse) {
    for (USHORT id : ids)
        WinSendDlgItemMsg(dialog, id, EM_SETREADONLY, MPFROMLONG(inUse ? FALSE : TRUE), MPVOID());
    LONG colour = inUse ? CLR_BLACK : CLR_PALEGRAY;
    for (USHORT id : ids)
        WinSetPresParam(WinWindowFromID(dialog, id), PP_FOREGROUNDCOLORINDEX, sizeof colour, &colour);
}

void SetUnsignedField(HWND dialog, USHORT id, ULONG value) {
    char text[FIELD_TEXT_SIZE];
    FormatUnsignedField(value, text);
    WinSetDlgItemText(dialog, id, text);
}

void QueryField(HWND dialog, USHORT id, char (&text)[FIELD_BUFFER_SIZE]) {
    WinQueryDlgItemText(dialog, id, FIELD_BUFFER_SIZE, text);
}

void InitDialog(HWND dialog, const NewParametersBlock* live) {
    // The live record's fields are written by other threads (auto size): read each one whole.
    auto* fields = const_cast<NewParametersBlock*>(live);
    NewParameters = {LoadShared(fields->BufferSize), LoadShared(fields->Period),
                     LoadShared(fields->AverageOver), LoadShared(fields->Flags)};
    for (const FlagBox& box : FlagBoxes)
        if (NewParameters.Flags & box.flag)
            WinSendDlgItemMsg(dialog, box.id, BM_SETCHECK, MPFROMLONG(1), MPVOID());
    WinSendDlgItemMsg(dialog, IDC_SAMPLES, EM_SETTEXTLIMIT, MPFROMLONG(4), MPVOID());
    WinSendDlgItemMsg(dialog, IDC_SECONDS, EM_SETTEXTLIMIT, MPFROMLONG(9), MPVOID());
    WinSendDlgItemMsg(dialog, IDC_PERIOD, EM_SETTEXTLIMIT, MPFROMLONG(5), MPVOID());
    WinSendDlgItemMsg(dialog, IDC_AVERAGEOVER, EM_SETTEXTLIMIT, MPFROMLONG(2), MPVOID());
    SetUnsignedField(dialog, IDC_SAMPLES, NewParameters.BufferSize);
    char seconds[FIELD_TEXT_SIZE];
    FormatSecondsField(SecondsFor(NewParameters.BufferSize, NewParameters.Period), seconds);
    WinSetDlgItemText(dialog, IDC_SECONDS, seconds);
    SetUnsignedField(dialog, IDC_PERIOD, NewParameters.Period);
    SetUnsignedField(dialog, IDC_AVERAGEOVER, NewParameters.AverageOver);
    if (NewParameters.Flags & PF_AUTOSIZE) SetFieldsInUse(dialog, {IDC_SECONDS, IDC_SAMPLES}, false);
    if (!(NewParameters.Flags & PF_AVERAGE)) SetFieldsInUse(dialog, {IDC_AVERAGEOVER}, false);
}

// A sizing field lost the focus: validate it, write back what changed, and queue the
// validation of a field that it pushed out of range.
void ValidateField(HWND dialog, USHORT id) {
    char text[FIELD_BUFFER_SIZE] = {};
    QueryField(dialog, id, text);
    const FieldValidation result = id == IDC_PERIOD    ? ValidatePeriodField(NewParameters, text)
                                   : id == IDC_SECONDS ? ValidateSecondsField(NewParameters, text)
                                                       : ValidateSamplesField(NewParameters, text);
    for (const FieldWrite& write : result.writes)
        WinSetDlgItemText(dialog, write.id, write.text);
    if (result.revalidate != 0)
        WinPostMsg(dialog, WM_CONTROL, MPFROM2SHORT(result.revalidate, EN_KILLFOCUS), MPVOID());
}

void Control(HWND dialog, USHORT id, USHORT notification) {
    switch (id) {
    case IDC_AUTOSIZE:
        SetFieldsInUse(dialog, {IDC_SECONDS, IDC_SAMPLES}, !IsChecked(dialog, IDC_AUTOSIZE));
        break;
    case IDC_AVERAGE:
        SetFieldsInUse(dialog, {IDC_AVERAGEOVER}, IsChecked(dialog, IDC_AVERAGE));
        break;
    case IDC_PERIOD:
    case IDC_SECONDS:
    case IDC_SAMPLES:
        if (notification == EN_KILLFOCUS) ValidateField(dialog, id);
        break;
    default:
        break;
    }
}

// Enter presses OK or Apply with the focus still in the field just typed into: that field is
// validated first, exactly as leaving it would, so that its number (and the re-validations it
// queues ahead of the block) reach the block before the client reads it.
void SettleFocusedField(HWND dialog) {
    const HWND focus = WinQueryFocus(HWND_DESKTOP);
    if (focus == 0) return;
    for (USHORT id : {IDC_PERIOD, IDC_SECONDS, IDC_SAMPLES})
        if (focus == WinWindowFromID(dialog, id))
            WinSendMsg(dialog, WM_CONTROL, MPFROM2SHORT(id, EN_KILLFOCUS), MPFROMHWND(focus));
}

// Period and BufferSize are in the block as last validated; only the flags and the average
// length are read here.
void Apply(HWND dialog) {
    SettleFocusedField(dialog);
    NewParameters.Flags = 0;
    for (const FlagBox& box : FlagBoxes)
        if (IsChecked(dialog, box.id)) NewParameters.Flags |= box.flag;
    char text[FIELD_BUFFER_SIZE] = {};
    QueryField(dialog, IDC_AVERAGEOVER, text);
    ReadAverageOverField(NewParameters, text);
    WinPostMsg(WinQueryWindow(dialog, QW_OWNER), UM_NEWPARAMETERS, MPFROMP(&NewParameters), MPVOID());
}

void Command(HWND dialog, USHORT command) {
    switch (command) {
    case IDC_APPLY:
        Apply(dialog);
        break;
    case DID_OK:
        // Apply runs to completion before the close is even queued, so the client takes the
        // new settings before the dialog goes.
        WinSendMsg(dialog, WM_COMMAND, MPFROMLONG(IDC_APPLY), MPVOID());
        WinPostMsg(dialog, WM_CLOSE, MPVOID(), MPVOID());
        break;
    case DID_CANCEL:
        WinPostMsg(dialog, WM_CLOSE, MPVOID(), MPVOID());
        break;
    default:
        break;
    }
}

} // namespace

// Results of the messages handled here: FALSE from WM_INITDLG leaves the first focus to the
// platform's default, the first tab stop (OK), so Enter on a fresh dialog changes nothing and a
// field is validated only once the user has been in it; 0 for the notifications and commands,
// which nobody reads.
MRESULT OptionsDlgProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2) {
    switch (message) {
    case WM_INITDLG:
        InitDialog(dialog, static_cast<const NewParametersBlock*>(PVOIDFROMMP(mp2)));
        return MRFROMLONG(FALSE);
    case WM_CONTROL:
        Control(dialog, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_COMMAND:
        Command(dialog, SHORT1FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_CLOSE:
        return CloseModelessDialog(dialog, WinQueryWindow(dialog, QW_OWNER), mp1, mp2);
    default:
        return WinDefDlgProc(dialog, message, mp1, mp2);
    }
}
