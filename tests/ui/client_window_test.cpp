// The graph window on the real window layer: creation and placement, colours, the frame's
// title bar, dialog bookkeeping, closing, and a restart that brings back place and colours.
#include "diag/report_contexts.h"
#include "engine/consumer.h"
#include "engine/engine_lock.h"
#include "engine/parameters.h"
#include "engine/processor_history.h"
#include "engine/sample_store.h"
#include "engine/shared_value.h"
#include "platform/pm/qt/pm_testing.h"
#include "settings/profile.h"
#include "tests/ui/test_environment.h"
#include "ui/client_window.h"
#include "ui/graph.h"
#include "ui/idle_notice.h"
#include "ui/logic/processor_bands.h"
#include "ui/main_window.h"
#include "ui/resources/ids.h"
#include "ui/resources/resources.h"
#include "ui/user_messages.h"

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

using tarvo_test::ErrorRecord;
using tarvo_test::WindowEnvironment;

testing::Environment* const Environment = testing::AddGlobalTestEnvironment(new WindowEnvironment);

// A minute's period: no slot closes while a test looks at the ring it has filled.
constexpr ParametersRecord QUIET_SETTINGS = {1000, 100, 60000, 3, PF_TITLEBAR};

class MeterTest : public testing::Test {
  protected:
    void SetUp() override {
        PmBindResources(TarvoResources);
        AnchorBlock = WindowEnvironment::Hab;
        ForegroundColourIndex = BackgroundColourIndex = 0; // as at process start
        std::filesystem::remove(WindowEnvironment::ConfigFile(PROFILE_NAME));
        std::filesystem::remove(WindowEnvironment::ConfigFile("USER.INI"));
        StoreSettings(QUIET_SETTINGS);
    }
    void TearDown() override {
        if (frame_ != 0) Stop();
    }

    static void StoreSettings(const ParametersRecord& settings) {
        HINI profile = PrfOpenProfile(WindowEnvironment::Hab, PROFILE_NAME);
        PrfWriteProfileData(profile, "Tarvo", "Parameters", &settings, sizeof settings);
        PrfCloseProfile(profile);
    }

    // Start-up as the entry routine does it, up to the running message loop.
    void Start(bool pump = true) {
        frame_ = CreateMainWindow();
        ASSERT_NE(frame_, 0u);
        client_ = WinWindowFromID(frame_, FID_CLIENT);
        ASSERT_NE(client_, 0u);
        PlaceMainWindow(frame_);
        if (pump) pmtest::Pump();
    }
    // The close and teardown of the entry routine, the state saved on the way.
    void Stop() {
        WinSendMsg(client_, WM_CLOSE, MPVOID(), MPVOID());
        QMSG message;
        while (WinGetMsg(WindowEnvironment::Hab, &message, 0, 0, 0))
            WinDispatchMsg(WindowEnvironment::Hab, &message);
        StopEngine();
        WinDestroyWindow(frame_);
        frame_ = client_ = 0;
    }

    // Every slot holds count, and every closed slot is a measured period.
    static void FillRing(ULONG count) {
        ULONG* ring = SampleRing.load();
        for (ULONG slot = 0; slot < Parameters.BufferSize; ++slot)
            ring[slot] = count;
        SetFilled(Parameters.BufferSize - 1);
    }
    static void SetFilled(ULONG filled) {
        EnterEngineLock();
        FilledSlots = filled;
        LeaveEngineLock();
    }
    SWP FramePos() const {
        SWP position{};
        WinQueryWindowPos(frame_, &position);
        return position;
    }
    void SetColour(ULONG id, LONG value) { WinSetPresParam(client_, id, sizeof value, &value); }

    HWND frame_ = 0;
    HWND client_ = 0;
};

// The number of rows of column x whose pixel has this colour.
int RowsOfColour(const QImage& image, int x, QRgb colour) {
    int rows = 0;
    for (int y = 0; y < image.height(); ++y)
        rows += pmtest::PixelAt(image, x, y) == colour;
    return rows;
}

