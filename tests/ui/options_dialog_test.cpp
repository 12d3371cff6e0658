// The Options dialog on real windows: opening, greying, validation of the sizing fields with
// their re-validation posts, Apply, OK, Cancel and closing through the client.
#include "platform/pm/qt/pm_testing.h"
#include "tests/ui/dialog_owner.h"
#include "ui/dialogs.h"
#include "ui/resources/ids.h"

#include <QAccessible>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace tarvo_test;

// Drives one dialog procedure through window messages and checks two results: the text its
// controls show and the events its owner window records. The fixture opens a dialog on a block of
// live settings, and its helpers imitate typing, leaving a field, clicking a box and pressing a
// button. A validation may post further validations, so a test has to run the message queue before
// it reads settled values, or hold the queue back to see the state in between. The owner's event
// list and its reply to a closing request are shared by all the tests and are reset before each
// one.
const testing::Environment* const Environment = testing::AddGlobalTestEnvironment(new WindowEnvironment);
// GoogleTest sets environments up in the order they were added and tears them down in reverse, so
// this one's teardown runs before that of WindowEnvironment. Swapping the two lines would swap
// that order.
const testing::Environment* const ToolkitEnd = testing::AddGlobalTestEnvironment(new ToolkitEndEnvironment);

class OptionsDialogTest : public testing::Test {
  protected:
    void SetUp() override {
        // These two outlive the fixture object, so events or a refusal left by the previous test
        // would otherwise leak into this one.
        OwnerEvents.clear();
        ChildClosingReply = 1;
    }
    void TearDown() override {
        // Tests that end with OK or Cancel have already lost the window, so only a dialog still
        // standing is destroyed here.
        if (WindowExists(dialog_)) WinDestroyWindow(dialog_);
    }

    // The values of the block are, in order, samples, period in milliseconds, average over and
    // flags. It is copied into a member because the dialog gets its address, which must stay valid
    // after this method returns.
    HWND Open(NewParametersBlock live) {
        live_ = live;
        dialog_ = WinLoadDlg(HWND_DESKTOP, OwnerWindow(), OptionsDlgProc, 0, IDD_OPTIONS, &live_);
        // A fatal ASSERT cannot be used in a function that returns a value, so a failed load is
        // recorded here and the test runs on.
        EXPECT_NE(dialog_, 0u);
        return dialog_;
    }
    std::string Text(USHORT id) {
        char text[64] = {};
        WinQueryDlgItemText(dialog_, id, sizeof text, text);
        return text;
    }
    // The user leaves a field after typing into it.
    void Leave(USHORT id, const char* typed) {
        WinSetDlgItemText(dialog_, id, typed);
        // The losing-focus notification is sent by hand, so no real focus is needed. The send
        // returns once the field's own validation has run; the re-validations that it posts run
        // only with the queue in the next step.
        WinSendMsg(dialog_, WM_CONTROL, MPFROM2SHORT(id, EN_KILLFOCUS), MPVOID());
        RunQueuedMessages();
    }
    void Command(ULONG id) {
        WinSendMsg(dialog_, WM_COMMAND, MPFROMLONG(id), MPVOID());
        RunQueuedMessages();
    }
    void Check(USHORT id, bool checked) {
        // Setting the mark and telling the dialog are separate steps: the clicked notification
        // that follows is what makes the dialog react. The queue is not run here, unlike in Leave
        // and Command.
        WinSendDlgItemMsg(dialog_, id, BM_SETCHECK, MPFROMLONG(checked), MPVOID());
        WinSendMsg(dialog_, WM_CONTROL, MPFROM2SHORT(id, BN_CLICKED), MPVOID());
    }
    // Asking changes the field for a moment, so the second message has to restore exactly the
    // state that the first one answered.
    bool ReadOnly(USHORT id) {
        // EM_SETREADONLY answers the previous state; put it back at once.
        const bool was =
            LONGFROMMR(WinSendDlgItemMsg(dialog_, id, EM_SETREADONLY, MPFROMLONG(TRUE), MPVOID())) != 0;
        WinSendDlgItemMsg(dialog_, id, EM_SETREADONLY, MPFROMLONG(was), MPVOID());
        return was;
    }
    LONG TextColour(USHORT id) {
        return OwnColourIndex(WinWindowFromID(dialog_, id), PP_FOREGROUNDCOLORINDEX);
    }
    bool Checked(USHORT id) {
        return LONGFROMMR(WinSendDlgItemMsg(dialog_, id, BM_QUERYCHECK, MPVOID(), MPVOID())) != 0;
    }

