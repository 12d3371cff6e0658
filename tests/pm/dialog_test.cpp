/*
 * Loads dialogs from static templates, drives them with focus changes, clicks and messages, and
 * checks the Qt widgets behind them as well as what reached the dialog procedure. TestDlgProc
 * records notifications in the shared list Messages, which the fixture empties once the dialog is
 * shown, so that a test finds only what it caused. A template table must be bound with
 * PmBindResources before a dialog is loaded by its id. Posted messages arrive only while the event
 * loop is pumped, so tests wait for them with PumpUntil; a modal dialog runs a loop of its own.
 */
#include "platform/pm/qt/pm_testing.h"
#include "platform/pm/templates.h"
#include "tests/pm/window_services.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr USHORT IDD_TEST = 500, IDC_FIELD = 10, IDC_OTHER = 11, IDC_BOX = 12, IDC_GO = 13, IDC_TITLE = 14;
// A parameter carries either a number or a string: the font is a string with a zero number, the
// colour a number with a null string. The colour is not quite black, so default black text could
// not pass for it.
constexpr PresParamTemplate TitleParams[] = {{PP_FONTNAMESIZE, 0, "24.Tms Rmn Bold"},
                                             {PP_FOREGROUNDCOLOR, 0x080808, nullptr}};
// Places and sizes are in dialog units from the lower-left corner, and -1 leaves the size to
// SS_AUTOSIZE. The order matters: the push button is the first tab stop, and the test of the
// initial focus expects it to have the keyboard.
constexpr ControlTemplate Controls[] = {
    {ControlKind::PushButton,
     IDC_GO,
     "~Go",
     4,
     4,
     40,
     14,
     WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFAULT,
     {}},
    {ControlKind::EntryField,
     IDC_FIELD,
     "",
     10,
     40,
     40,
     8,
     WS_VISIBLE | WS_TABSTOP | ES_RIGHT | ES_MARGIN,
     {}},
    {ControlKind::EntryField,
     IDC_OTHER,
     "",
     60,
     40,
     40,
     8,
     WS_VISIBLE | WS_TABSTOP | ES_RIGHT | ES_MARGIN,
     {}},
    {ControlKind::CheckBox, IDC_BOX, "Box", 10, 24, 50, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, {}},
    {ControlKind::StaticText, IDC_TITLE, "Title", 10, 60, -1, -1, WS_VISIBLE | SS_TEXT | SS_AUTOSIZE,
     TitleParams},
};
constexpr DialogTemplate Dialogs[] = {
    {IDD_TEST, "Test dialog", 0, 0, 120, 100, FCF_TITLEBAR | FCF_SYSMENU, WS_CLIPSIBLINGS | FS_DLGBORDER,
     Controls},
};

struct Received {
    ULONG message;
    ULONG mp1;
    ULONG mp2;
};
// The dialog procedure is a plain function without access to the fixture, so its record is global.
// It outlives each test and must be cleared before counting on its contents.
std::vector<Received> Messages;
// The mp2 of the latest WM_INITDLG. In the fixture it points to a local of SetUp, so it may be
// compared there but not followed later.
PVOID InitParameter;

// Recorded messages stop here. In particular WM_COMMAND does not reach WinDefDlgProc, which would
// dismiss the dialog, so a test can press a button and still use the dialog. WM_CLOSE does go to
// the default. The null answer to WM_INITDLG says that the procedure has not set the focus itself.
MRESULT TestDlgProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2) {
    switch (message) {
    case WM_INITDLG:
        InitParameter = mp2;
        return nullptr;
    case WM_CONTROL:
    case WM_COMMAND:
    case WM_BUTTON1CLICK:
    case WM_BUTTON2CLICK:
        Messages.push_back({message, LONGFROMMP(mp1), LONGFROMMP(mp2)});
        return nullptr;
    default:
        return WinDefDlgProc(dialog, message, mp1, mp2);
    }
}