TEST_F(MeterTest, FirstStartPlacesTheFrameAtTheDefaultPlaceAndSize) {
    Start();
    const SWP position = FramePos();
    EXPECT_EQ(position.x, 10);
    EXPECT_EQ(position.y, 10);
    EXPECT_EQ(position.cx, 400);
    EXPECT_EQ(position.cy, 300);
    EXPECT_TRUE(pmtest::WidgetOf(frame_)->isVisible());
}

TEST_F(MeterTest, DefaultColoursDrawABlackLineOnWhite) {
    Start();
    EXPECT_EQ(ForegroundColourIndex, CLR_BLACK);
    EXPECT_EQ(BackgroundColourIndex, CLR_WHITE);
    // Half the calibrated count: a level line across the middle.
    FillRing(Parameters.MaxCount / 2);
    const QImage image = pmtest::Grab(client_);
    ASSERT_GT(image.width(), 100);
    const int middle = image.width() / 2;
    EXPECT_GE(RowsOfColour(image, middle, qRgb(0, 0, 0)), 1);
    EXPECT_GE(RowsOfColour(image, middle, qRgb(255, 255, 255)), image.height() - 3);
    const int lineY = image.height() / 2;
    bool dark = false;
    for (int y = lineY - 2; y <= lineY + 2; ++y)
        dark |= pmtest::PixelAt(image, middle, y) == qRgb(0, 0, 0);
    EXPECT_TRUE(dark) << "no line near half height";
}

TEST_F(MeterTest, OneColourParameterColoursTheLineOverTheWindowBackground) {
    Start(false);
    SetColour(PP_FOREGROUNDCOLORINDEX, CLR_GREEN);
    pmtest::Pump(); // UM_INITCOLOURS
    EXPECT_EQ(ForegroundColourIndex, CLR_GREEN);
    EXPECT_EQ(BackgroundColourIndex, CLR_BACKGROUND);
    FillRing(Parameters.MaxCount / 2);
    const QImage image = pmtest::Grab(client_);
    const int middle = image.width() / 2;
    EXPECT_GE(RowsOfColour(image, middle, qRgb(0, 255, 0)), 1);
    const QRgb base = QGuiApplication::palette().color(QPalette::Base).rgb();
    EXPECT_GE(RowsOfColour(image, middle, base), image.height() - 3);
}

// The number of columns of row y whose pixel has this colour.
int ColumnsOfColour(const QImage& image, int y, QRgb colour) {
    int columns = 0;
    for (int x = 0; x < image.width(); ++x)
        columns += pmtest::PixelAt(image, x, y) == colour;
    return columns;
}

TEST_F(MeterTest, AFullyBusyProcessorDrawsOnTheTopRowAndAnIdleOneOnTheBottomRow) {
    Start();
    const QRgb black = qRgb(0, 0, 0);
    FillRing(0);
    QImage image = pmtest::Grab(client_);
    const int top = image.height() - 1;
    EXPECT_EQ(ColumnsOfColour(image, top, black), image.width()) << "the whole top row";
    EXPECT_EQ(RowsOfColour(image, image.width() - 1, black), 1) << "the last column holds the newest point";
    FillRing(Parameters.MaxCount);
    image = pmtest::Grab(client_);
    // The oldest point lies one row higher than the others: the first step may rise to row 1.
    EXPECT_GE(ColumnsOfColour(image, 0, black), image.width() - int(std::ceil(XStep.load())))
        << "the bottom row";
    EXPECT_EQ(pmtest::PixelAt(image, image.width() - 1, 0), black) << "the newest on the bottom row";
    EXPECT_EQ(ColumnsOfColour(image, top, black), 0);
}