    NewParametersBlock live_{};
    HWND dialog_ = 0;
};

TEST_F(OptionsDialogTest, OpensWithTheSettingsAsTheyComeAndGreysUnusedFields) {
    // A ring that follows the window width may be below 50: shown unchanged.
    Open({20, 7, 3, PF_AUTOSIZE | PF_SLOWCOUNT});
    EXPECT_EQ(Text(IDC_SAMPLES), "20");
    // 20 samples at 7 ms span 140 ms, shown as 0.14. Seconds are padded on the left to seven
    // characters, and the comparisons include those blanks.
    EXPECT_EQ(Text(IDC_SECONDS), "   0.14");
    EXPECT_EQ(Text(IDC_PERIOD), "7");
    EXPECT_EQ(Text(IDC_AVERAGEOVER), "3");
    EXPECT_FALSE(Checked(IDC_TITLEBAR));
    EXPECT_TRUE(Checked(IDC_SLOWCOUNT));
    EXPECT_TRUE(Checked(IDC_AUTOSIZE));
    EXPECT_FALSE(Checked(IDC_AVERAGE));
    // Automatic sizing greys the seconds and the samples, and the missing PF_AVERAGE greys the
    // average field. Greyed means both read-only and pale text, so both are checked.
    for (USHORT id : {IDC_SECONDS, IDC_SAMPLES, IDC_AVERAGEOVER}) {
        EXPECT_TRUE(ReadOnly(id)) << id;
        EXPECT_EQ(TextColour(id), CLR_PALEGRAY) << id;
    }
    EXPECT_FALSE(ReadOnly(IDC_PERIOD));
    EXPECT_TRUE(OwnerEvents.empty());
}

TEST_F(OptionsDialogTest, CheckBoxesGreyAndUngreyTheirFieldsWithoutTellingTheClient) {
    Open({100, 1000, 3, PF_AVERAGE});
    EXPECT_FALSE(ReadOnly(IDC_SAMPLES));
    EXPECT_FALSE(ReadOnly(IDC_AVERAGEOVER));
    Check(IDC_AUTOSIZE, true);
    Check(IDC_AVERAGE, false);
    for (USHORT id : {IDC_SECONDS, IDC_SAMPLES, IDC_AVERAGEOVER}) {
        EXPECT_TRUE(ReadOnly(id)) << id;
        EXPECT_EQ(TextColour(id), CLR_PALEGRAY) << id;
    }
    Check(IDC_AUTOSIZE, false);
    Check(IDC_AVERAGE, true);
    for (USHORT id : {IDC_SECONDS, IDC_SAMPLES, IDC_AVERAGEOVER}) {
        EXPECT_FALSE(ReadOnly(id)) << id;
        EXPECT_EQ(TextColour(id), CLR_BLACK) << id;
    }
    // Check leaves posted messages waiting, so they are delivered first; otherwise an empty event
    // list would prove nothing.
    RunQueuedMessages();
    EXPECT_TRUE(OwnerEvents.empty());
}