// Compares the whole of mp1, which for WM_CONTROL holds the control's id in the low 16 bits and
// the notification code in the high 16. Order, repeats and mp2 are ignored.
bool Has(ULONG message, ULONG mp1) {
    for (const Received& received : Messages)
        if (received.message == message && received.mp1 == mp1) return true;
    return false;
}

class Dialog : public ::testing::Test {
  protected:
    void SetUp() override {
        StartWindowServices();
        PmBindResources(ResourceTable{{}, Dialogs});
        int parameter = 0;
        // WM_INITDLG is sent before this call returns, so the address of the local parameter is
        // still valid when it is compared below.
        dialog = WinLoadDlg(HWND_DESKTOP, 0, TestDlgProc, 0, IDD_TEST, &parameter);
        ASSERT_NE(dialog, 0u);
        EXPECT_EQ(InitParameter, &parameter);
        EXPECT_FALSE(pmtest::WidgetOf(dialog)->isVisible()); // the template is not WS_VISIBLE
        WinShowWindow(dialog, TRUE);
        pmtest::Pump();
        // Showing the dialog moves the focus, which can itself cause notifications; clearing comes
        // after the pump so that these are dropped too.
        Messages.clear();
    }
    void TearDown() override { WinDestroyWindow(dialog); }
    HWND dialog = 0;
};

TEST_F(Dialog, EntryFieldReportsLosingTheFocus) {
    pmtest::FocusOn(WinWindowFromID(dialog, IDC_FIELD));
    // Drops what the first focus change reported, so both notifications below stem from the move
    // between the two fields.
    Messages.clear();
    pmtest::FocusOn(WinWindowFromID(dialog, IDC_OTHER));
    EXPECT_TRUE(Has(WM_CONTROL, ULONG(IDC_FIELD) | (ULONG(EN_KILLFOCUS) << 16)));
    EXPECT_TRUE(Has(WM_CONTROL, ULONG(IDC_OTHER) | (ULONG(EN_SETFOCUS) << 16)));
}

TEST_F(Dialog, PushButtonPostsItsCommand) {
    const HWND button = WinWindowFromID(dialog, IDC_GO);
    RECTL area;
    ASSERT_TRUE(WinQueryWindowRect(button, &area));
    // The queried rectangle starts at zero, so half of its right and top edges is the button's
    // centre.
    pmtest::Click(button, area.xRight / 2, area.yTop / 2);
    EXPECT_TRUE(Messages.empty()); // posted, not sent
    EXPECT_TRUE(pmtest::PumpUntil([] { return Has(WM_COMMAND, IDC_GO); }));
}

TEST_F(Dialog, CheckBoxTogglesAndReportsAClick) {
    const HWND box = WinWindowFromID(dialog, IDC_BOX);
    EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dialog, IDC_BOX, BM_QUERYCHECK, nullptr, nullptr)), 0u);
    EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dialog, IDC_BOX, BM_SETCHECK, MPFROMLONG(1), nullptr)), 0u);
    EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dialog, IDC_BOX, BM_QUERYCHECK, nullptr, nullptr)), 1u);
    EXPECT_TRUE(Messages.empty()); // setting the check is no click
    pmtest::Click(box, 3, 3);
    EXPECT_TRUE(Has(WM_CONTROL, ULONG(IDC_BOX) | (ULONG(BN_CLICKED) << 16)));
    // The check went from 0 to 1 by message and back to 0 by the click. TestDlgProc only records,
    // so the toggling is done by the BS_AUTOCHECKBOX control itself.
    EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dialog, IDC_BOX, BM_QUERYCHECK, nullptr, nullptr)), 0u);
}