TEST_F(MeterTest, HistoryNoPeriodHasFilledIsNotDrawn) {
    Start();
    const QRgb black = qRgb(0, 0, 0);
    FillRing(0); // zeros: drawn as fully busy wherever they count as measured
    SetFilled(0);
    QImage image = pmtest::Grab(client_);
    const int top = image.height() - 1;
    EXPECT_EQ(ColumnsOfColour(image, top, black), 0) << "nothing measured, nothing drawn";
    // The ten newest of 99 closed slots: the line covers the last tenth of the width.
    SetFilled(10);
    image = pmtest::Grab(client_);
    const int drawn = ColumnsOfColour(image, top, black);
    EXPECT_GT(drawn, image.width() * 8 / 100);
    EXPECT_LT(drawn, image.width() * 11 / 100);
    EXPECT_EQ(pmtest::PixelAt(image, image.width() - 1, top), black) << "the line ends at the newest";
    EXPECT_EQ(ColumnsOfColour(image, 0, black), 0);
}

// The visible tip window of the value under the pointer, if one shows.
QWidget* VisibleTip() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowType() == Qt::ToolTip && widget->isVisible()) return widget;
    return nullptr;
}

std::string TipText() {
    QWidget* tip = VisibleTip();
    return tip != nullptr ? tip->windowTitle().toStdString() : "(no tip)";
}

TEST_F(MeterTest, TheTipShowsTheValueUnderThePointerAndFollowsRepaints) {
    Start();
    // As where the counters are idle against every group.
    NoticeCountingMode(Parameters.Flags, IDLE_EVERY_GROUP);
    FillRing(Parameters.MaxCount / 2);
    pmtest::Grab(client_);
    const QWidget* client = pmtest::WidgetOf(client_);
    const int last = client->width() - 1;
    EXPECT_EQ(VisibleTip(), nullptr);
    WinSendMsg(client_, WM_MOUSEMOVE, MPFROM2SHORT(USHORT(last), 20), MPVOID());
    EXPECT_EQ(TipText(), "50 % \u00b7 0 s ago");
    const QPoint beside = VisibleTip()->pos();
    // A repaint with new counts reads them; the pointer has not moved.
    SampleRing.load()[(WritePos + Parameters.BufferSize - 1) % Parameters.BufferSize] = 0;
    pmtest::Grab(client_);
    EXPECT_EQ(TipText(), "100 % \u00b7 0 s ago");
    // The tip follows the pointer; the oldest sample is 98 minute-long periods old.
    WinSendMsg(client_, WM_MOUSEMOVE, MPFROM2SHORT(0, 20), MPVOID());
    EXPECT_EQ(TipText(), "50 % \u00b7 1 h 38 min ago");
    EXPECT_LT(VisibleTip()->pos().x(), beside.x());
    // No sample where no period has filled the slot.
    SetFilled(5);
    pmtest::Grab(client_);
    EXPECT_EQ(TipText(), "\u2014");
    WinSendMsg(client_, WM_MOUSELEAVE, MPVOID(), MPVOID());
    EXPECT_EQ(VisibleTip(), nullptr);
    // Once the pointer is gone, repaints leave the tip hidden.
    pmtest::Grab(client_);
    EXPECT_EQ(VisibleTip(), nullptr);
}