// Each field is read by its label: the static text beside it on its row, linked as the label's
// buddy; a unit after a field already named is its description, and is not read on its own; the
// group the field stands in follows in the description.
TEST_F(OptionsDialogTest, ScreenReadersReadEachFieldByItsLabel) {
    Open({100, 1000, 3, 0});
    const struct {
        USHORT id;
        const char* name;
        const char* description;
    } fields[] = {
        {IDC_PERIOD, "Period", "ms, Sampling Options"},
        {IDC_AVERAGEOVER, "Average over", "Sampling Options"},
        {IDC_SECONDS, "seconds", "Buffer Size"},
        {IDC_SAMPLES, "samples", "Buffer Size"},
    };
    for (const auto& field : fields) {
        // Qt keeps ownership of the interface it returns, so it must not be deleted here.
        QAccessibleInterface* entry =
            QAccessible::queryAccessibleInterface(pmtest::WidgetOf(WinWindowFromID(dialog_, field.id)));
        ASSERT_NE(entry, nullptr) << field.name;
        EXPECT_EQ(entry->role(), QAccessible::EditableText) << field.name;
        EXPECT_EQ(entry->text(QAccessible::Name).toStdString(), field.name);
        EXPECT_EQ(entry->text(QAccessible::Description).toStdString(), field.description) << field.name;
        EXPECT_EQ(entry->relations(QAccessible::Label).size(), 1) << field.name << " is labelled";
    }
    QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(pmtest::WidgetOf(dialog_));
    ASSERT_NE(dialog, nullptr);
    int labels = 0;
    for (int k = 0; k < dialog->childCount(); ++k) {
        QAccessibleInterface* child = dialog->child(k);
        ASSERT_NE(child, nullptr) << k;
        EXPECT_NE(child->text(QAccessible::Name).toStdString(), "ms") << "read as Period's description only";
        // The comparison counts as 1 or 0. A unit exposed as a static text of its own would raise
        // the total to five.
        labels += child->role() == QAccessible::StaticText;
    }
    EXPECT_EQ(labels, 4) << "Period, Average over, seconds, samples";
}

// Cases are filled in by position, so the order of the members matters. The three texts are what
// the fields show once settled, and the two numbers are what Apply then sends.
struct FieldCase {
    // This also becomes the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    NewParametersBlock live;
    USHORT field;
    const char* typed;
    const char *period, *seconds, *samples;
    ULONG bufferSize, periodSent;
};

// A failing case is named, not dumped as bytes.
void PrintTo(const FieldCase& c, std::ostream* out) {
    *out << c.name;
}

class OptionsFieldTest : public OptionsDialogTest, public testing::WithParamInterface<FieldCase> {};

// Leaving a field corrects it and its neighbours, the re-validations included, and Apply
// then sends what the fields show.
TEST_P(OptionsFieldTest, LeavingAFieldSettlesAllThree) {
    const FieldCase& c = GetParam();
    Open(c.live);
    Leave(c.field, c.typed);
    EXPECT_EQ(Text(IDC_PERIOD), c.period);
    EXPECT_EQ(Text(IDC_SECONDS), c.seconds);
    EXPECT_EQ(Text(IDC_SAMPLES), c.samples);
    // Correcting fields stays inside the dialog; the owner hears of it only through the Apply
    // below.
    EXPECT_TRUE(OwnerEvents.empty());
    Command(IDC_APPLY);
    // Fatal, because the lines below index the first event.
    ASSERT_EQ(OwnerEvents.size(), 1u);
    EXPECT_EQ(OwnerEvents[0].block.BufferSize, c.bufferSize);
    EXPECT_EQ(OwnerEvents[0].block.Period, c.periodSent);
}

// Samples stay within 50 to 1000 and the period within 1 to 60000 ms. 600 s at 300 ms would be
// 2000 samples, so it becomes 1000, and the seconds are rewritten as 300.00. For SecondsUntouched,
// 333 samples at 7 ms show as 2.33; reading that back gives 332.86, cut to 332, while the text
// stays as it was. Text without a number falls back to the previous value. SmallRingAtOneMs starts
// with 20 samples, which is accepted on opening but is raised to 50 once the period is edited.
INSTANTIATE_TEST_SUITE_P(
    Fields, OptionsFieldTest,
    testing::Values(
        FieldCase{"PeriodZero", {100, 1000, 3, 0}, IDC_PERIOD, "0", "1", "   0.10", "100", 100, 1},
        FieldCase{
            "PeriodTooLong", {100, 1000, 3, 0}, IDC_PERIOD, "70000", "60000", "6000.00", "100", 100, 60000},
        FieldCase{"SamplesTooFew", {100, 1000, 3, 0}, IDC_SAMPLES, "20", "1000", "  50.00", "50", 50, 1000},
        FieldCase{
            "SamplesTooMany", {100, 1000, 3, 0}, IDC_SAMPLES, "5000", "1000", "1000.00", "1000", 1000, 1000},
        FieldCase{"SecondsTooShort", {100, 300, 3, 0}, IDC_SECONDS, "0.01", "300", "  15.00", "50", 50, 300},
        FieldCase{
            "SecondsTooLong", {100, 300, 3, 0}, IDC_SECONDS, "600", "300", " 300.00", "1000", 1000, 300},
        FieldCase{"SecondsUntouched", {333, 7, 3, 0}, IDC_SECONDS, "   2.33", "7", "   2.33", "332", 332, 7},
        FieldCase{"SecondsWithoutNumber",
                  {100, 1000, 3, 0},
                  IDC_SECONDS,
                  "soon",
                  "1000",
                  " 100.00",
                  "100",
                  100,
                  1000},
        FieldCase{"PeriodWithoutNumber", {100, 250, 3, 0}, IDC_PERIOD, "", "250", "  25.00", "100", 100, 250},
        FieldCase{
            "SmallRingAtOneMs", {20, 1000, 3, PF_AUTOSIZE}, IDC_PERIOD, "1", "1", "   0.05", "50", 50, 1}),
    [](const testing::TestParamInfo<FieldCase>& info) { return info.param.name; });