// The returned length leaves out the terminating zero, and the buffer size includes it: with the
// limit of 5, "1234567" is kept as "12345", and a buffer of 3 then receives "12" and returns 2.
TEST_F(Dialog, TextsKeepTheirLimitsAndTheBuffer) {
    WinSendDlgItemMsg(dialog, IDC_FIELD, EM_SETTEXTLIMIT, MPFROMLONG(5), nullptr);
    WinSetDlgItemText(dialog, IDC_FIELD, "1234567");
    char buffer[10];
    EXPECT_EQ(WinQueryDlgItemText(dialog, IDC_FIELD, sizeof buffer, buffer), 5u);
    EXPECT_STREQ(buffer, "12345");
    EXPECT_EQ(WinQueryDlgItemText(dialog, IDC_FIELD, 3, buffer), 2u);
    EXPECT_STREQ(buffer, "12");
    // The leading blanks belong to the text although the field is right-aligned: 2 blanks and 5
    // characters make 7.
    WinSetDlgItemText(dialog, IDC_OTHER, "  15.00");
    EXPECT_EQ(WinQueryDlgItemText(dialog, IDC_OTHER, sizeof buffer, buffer), 7u);
    EXPECT_STREQ(buffer, "  15.00");
    // A button's text comes back with the template's tilde, not with the mnemonic mark Qt uses.
    EXPECT_EQ(WinQueryDlgItemText(dialog, IDC_GO, sizeof buffer, buffer), 3u);
    EXPECT_STREQ(buffer, "~Go");
}

TEST_F(Dialog, ReadOnlyAndColourOfAField) {
    // This cast is not checked at run time; it relies on an entry field being backed directly by a
    // QLineEdit.
    auto* field = static_cast<QLineEdit*>(pmtest::WidgetOf(WinWindowFromID(dialog, IDC_FIELD)));
    EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dialog, IDC_FIELD, EM_SETREADONLY, MPFROMLONG(TRUE), nullptr)),
              FALSE);
    EXPECT_TRUE(field->isReadOnly());
    LONG grey = CLR_PALEGRAY;
    // The value is passed by address with its size. A colour index, unlike the RGB value in
    // TitleParams, has to be looked up before it reaches the palette.
    WinSetPresParam(WinWindowFromID(dialog, IDC_FIELD), PP_FOREGROUNDCOLORINDEX, sizeof grey, &grey);
    EXPECT_EQ(field->palette().color(QPalette::Text), QColor(0xCC, 0xCC, 0xCC));
}

TEST_F(Dialog, TemplateParametersReachTheControl) {
    auto* title = static_cast<QLabel*>(pmtest::WidgetOf(WinWindowFromID(dialog, IDC_TITLE)));
    // The size is the number before the dot in "24.Tms Rmn Bold", and the weight comes from the
    // last word of the face name.
    EXPECT_EQ(title->font().pointSize(), 24);
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(8, 8, 8));
}

// Both points lie below the lowest control, which starts 4 units up, so the dialog itself receives
// the clicks. The position is packed with x in the low word and y in the high word: (3, 2) gives 3
// | 2 << 16.
TEST_F(Dialog, ClicksInTheDialogComeFromTheLowerLeft) {
    pmtest::Click(dialog, 3, 2, Qt::LeftButton);
    pmtest::Click(dialog, 5, 1, Qt::RightButton);
    // An ASSERT, because the lines below index the first two entries.
    ASSERT_TRUE(pmtest::PumpUntil([] { return Messages.size() >= 2; }));
    EXPECT_EQ(Messages[0].message, WM_BUTTON1CLICK);
    EXPECT_EQ(Messages[0].mp1, 3u | (2u << 16));
    EXPECT_EQ(Messages[0].mp2 & 0xFFFF, HT_NORMAL);
    EXPECT_EQ(Messages[1].message, WM_BUTTON2CLICK);
    EXPECT_EQ(Messages[1].mp1, 5u | (1u << 16));
}

// A horizontal dialog unit is a quarter of the average character width and a vertical one an
// eighth of the font height. With a font 8 wide and 16 high, (10, 60) becomes (20, 120). One pixel
// is allowed for rounding.
TEST_F(Dialog, StaticTextStandsOnItsLowerLeftCorner) {
    const HWND title = WinWindowFromID(dialog, IDC_TITLE);
    SWP position;
    ASSERT_TRUE(WinQueryWindowPos(title, &position));
    const QFontMetricsF metrics(pmtest::WidgetOf(dialog)->font());
    EXPECT_NEAR(position.x, 10 * metrics.averageCharWidth() / 4, 1);
    EXPECT_NEAR(position.y, 60 * metrics.height() / 8, 1);
}