// A screen reader reads the graph as a progress bar of the newest sample, described as the tip
// describes it, and in the view of each processor each band as a child of its own.
TEST_F(MeterTest, ScreenReadersReadTheNewestSampleAndEachProcessorsBand) {
    Start();
    SetFilled(0);
    pmtest::Grab(client_);
    QAccessibleInterface* meter = QAccessible::queryAccessibleInterface(pmtest::WidgetOf(client_));
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->role(), QAccessible::ProgressBar);
    EXPECT_EQ(meter->text(QAccessible::Name).toStdString(), "Processor load");
    EXPECT_EQ(meter->text(QAccessible::Description).toStdString(), "measuring");
    ASSERT_NE(meter->valueInterface(), nullptr);
    EXPECT_EQ(meter->valueInterface()->currentValue().toInt(), 0);
    EXPECT_EQ(meter->childCount(), 0);

    FillRing(Parameters.MaxCount / 4);
    pmtest::Grab(client_);
    EXPECT_EQ(meter->valueInterface()->currentValue().toInt(), 75);
    EXPECT_EQ(meter->text(QAccessible::Description).toStdString(), "75 % \u00b7 now");

    // Processor 0 fully busy in the newest period, the others idle.
    EnterEngineLock();
    StoreShared(Parameters.Flags, Parameters.Flags | PF_EACHPROCESSOR);
    const ULONG newest = (WritePos + Parameters.BufferSize - 1) % Parameters.BufferSize;
    for (ULONG processor = 0; processor < HistoryRows; ++processor)
        ProcessorHistory[processor * Parameters.BufferSize + newest] = processor == 0 ? LOAD_FULL : 0;
    LeaveEngineLock();
    pmtest::Grab(client_);
    ASSERT_EQ(meter->childCount(), int(HistoryRows));
    EXPECT_EQ(meter->valueInterface()->currentValue().toInt(), 75) << "the whole still reads the mean";
    QAccessibleInterface* first = meter->child(0);
    EXPECT_EQ(first->text(QAccessible::Name).toStdString(), "cpu 0");
    EXPECT_EQ(first->valueInterface()->currentValue().toInt(), 100);
    EXPECT_EQ(first->text(QAccessible::Description).toStdString(), "100 % \u00b7 now");
    if (HistoryRows > 1) {
        EXPECT_EQ(meter->child(1)->text(QAccessible::Name).toStdString(), "cpu 1");
        EXPECT_EQ(meter->child(1)->valueInterface()->currentValue().toInt(), 0);
        EXPECT_LT(first->rect().top(), meter->child(1)->rect().top()) << "processor 0 at the top";
    }
    // Back to the mean: the bands are gone.
    EnterEngineLock();
    StoreShared(Parameters.Flags, Parameters.Flags & ~PF_EACHPROCESSOR);
    LeaveEngineLock();
    pmtest::Grab(client_);
    EXPECT_EQ(meter->childCount(), 0);
}

// Where the counters are idle only against the meter's own group, normal counting takes from work in
// other groups: the tip says so under the value while it runs, and no more once slow counting is on.
TEST_F(MeterTest, TheTipCarriesTheNoticeWhileNormalCountingTakesFromOtherGroups) {
    Start();
    FillRing(Parameters.MaxCount / 2);
    NoticeCountingMode(Parameters.Flags & ~PF_SLOWCOUNT, IDLE_OWN_GROUP);
    pmtest::Grab(client_);
    const int last = pmtest::WidgetOf(client_)->width() - 1;
    WinSendMsg(client_, WM_MOUSEMOVE, MPFROM2SHORT(USHORT(last), 20), MPVOID());
    EXPECT_EQ(TipText(), std::string("50 % \u00b7 0 s ago\n") + SHARED_COUNTING_NOTICE);
    NoticeCountingMode(Parameters.Flags | PF_SLOWCOUNT, IDLE_OWN_GROUP);
    pmtest::Grab(client_);
    EXPECT_EQ(TipText(), "50 % \u00b7 0 s ago");
    NoticeCountingMode(Parameters.Flags & ~PF_SLOWCOUNT, IDLE_EVERY_GROUP);
    pmtest::Grab(client_);
    EXPECT_EQ(TipText(), "50 % \u00b7 0 s ago");
    // Nearly idle by a small weight, normal counting reads other work as it is: nothing to carry.
    NoticeCountingMode(Parameters.Flags & ~PF_SLOWCOUNT, IDLE_SMALL_WEIGHT);
    pmtest::Grab(client_);
    EXPECT_EQ(TipText(), "50 % \u00b7 0 s ago");
    // Idle against the user's own groups only: system services and other users read less busy.
    NoticeCountingMode(Parameters.Flags & ~PF_SLOWCOUNT, IDLE_USER_GROUPS);
    pmtest::Grab(client_);
    EXPECT_EQ(TipText(), std::string("50 % \u00b7 0 s ago\n") + SYSTEM_SHARE_COUNTING_NOTICE);
}