// The focus moving between real controls, as with the Tab key, validates the field it leaves.
TEST_F(OptionsDialogTest, MovingTheFocusOnValidatesTheFieldLeft) {
    Open({100, 300, 3, 0});
    // The focus has to sit in the seconds field before the text changes, so that moving it on
    // makes that field lose it. No notification is sent by hand in this test.
    WinShowWindow(dialog_, TRUE);
    pmtest::FocusOn(WinWindowFromID(dialog_, IDC_SECONDS));
    pmtest::Pump();
    WinSetDlgItemText(dialog_, IDC_SECONDS, "0.01");
    pmtest::FocusOn(WinWindowFromID(dialog_, IDC_PERIOD));
    // The validation arrives through real focus events, so the test waits for the result instead
    // of expecting it at once.
    EXPECT_TRUE(pmtest::PumpUntil([&] { return Text(IDC_SAMPLES) == "50"; })) << Text(IDC_SAMPLES);
    EXPECT_EQ(Text(IDC_SECONDS), "  15.00");
}

TEST_F(OptionsDialogTest, SecondsBelowRangeShowTheLowestBeforeTheSamplesAreCorrected) {
    Open({100, 300, 3, 0});
    WinSetDlgItemText(dialog_, IDC_SECONDS, "0.01");
    // Only the seconds validation itself, its re-validation of the samples still queued.
    WinSendMsg(dialog_, WM_CONTROL, MPFROM2SHORT(IDC_SECONDS, EN_KILLFOCUS), MPVOID());
    // 0.01 is raised to 0.05, which at 300 ms is only a sixth of a sample and is cut to 0. The
    // queued validation then lifts the samples to 50, and 50 times 0.3 s gives the 15.00 below.
    EXPECT_EQ(Text(IDC_SECONDS), "   0.05");
    EXPECT_EQ(Text(IDC_SAMPLES), "0");
    RunQueuedMessages();
    EXPECT_EQ(Text(IDC_SAMPLES), "50");
    EXPECT_EQ(Text(IDC_SECONDS), "  15.00");
}

TEST_F(OptionsDialogTest, ApplyBuildsTheFlagsAndClampsAverageOverInTheBlockOnly) {
    struct Case {
        const char* typed;
        ULONG sent;
    };
    // Average over is held between 2 and 50, so 1 goes out as 2 and 99 as 50. Text without a
    // number sends the 3 the dialog was opened with.
    for (const Case c : {Case{"1", 2}, Case{"99", 50}, Case{"7", 7}, Case{"x", 3}}) {
        OwnerEvents.clear();
        Open({100, 1000, 3, PF_TITLEBAR | 0x100});
        Check(IDC_TITLEBAR, false);
        Check(IDC_AVERAGE, true);
        Check(IDC_SLOWCOUNT, true);
        WinSetDlgItemText(dialog_, IDC_AVERAGEOVER, c.typed);
        Command(IDC_APPLY);
        ASSERT_EQ(OwnerEvents.size(), 1u) << c.typed;
        EXPECT_EQ(OwnerEvents[0].block.AverageOver, c.sent) << c.typed;
        // The four bits alone: an unknown stored bit is dropped.
        EXPECT_EQ(OwnerEvents[0].block.Flags, PF_SLOWCOUNT | PF_AVERAGE) << c.typed;
        // The field keeps the typed text even where the block carries a corrected value.
        EXPECT_EQ(Text(IDC_AVERAGEOVER), c.typed);
        // Each round opens a new dialog into the same member, and TearDown knows only the last
        // one.
        WinDestroyWindow(dialog_);
    }
}