// An auto-sized title in a large font stands on its place and stays inside the dialog: the
// stand-in face keeps the size asked for where there is room, and steps down where it would
// cross the top edge (the About dialog's title, 22 units below a drawn border).
TEST(DialogTitle, AnAutoSizedTitleFitsBetweenItsPlaceAndTheTopEdge) {
    StartWindowServices();
    static constexpr ControlTemplate Title[] = {{ControlKind::StaticText, IDC_TITLE, "TARVO", 35, 58, -1, -1,
                                                 WS_VISIBLE | SS_TEXT | SS_AUTOSIZE, TitleParams}};
    // The title stands 58 units up, so the first dialog leaves 62 units above that place and the
    // second only 22.
    static constexpr DialogTemplate Placed[] = {
        {IDD_TEST, "Roomy", 0, 0, 147, 120, FCF_TITLEBAR, FS_DLGBORDER, Title},
        {IDD_TEST + 1, "About", 0, 0, 147, 80, FCF_NOBYTEALIGN, FS_DLGBORDER, Title},
    };
    PmBindResources(ResourceTable{{}, Placed});
    // Adding 1 to a USHORT gives an int, and the list needs one type throughout, hence the cast.
    for (USHORT id : {IDD_TEST, USHORT(IDD_TEST + 1)}) {
        // The dialog is measured without being shown, so place, size and font must be settled once
        // loading returns.
        const HWND shown = WinLoadDlg(HWND_DESKTOP, 0, TestDlgProc, 0, id, nullptr);
        QWidget* title = pmtest::WidgetOf(WinWindowFromID(shown, IDC_TITLE));
        const QFontMetricsF metrics(pmtest::WidgetOf(shown)->font());
        const int bottom = static_cast<int>(std::lround(58 * metrics.height() / 8));
        SWP position;
        WinQueryWindowPos(WinWindowFromID(shown, IDC_TITLE), &position);
        EXPECT_EQ(position.y, bottom) << id;
        EXPECT_EQ(title->height(), std::ceil(QFontMetricsF(title->font()).height()))
            << id; // what its font needs
        // The dialog without a title bar draws its border inside its own widget, which costs 2
        // pixels at the top. With a font 16 high, bottom is 116; a widget 160 high then leaves 42.
        const int room = pmtest::WidgetOf(shown)->height() - bottom - (id == IDD_TEST ? 0 : 2);
        EXPECT_LE(title->height(), room) << id;
        if (id == IDD_TEST) {
            EXPECT_EQ(title->font().pointSize(), 24);
        }
        EXPECT_GE(title->font().pointSize(), 18) << id; // a step or two down, not a shrunken title
        EXPECT_TRUE(title->font().bold()) << id;
        WinDestroyWindow(shown);
    }
}

// Shown, a dialog takes the keyboard at once: it is the active window and its first tab stop
// has the focus.
TEST_F(Dialog, AShownDialogIsActiveWithTheFocusOnItsFirstTabStop) {
    // Activation comes from the window system and may lag behind showing, so the focus is awaited
    // rather than read once.
    EXPECT_TRUE(
        pmtest::PumpUntil([this] { return WinQueryFocus(HWND_DESKTOP) == WinWindowFromID(dialog, IDC_GO); }));
    EXPECT_TRUE(pmtest::WidgetOf(dialog)->isActiveWindow());
}