// Standard error says each notice once, when the normal counting it is about begins: not again at
// an Apply that changed nothing, never for slow counting, nor where the counters are idle against
// every group; a host that is gone turns the small share, or the idle scope's, back into the halving.
TEST(IdleNotice, StandardErrorSaysTheNoticeThatFitsOnceWhenNormalCountingBegins) {
    struct Step {
        ULONG flags;
        IdleReach reach;
        const char* said;
    };
    const Step steps[] = {
        {PF_SLOWCOUNT, IDLE_OWN_GROUP, nullptr},
        {0, IDLE_OWN_GROUP, SHARED_COUNTING_NOTICE},
        {0, IDLE_OWN_GROUP, nullptr},
        {PF_SLOWCOUNT, IDLE_SMALL_WEIGHT, nullptr},
        {0, IDLE_SMALL_WEIGHT, SMALL_SHARE_COUNTING_NOTICE},
        {0, IDLE_SMALL_WEIGHT, nullptr},
        {0, IDLE_OWN_GROUP, SHARED_COUNTING_NOTICE},
        {0, IDLE_EVERY_GROUP, nullptr},
        {0, IDLE_SMALL_WEIGHT, SMALL_SHARE_COUNTING_NOTICE},
        {PF_SLOWCOUNT, IDLE_USER_GROUPS, nullptr},
        {0, IDLE_USER_GROUPS, SYSTEM_SHARE_COUNTING_NOTICE},
        {0, IDLE_USER_GROUPS, nullptr},
        {0, IDLE_OWN_GROUP, SHARED_COUNTING_NOTICE},
    };
    for (const Step& step : steps) {
        testing::internal::CaptureStderr();
        NoticeCountingMode(step.flags, step.reach);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  step.said ? std::string("tarvo: ") + step.said + "\n" : "")
            << "flags " << step.flags << ", reach " << step.reach;
    }
}

// The view of each processor, with every processor's row given: load(processor, slot) is its
// sample in that ring slot, every closed slot measured.
void FillHistory(BYTE (*load)(ULONG processor, ULONG slot)) {
    EnterEngineLock();
    for (ULONG processor = 0; processor < HistoryRows; ++processor)
        for (ULONG slot = 0; slot < Parameters.BufferSize; ++slot)
            ProcessorHistory[processor * Parameters.BufferSize + slot] = load(processor, slot);
    FilledSlots = Parameters.BufferSize - 1;
    LeaveEngineLock();
}

TEST_F(MeterTest, EachProcessorsViewGivesBandsToTheProcessorsMeasuredOnly) {
    StoreSettings({1000, 100, 60000, 3, PF_TITLEBAR | PF_EACHPROCESSOR});
    Start();
    ASSERT_GE(HistoryRows, 2u);
    // Only the last processor number was ever measured, fully busy: its band is the whole client,
    // and its line runs along the top row.
    FillHistory(
        [](ULONG processor, ULONG) { return processor + 1 == HistoryRows ? LOAD_FULL : HISTORY_UNMEASURED; });
    const QImage image = pmtest::Grab(client_);
    const QRgb black = qRgb(0, 0, 0);
    EXPECT_EQ(ColumnsOfColour(image, image.height() - 1, black), image.width()) << "the line on the top row";
    EXPECT_EQ(ColumnsOfColour(image, image.height() / 2, black), 0) << "no band's top in the middle";
}

TEST_F(MeterTest, EachProcessorsViewWithoutRowsDrawsTheMean) {
    StoreSettings({1000, 100, 60000, 3, PF_TITLEBAR | PF_EACHPROCESSOR});
    Start();
    // As when the rows could not be allocated.
    EnterEngineLock();
    ReleaseProcessorHistory();
    LeaveEngineLock();
    FillRing(0);
    const QImage image = pmtest::Grab(client_);
    EXPECT_EQ(ColumnsOfColour(image, image.height() - 1, qRgb(0, 0, 0)), image.width())
        << "the mean, fully busy";
}