// The view's bit goes out as its box shows it: kept when it was on, never set when it was off,
// and switched by its box.
TEST_F(OptionsDialogTest, ApplyKeepsTheEachProcessorBitAsItsBoxShowsIt) {
    // The checked member is used only when click is set; otherwise the box stays as the dialog
    // opened it.
    struct Case {
        ULONG live;
        bool click, checked;
        ULONG sent;
    } cases[] = {
        {PF_EACHPROCESSOR | PF_SLOWCOUNT, false, true, PF_EACHPROCESSOR | PF_SLOWCOUNT},
        {PF_SLOWCOUNT, false, false, PF_SLOWCOUNT},
        {PF_SLOWCOUNT, true, true, PF_EACHPROCESSOR | PF_SLOWCOUNT},
        {PF_EACHPROCESSOR, true, false, 0},
    };
    for (const Case& c : cases) {
        OwnerEvents.clear();
        Open({100, 1000, 3, c.live});
        EXPECT_EQ(Checked(IDC_EACHPROCESSOR), (c.live & PF_EACHPROCESSOR) != 0) << c.live;
        if (c.click) Check(IDC_EACHPROCESSOR, c.checked);
        Command(IDC_APPLY);
        ASSERT_EQ(OwnerEvents.size(), 1u) << c.live;
        EXPECT_EQ(OwnerEvents[0].block.Flags, c.sent) << c.live << " clicked " << c.click;
        WinDestroyWindow(dialog_);
    }
}

TEST_F(OptionsDialogTest, AverageOverOfAGreyFieldIsStillSent) {
    Open({100, 1000, 3, 0});
    // Read-only stops the user's typing but not text set by the program, so the greyed field can
    // still be given a new value here.
    WinSetDlgItemText(dialog_, IDC_AVERAGEOVER, "12");
    Command(IDC_APPLY);
    ASSERT_EQ(OwnerEvents.size(), 1u);
    EXPECT_EQ(OwnerEvents[0].block.AverageOver, 12u);
    EXPECT_EQ(OwnerEvents[0].block.Flags, 0u);
}

// Enter presses the default button with the focus still in the field just typed into: the
// field is validated first, and the fields it couples to settle before the client reads the
// block. A field typed into but never focused is not read.
TEST_F(OptionsDialogTest, ApplyWithTheFocusInAFieldSendsWhatWasTyped) {
    // The seconds are compared only after Apply, because OK takes the dialog and its fields away.
    struct Case {
        const char* name;
        NewParametersBlock live;
        USHORT focused;
        USHORT typedInto;
        const char* typed;
        ULONG command;
        ULONG period;
        ULONG samples;
        const char* seconds;
    };
    for (const Case c : {
             Case{"period", {100, 1000, 3, 0}, IDC_PERIOD, IDC_PERIOD, "500", IDC_APPLY, 500, 100, "  50.00"},
             Case{"samples",
                  {100, 1000, 3, 0},
                  IDC_SAMPLES,
                  IDC_SAMPLES,
                  "5000",
                  DID_OK,
                  1000,
                  1000,
                  "1000.00"},
             // The seconds push the samples out of range; their re-validation comes first.
             Case{"seconds", {100, 300, 3, 0}, IDC_SECONDS, IDC_SECONDS, "600", DID_OK, 300, 1000, " 300.00"},
             Case{"unfocused",
                  {100, 1000, 3, 0},
                  IDC_SAMPLES,
                  IDC_PERIOD,
                  "250",
                  IDC_APPLY,
                  1000,
                  100,
                  " 100.00"},
         }) {
        OwnerEvents.clear();
        Open(c.live);
        WinShowWindow(dialog_, TRUE);
        pmtest::FocusOn(WinWindowFromID(dialog_, c.focused));
        // Without this check, a focus that never arrived would look like a fault in the
        // validation.
        ASSERT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(dialog_, c.focused)) << c.name;
        // No losing-focus notification follows, unlike in Leave, so the command itself has to
        // bring the focused field's validation about. In the unfocused case the typed 250 is
        // therefore passed over and the period stays 1000.
        WinSetDlgItemText(dialog_, c.typedInto, c.typed);
        Command(c.command);
        // OK records a closing request after the settings, so the number of events differs between
        // commands and only the first is examined.
        ASSERT_FALSE(OwnerEvents.empty()) << c.name;
        EXPECT_EQ(OwnerEvents[0].message, UM_NEWPARAMETERS) << c.name;
        EXPECT_EQ(OwnerEvents[0].block.Period, c.period) << c.name;
        EXPECT_EQ(OwnerEvents[0].block.BufferSize, c.samples) << c.name;
        if (c.command == IDC_APPLY) {
            EXPECT_EQ(Text(IDC_SECONDS), c.seconds) << c.name;
        }
        if (WindowExists(dialog_)) WinDestroyWindow(dialog_);
    }
}