// The title is the template's own, and the frame flags ask for exactly their buttons.
TEST(DialogFrame, TitleAndButtonsAreTheTemplates) {
    StartWindowServices();
    // FCF_SYSMENU brings a close button but no minimize or maximize button. The second dialog asks
    // for no frame part at all and becomes frameless, yet still carries its title.
    static constexpr DialogTemplate Framed[] = {
        {IDD_TEST, "Titled", 0, 0, 120, 80, FCF_TITLEBAR | FCF_SYSMENU, 0, Controls},
        {IDD_TEST + 1, "Untitled", 0, 0, 120, 80, FCF_NOBYTEALIGN, 0, Controls},
    };
    PmBindResources(ResourceTable{{}, Framed});
    struct Case {
        USHORT id;
        const char* title;
        Qt::WindowFlags present;
        Qt::WindowFlags absent;
    };
    for (const Case c :
         {Case{IDD_TEST, "Titled", Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint,
               Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::FramelessWindowHint},
          Case{IDD_TEST + 1, "Untitled", Qt::FramelessWindowHint, Qt::WindowCloseButtonHint}}) {
        for (int opening = 0; opening < 2; ++opening) { // a reopened dialog is the same
            const HWND shown = WinLoadDlg(HWND_DESKTOP, 0, TestDlgProc, 0, c.id, nullptr);
            WinShowWindow(shown, TRUE);
            pmtest::Pump();
            QWidget* widget = pmtest::WidgetOf(shown);
            EXPECT_EQ(widget->windowTitle(), c.title);
            // Comparing with the full mask demands every flag in present; a test for non-zero
            // would pass with just one of them. The next check fails if even one flag of absent is
            // set.
            EXPECT_EQ(widget->windowFlags() & c.present, c.present) << c.title;
            EXPECT_FALSE(widget->windowFlags() & c.absent) << c.title;
            WinDestroyWindow(shown);
        }
    }
}

TEST_F(Dialog, DefaultCloseDestroysAModelessDialog) {
    WinPostMsg(dialog, WM_CLOSE, nullptr, nullptr);
    // A destroyed window has no parent, so 0 here means that it is gone. TearDown still calls
    // WinDestroyWindow on the old handle and ignores the result.
    EXPECT_TRUE(pmtest::PumpUntil([this] { return WinQueryWindow(dialog, QW_PARENT) == 0; }));
}

TEST(ModalDialog, RunsUntilDismissedAndReturnsTheResult) {
    StartWindowServices();
    PmBindResources(ResourceTable{{}, Dialogs});
    // The procedure must convert to a plain function pointer, so the lambda cannot capture; a
    // static can be used without capturing.
    static HWND shown;
    const auto procedure = [](HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2) -> MRESULT {
        if (message == WM_INITDLG) {
            shown = dialog;
            WinPostMsg(dialog, WM_USER, nullptr, nullptr); // handled inside the dialog's own loop
        }
        if (message == WM_USER) WinDismissDlg(dialog, 77);
        return WinDefDlgProc(dialog, message, mp1, mp2);
    };
    // WinDlgBox returns only after the dialog has been dismissed, with the value given to
    // WinDismissDlg.
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, 0, procedure, 0, IDD_TEST, nullptr), 77u);
    EXPECT_EQ(WinQueryWindow(shown, QW_PARENT), 0u); // destroyed
}

TEST(ModalDialog, CancelAndCloseDismissIt) {
    StartWindowServices();
    PmBindResources(ResourceTable{{}, Dialogs});
    for (ULONG message : {WM_COMMAND, WM_CLOSE}) {
        static ULONG ending;
        // Assigned separately because a static's initializer would run only in the first round and
        // leave WM_COMMAND in place for the second.
        ending = message;
        const auto procedure = [](HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2) -> MRESULT {
            // For WM_COMMAND, mp1 names the button pressed. WM_CLOSE must end with the same
            // DID_CANCEL result through the default procedure.
            if (message == WM_INITDLG) WinPostMsg(dialog, ending, MPFROMLONG(DID_CANCEL), nullptr);
            return WinDefDlgProc(dialog, message, mp1, mp2);
        };
        EXPECT_EQ(WinDlgBox(HWND_DESKTOP, 0, procedure, 0, IDD_TEST, nullptr), DID_CANCEL) << message;
    }
}

} // namespace