// Over heat strips the tip names the sample whose colour the pointer's column shows.
TEST_F(MeterTest, TheTipOverAHeatStripReadsTheSampleItsColumnShows) {
    StoreSettings({1000, 100, 60000, 3, PF_TITLEBAR | PF_EACHPROCESSOR});
    Start();
    WinSetWindowPos(frame_, 0, 0, 0, 700, 0, SWP_SIZE);
    pmtest::Pump();
    RECTL area;
    WinQueryWindowRect(client_, &area);
    // A client too low for two graphs; the frame keeps it tall enough for a row or two.
    ASSERT_FALSE(BandsAreGraphs(HistoryRows, area.yTop - area.yBottom));
    ASSERT_GT(area.yTop - area.yBottom, 0);
    // Slots alternate between fully busy (black) and idle (white), so a neighbour's sample differs.
    FillHistory([](ULONG, ULONG slot) { return slot % 2 != 0 ? LOAD_FULL : BYTE(0); });
    const QImage image = pmtest::Grab(client_);
    const int y = image.height() - 1; // the top row: processor 0's strip
    int mismatches = 0;
    for (int x = 0; x < image.width(); ++x) {
        WinSendMsg(client_, WM_MOUSEMOVE, MPFROM2SHORT(USHORT(x), USHORT(y)), MPVOID());
        const bool busy = pmtest::PixelAt(image, x, y) == qRgb(0, 0, 0);
        const std::string text = TipText();
        const bool tipBusy = text.find("100 %") != std::string::npos;
        if (busy != tipBusy && ++mismatches <= 3)
            ADD_FAILURE() << "column " << x << " shows " << (busy ? "busy" : "idle") << ", the tip says "
                          << text;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(MeterTest, PaintTakesEveryClosedSlot) {
    Start();
    ReadPos = 7;
    pmtest::Grab(client_);
    EXPECT_EQ(ReadPos.load(), WritePos.load());
}

struct InitColoursCase {
    const char* name;
    bool hasForeground;
    LONG foreground;
    bool hasBackground;
    LONG background;
    LONG expectedForeground;
    LONG expectedBackground;
};

TEST_F(MeterTest, InitColoursTakesTheClientsOwnParameters) {
    const InitColoursCase cases[] = {
        {"none", false, 0, false, 0, CLR_BLACK, CLR_WHITE},
        {"foreground only", true, CLR_GREEN, false, 0, CLR_GREEN, CLR_BACKGROUND},
        {"background only", false, 0, true, CLR_DARKBLUE, CLR_BACKGROUND, CLR_DARKBLUE},
        {"equal", true, CLR_CYAN, true, CLR_CYAN, CLR_BLACK, CLR_WHITE},
        {"both", true, CLR_PINK, true, CLR_DARKGREEN, CLR_PINK, CLR_DARKGREEN},
    };
    Start();
    for (const InitColoursCase& c : cases) {
        SCOPED_TRACE(c.name);
        WinRemovePresParam(client_, PP_FOREGROUNDCOLORINDEX);
        WinRemovePresParam(client_, PP_BACKGROUNDCOLORINDEX);
        if (c.hasForeground) SetColour(PP_FOREGROUNDCOLORINDEX, c.foreground);
        if (c.hasBackground) SetColour(PP_BACKGROUNDCOLORINDEX, c.background);
        ForegroundColourIndex = BackgroundColourIndex = 0; // as at creation
        EXPECT_EQ(LONGFROMMR(WinSendMsg(client_, UM_INITCOLOURS, MPVOID(), MPVOID())), 0u);
        EXPECT_EQ(ForegroundColourIndex, c.expectedForeground);
        EXPECT_EQ(BackgroundColourIndex, c.expectedBackground);
    }
}

struct PresParamCase {
    const char* name;
    ULONG id;
    LONG value;
    LONG expectedForeground;
    LONG expectedBackground;
};

TEST_F(MeterTest, PresentationParameterChangesReachTheColours) {
    const PresParamCase cases[] = {
        {"RGB foreground becomes the nearest index", PP_FOREGROUNDCOLOR, 0xF01010, CLR_RED, CLR_WHITE},
        {"RGB background becomes the nearest index", PP_BACKGROUNDCOLOR, 0x000082, CLR_RED, CLR_DARKBLUE},
        {"foreground index", PP_FOREGROUNDCOLORINDEX, CLR_DARKGREEN, CLR_DARKGREEN, CLR_DARKBLUE},
        {"background index", PP_BACKGROUNDCOLORINDEX, CLR_YELLOW, CLR_DARKGREEN, CLR_YELLOW},
        {"a font changes no colour", PP_FONTNAMESIZE, 0, CLR_DARKGREEN, CLR_YELLOW},
    };
    Start();
    for (const PresParamCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.id == PP_FONTNAMESIZE)
            WinSetPresParam(client_, c.id, 8, const_cast<char*>("10.Helv"));
        else
            SetColour(c.id, c.value);
        EXPECT_EQ(ForegroundColourIndex, c.expectedForeground);
        EXPECT_EQ(BackgroundColourIndex, c.expectedBackground);
    }
    // The RGB colour came back as the index parameter, which is what the next start reads.
    LONG index = 0;
    ULONG found = 0;
    ASSERT_EQ(WinQueryPresParam(client_, PP_FOREGROUNDCOLORINDEX, PP_FOREGROUNDCOLORINDEX, &found,
                                sizeof index, &index, QPF_NOINHERIT),
              sizeof index);
    EXPECT_EQ(index, CLR_DARKGREEN);
    // A colour taken off the window goes back to its default.
    WinRemovePresParam(client_, PP_FOREGROUNDCOLORINDEX);
    EXPECT_EQ(ForegroundColourIndex, CLR_BLACK);
}

TEST_F(MeterTest, ChildClosingAnswersOnlyForOpenDialogs) {
    Start();
    // No dialog open: neither a stray handle nor the null handle is accepted.
    for (HWND stray : {HWND{0}, client_, HWND{99999}}) {
        EXPECT_EQ(LONGFROMMR(WinSendMsg(client_, UM_CHILDCLOSING, MPFROMHWND(stray), MPVOID())), 0u);
        EXPECT_EQ(WindowEnvironment::Errors->Next(),
                  (ErrorRecord{0, CONTEXT_CLIENT_UM_CHILDCLOSING, "Invalid parameter"}));
    }

    WinSendMsg(client_, WM_COMMAND, MPFROMLONG(IDM_OPTIONS), MPVOID());
    WinSendMsg(client_, WM_COMMAND, MPFROMLONG(IDM_COLOURS), MPVOID());
    const HWND options = OptionsDlgWindow;
    const HWND colours = ColoursDlgWindow;
    ASSERT_NE(options, 0u);
    ASSERT_NE(colours, 0u);
    // Choosing Options again brings the open dialog forward instead of opening a second one.
    WinSendMsg(client_, WM_COMMAND, MPFROMLONG(IDM_OPTIONS), MPVOID());
    EXPECT_EQ(OptionsDlgWindow, options);

    EXPECT_EQ(LONGFROMMR(WinSendMsg(client_, UM_CHILDCLOSING, MPFROMHWND(options), MPVOID())), 1u);
    EXPECT_EQ(OptionsDlgWindow, 0u);
    EXPECT_EQ(ColoursDlgWindow, colours);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(client_, UM_CHILDCLOSING, MPFROMHWND(colours), MPVOID())), 1u);
    EXPECT_EQ(ColoursDlgWindow, 0u);
    // Each position went under its own key.
    for (PCSZ key : {OPTIONS_DIALOG_KEY, COLOURS_DIALOG_KEY}) {
        SWP record{};
        ULONG length = sizeof record;
        EXPECT_TRUE(PrfQueryProfileData(ProfileHandle, WINDOWPOS_APPLICATION, key, &record, &length)) << key;
        EXPECT_EQ(length, sizeof record) << key;
    }
    // A closed dialog is forgotten: its handle is a stranger now.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(client_, UM_CHILDCLOSING, MPFROMHWND(options), MPVOID())), 0u);
    EXPECT_EQ(WindowEnvironment::Errors->Next(),
              (ErrorRecord{0, CONTEXT_CLIENT_UM_CHILDCLOSING, "Invalid parameter"}));
    WinDestroyWindow(options);
    WinDestroyWindow(colours);
}