TEST_F(OptionsDialogTest, OkHandsOverTheSettingsBeforeTheDialogCloses) {
    Open({100, 1000, 3, 0});
    Leave(IDC_PERIOD, "500");
    Command(DID_OK);
    // The whole sequence is compared, so a wrong order or an extra message fails as well.
    ASSERT_EQ(OwnerMessages(), (std::vector<ULONG>{UM_NEWPARAMETERS, UM_CHILDCLOSING}));
    EXPECT_EQ(OwnerEvents[0].block.Period, 500u);
    EXPECT_EQ(OwnerEvents[1].dialog, dialog_);
    EXPECT_FALSE(WindowExists(dialog_));
}

TEST_F(OptionsDialogTest, AValidationStillQueuedReachesTheBlockBeforeTheClientReadsIt) {
    Open({100, 300, 3, 0});
    WinSetDlgItemText(dialog_, IDC_SECONDS, "600");
    // Raw sends replace Leave and Command because both of those run the queue, and the samples
    // validation must still be waiting when OK arrives.
    WinSendMsg(dialog_, WM_CONTROL, MPFROM2SHORT(IDC_SECONDS, EN_KILLFOCUS), MPVOID());
    WinSendMsg(dialog_, WM_COMMAND, MPFROMLONG(DID_OK), MPVOID()); // the samples re-validation is queued
    RunQueuedMessages();
    ASSERT_EQ(OwnerMessages(), (std::vector<ULONG>{UM_NEWPARAMETERS, UM_CHILDCLOSING}));
    // 600 s at 300 ms is 2000 samples; reading 1000 shows that the waiting validation limited them
    // before the block went out.
    EXPECT_EQ(OwnerEvents[0].block.BufferSize, 1000u);
}

TEST_F(OptionsDialogTest, CancelAfterApplySendsNothingMore) {
    Open({100, 1000, 3, 0});
    Leave(IDC_PERIOD, "500");
    Command(IDC_APPLY);
    // 20 is a valid period, so its absence from the events is due to Cancel and not to a
    // correction.
    Leave(IDC_PERIOD, "20");
    Command(DID_CANCEL);
    ASSERT_EQ(OwnerMessages(), (std::vector<ULONG>{UM_NEWPARAMETERS, UM_CHILDCLOSING}));
    EXPECT_EQ(OwnerEvents[0].block.Period, 500u);
    EXPECT_FALSE(WindowExists(dialog_));
}

TEST_F(OptionsDialogTest, StaysOpenUntilTheClientLetsGo) {
    Open({100, 1000, 3, 0});
    // The owner now refuses the closing request, and the dialog must survive it and be able to ask
    // again.
    ChildClosingReply = 0;
    WinPostMsg(dialog_, WM_CLOSE, MPVOID(), MPVOID());
    RunQueuedMessages();
    EXPECT_TRUE(WindowExists(dialog_));
    ChildClosingReply = 1;
    Command(DID_CANCEL);
    // One request comes from the refused close and one from Cancel, and neither brings settings
    // with it.
    EXPECT_EQ(OwnerMessages(), (std::vector<ULONG>{UM_CHILDCLOSING, UM_CHILDCLOSING}));
    EXPECT_FALSE(WindowExists(dialog_));
}

TEST_F(OptionsDialogTest, OtherCommandsAreIgnored) {
    Open({100, 1000, 3, 0});
    // A command that is none of the dialog's own buttons must neither send settings nor close the
    // window.
    Command(IDM_EXIT);
    EXPECT_TRUE(OwnerEvents.empty());
    EXPECT_TRUE(WindowExists(dialog_));
}

} // namespace