TEST_F(MeterTest, TheFrameLosesItsTitleBarOnlyWhenTheFlagIsClear) {
    for (ULONG flags : {ULONG{0}, PF_TITLEBAR}) {
        SCOPED_TRACE(flags);
        StoreSettings({1000, 100, 60000, 3, flags});
        Start();
        const bool kept = flags & PF_TITLEBAR;
        for (ULONG id : {FID_SYSMENU, FID_TITLEBAR, FID_MINMAX})
            EXPECT_EQ(WinWindowFromID(frame_, id) != 0, kept);
        EXPECT_EQ(pmtest::WidgetOf(frame_)->windowTitle().toStdString(), "Tarvo");
        Stop();
    }
}

TEST_F(MeterTest, ExitClosesOnceAndEndsTheLoop) {
    Start();
    WinSendMsg(client_, WM_COMMAND, MPFROMLONG(IDM_EXIT), MPVOID());
    pmtest::Pump();
    EXPECT_FALSE(EngineRunning);
    // A second close (the window manager's, say) stops nothing twice and frees nothing twice.
    WinSendMsg(client_, WM_CLOSE, MPVOID(), MPVOID());
    WinSendMsg(client_, WM_SIZE, MPVOID(), MPFROM2SHORT(200, 100));
    pmtest::Grab(client_);
    // Each close posted its WM_QUIT; the first ends the loop.
    QMSG message;
    EXPECT_FALSE(WinGetMsg(WindowEnvironment::Hab, &message, 0, 0, 0));
    EXPECT_FALSE(WinGetMsg(WindowEnvironment::Hab, &message, 0, 0, 0));
    WinDestroyWindow(frame_);
    frame_ = 0;
}

TEST_F(MeterTest, ARestartBringsBackPlaceSizeColoursAndSettings) {
    Start();
    WinSetWindowPos(frame_, 0, 150, 120, 350, 250, SWP_SIZE | SWP_MOVE);
    SetColour(PP_FOREGROUNDCOLORINDEX, CLR_BLUE);
    SetColour(PP_BACKGROUNDCOLORINDEX, CLR_YELLOW);
    Parameters.AverageOver = 7;
    Stop();
    ForegroundColourIndex = BackgroundColourIndex = 0;

    Start();
    const SWP position = FramePos();
    EXPECT_EQ(position.x, 150);
    EXPECT_EQ(position.y, 120);
    EXPECT_EQ(position.cx, 350);
    EXPECT_EQ(position.cy, 250);
    EXPECT_EQ(ForegroundColourIndex, CLR_BLUE);
    EXPECT_EQ(BackgroundColourIndex, CLR_YELLOW);
    EXPECT_EQ(Parameters.AverageOver, 7u);
    FillRing(Parameters.MaxCount / 2);
    const QImage image = pmtest::Grab(client_);
    const int middle = image.width() / 2;
    EXPECT_GE(RowsOfColour(image, middle, qRgb(0, 0, 255)), 1);
    EXPECT_GE(RowsOfColour(image, middle, qRgb(255, 255, 0)), image.height() - 3);
}

} // namespace
