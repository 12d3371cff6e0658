// The Colours dialog on real windows: its grid, the point-to-colour message, clicks of both
// buttons on the client's colours, closing, and a window too low for one row.
#include "platform/pm/qt/pm_testing.h"
#include "tests/ui/dialog_owner.h"
#include "ui/dialogs.h"
#include "ui/logic/colour_grid.h"
#include "ui/resources/ids.h"

#include <QAccessible>
#include <array>
#include <gtest/gtest.h>

namespace {

using namespace tarvo_test;

const testing::Environment* const Environment = testing::AddGlobalTestEnvironment(new WindowEnvironment);
// Google Test tears environments down in reverse order of registration, so this one, registered
// second, destroys the client's frame and ends the window system before WindowEnvironment's own
// teardown.
const testing::Environment* const ToolkitEnd = testing::AddGlobalTestEnvironment(new ToolkitEndEnvironment);

// Has to stay equal to the number ColoursDlgProc answers to, as the test sends it directly.
constexpr ULONG UM_COLOURATPOINT = WM_USER + 2;

class ColoursDialogTest : public testing::Test {
  protected:
    void SetUp() override {
        OwnerEvents.clear();
        ChildClosingReply = 1;
        client_ = OwnerWindow();
        // The client outlives each test, so a colour set by an earlier one would still be there.
        // With both removed, OwnColourIndex starts from 0.
        WinRemovePresParam(client_, PP_FOREGROUNDCOLORINDEX);
        WinRemovePresParam(client_, PP_BACKGROUNDCOLORINDEX);
        dialog_ = WinLoadDlg(HWND_DESKTOP, client_, ColoursDlgProc, 0, IDD_COLOURS, &client_);
        ASSERT_NE(dialog_, 0u);
        RECTL rectangle{};
        WinQueryWindowRect(dialog_, &rectangle);
        // Presentation Manager rectangles have their origin at the bottom left, hence top less
        // bottom for the height. The tests take rows and columns from this grid, so they hold for
        // whatever layout the size gives.
        ASSERT_TRUE(ComputeColourGrid(rectangle.xRight - rectangle.xLeft, rectangle.yTop - rectangle.yBottom,
                                      &grid_));
    }
    void TearDown() override {
        // The closing test has already lost its dialog by now.
        if (WindowExists(dialog_)) WinDestroyWindow(dialog_);
    }

    // The centre of a square, as a click's mp1.
    MPARAM Centre(ULONG row, ULONG column) const {
        const RECTL square = ColourSquare(grid_, row, column);
        return MPFROM2SHORT(USHORT((square.xLeft + square.xRight) / 2),
                            USHORT((square.yBottom + square.yTop) / 2));
    }
    // Sends rather than posts, so the dialog has dealt with the click on return and its reply can
    // be checked. The hit test code travels in the low half of mp2.
    ULONG Click(ULONG button, MPARAM point, USHORT hitTest = HT_NORMAL) {
        return LONGFROMMR(WinSendMsg(dialog_, button, point, MPFROM2SHORT(hitTest, 0)));
    }

    HWND client_ = 0;
    HWND dialog_ = 0;
    ColourGrid grid_{};
};

TEST_F(ColoursDialogTest, EveryPaintedSquareAnswersWithItsColour) {
    ULONG found = 0;
    for (ULONG row = 0; row < grid_.GridRows; ++row)
        for (ULONG column = 0; column < grid_.GridColumns; ++column) {
            const ULONG position = row * grid_.GridColumns + column;
            // A marker value: if it is still there after the call, the dialog wrote nothing, as a
            // miss requires.
            LONG colour = 12345;
            const ULONG hit =
                LONGFROMMR(WinSendMsg(dialog_, UM_COLOURATPOINT, Centre(row, column), MPFROMP(&colour)));
            // The grid may have more places than there are colours; those left over come last and
            // must answer as misses.
            if (position < COLOUR_COUNT) {
                EXPECT_EQ(hit, TRUE) << position;
                EXPECT_EQ(colour, ColourTable[position]) << position;
                ++found;
            } else {
                EXPECT_EQ(hit, FALSE) << "empty place " << position;
                EXPECT_EQ(colour, 12345);
            }
        }
    // Catches a grid with too few places, which the loop alone would pass.
    EXPECT_EQ(found, COLOUR_COUNT);
}

// A screen reader finds each square under its colour's name, at the place it is painted.
TEST_F(ColoursDialogTest, EverySquareReadsAsAButtonNamedByItsColour) {
    const QWidget* widget = pmtest::WidgetOf(dialog_);
    QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(pmtest::WidgetOf(dialog_));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->role(), QAccessible::Dialog);
    ASSERT_EQ(dialog->childCount(), int(COLOUR_COUNT)) << "the template holds no controls";
    for (ULONG row = 0; row < grid_.GridRows; ++row)
        for (ULONG column = 0; column < grid_.GridColumns; ++column) {
            const ULONG position = row * grid_.GridColumns + column;
            if (position >= COLOUR_COUNT) continue;
            const RECTL square = ColourSquare(grid_, row, column);
            // Qt counts y from the top and wants screen coordinates here. In a widget 200 high, a
            // square from 150 to 170 has its centre at 200 - 160 = 40.
            const QPoint centre = widget->mapToGlobal(QPoint(
                (square.xLeft + square.xRight) / 2, widget->height() - (square.yBottom + square.yTop) / 2));
            QAccessibleInterface* cell = dialog->childAt(centre.x(), centre.y());
            ASSERT_NE(cell, nullptr) << position;
            EXPECT_EQ(cell->role(), QAccessible::Button);
            EXPECT_EQ(cell->text(QAccessible::Name).toStdString(), ColourNames[position]);
            EXPECT_EQ(cell->rect().size(), QSize(square.xRight - square.xLeft, square.yTop - square.yBottom));
        }
    // Fixed names at fixed positions, so that a wrong order in ColourNames, which the loop
    // compares against, is noticed too.
    EXPECT_EQ(dialog->child(0)->text(QAccessible::Name).toStdString(), "White");
    EXPECT_EQ(dialog->child(12)->text(QAccessible::Name).toStdString(), "Black");
}

TEST_F(ColoursDialogTest, ButtonOneSetsTheLineAndButtonTwoTheBackground) {
    EXPECT_EQ(Click(WM_BUTTON1CLICK, Centre(0, 0)), TRUE); // white, first square
    EXPECT_EQ(OwnColourIndex(client_, PP_FOREGROUNDCOLORINDEX), CLR_WHITE);
    const ULONG black = 12; // position of black in the table
    // Splits a table position into row and column: with 5 columns, 12 would be row 2, column 2.
    EXPECT_EQ(Click(WM_BUTTON2CLICK, Centre(black / grid_.GridColumns, black % grid_.GridColumns)), TRUE);
    EXPECT_EQ(OwnColourIndex(client_, PP_BACKGROUNDCOLORINDEX), CLR_BLACK);
    EXPECT_EQ(OwnColourIndex(client_, PP_FOREGROUNDCOLORINDEX), CLR_WHITE);
    // The dialog stays open for the next try.
    EXPECT_TRUE(WindowExists(dialog_));
}

TEST_F(ColoursDialogTest, ClicksBesideTheSquaresChangeNothing) {
    const RECTL white = ColourSquare(grid_, 0, 0);
    // Each point leaves the square in one direction only, so each edge is tested by itself.
    const std::array<MPARAM, 3> misses = {
        MPFROM2SHORT(USHORT(white.xRight + 4), USHORT(white.yBottom + 2)), // in the gap to the right
        MPFROM2SHORT(USHORT(white.xLeft - 1), USHORT(white.yBottom + 2)),  // left of the grid
        MPFROM2SHORT(USHORT(white.xLeft + 2), USHORT(white.yBottom - 1)),  // below it
    };
    for (MPARAM point : misses) {
        // A miss is still a handled click and answers TRUE, so the reply can't tell it from a hit;
        // only the client's colours below can.
        EXPECT_EQ(Click(WM_BUTTON1CLICK, point), TRUE);
        EXPECT_EQ(Click(WM_BUTTON2CLICK, point), TRUE);
    }
    // Not a normal hit: refused and ignored.
    EXPECT_EQ(Click(WM_BUTTON1CLICK, Centre(0, 0), 1), FALSE);
    EXPECT_EQ(OwnColourIndex(client_, PP_FOREGROUNDCOLORINDEX), 0);
    EXPECT_EQ(OwnColourIndex(client_, PP_BACKGROUNDCOLORINDEX), 0);
}

TEST_F(ColoursDialogTest, PaintsTheSquaresOverTheDialogsBackground) {
    WinShowWindow(dialog_, TRUE);
    const QImage image = pmtest::Grab(dialog_);
    auto centre = [&](ULONG position) {
        const RECTL square = ColourSquare(grid_, position / grid_.GridColumns, position % grid_.GridColumns);
        return pmtest::PixelAt(image, (square.xLeft + square.xRight) / 2, (square.yBottom + square.yTop) / 2);
    };
    // qRgb gives an opaque value, so the alpha bits of the grabbed pixel are set before comparing.
    EXPECT_EQ(qRgb(255, 255, 255), centre(0) | 0xFF000000u); // white
    EXPECT_EQ(qRgb(0, 0, 0), centre(12) | 0xFF000000u);      // black
    EXPECT_EQ(qRgb(255, 0, 0), centre(5) | 0xFF000000u);     // red
    // The gap beside the first square and the empty places show the dialog's own background.
    const RECTL white = ColourSquare(grid_, 0, 0);
    const QRgb background = pmtest::PixelAt(image, white.xRight + 4, white.yBottom + 2);
    EXPECT_NE(background, centre(0));
    EXPECT_NE(background, centre(12));
    // The last place is empty only when places outnumber colours: 3 rows of 5 with 13 colours
    // would leave places 13 and 14.
    if (grid_.GridRows * grid_.GridColumns > COLOUR_COUNT) {
        const RECTL empty = ColourSquare(grid_, grid_.GridRows - 1, grid_.GridColumns - 1);
        EXPECT_EQ(pmtest::PixelAt(image, empty.xLeft + 2, empty.yBottom + 2), background);
    }
}

TEST_F(ColoursDialogTest, AClickOfTheMouseReachesTheClient) {
    WinShowWindow(dialog_, TRUE);
    const ULONG yellow = 3;
    const RECTL square = ColourSquare(grid_, yellow / grid_.GridColumns, yellow % grid_.GridColumns);
    // Goes through the toolkit's mouse handling instead of a sent message; the right button must
    // arrive as button two and so set the background.
    pmtest::Click(dialog_, square.xLeft + 2, square.yBottom + 2, Qt::RightButton);
    EXPECT_TRUE(
        pmtest::PumpUntil([&] { return OwnColourIndex(client_, PP_BACKGROUNDCOLORINDEX) == CLR_YELLOW; }));
    EXPECT_EQ(OwnColourIndex(client_, PP_FOREGROUNDCOLORINDEX), 0);
}

TEST_F(ColoursDialogTest, ClosesOnlyWithTheClientsLeave) {
    ChildClosingReply = 0;
    // RunQueuedMessages posts its marker behind this message, so the close has been processed when
    // it returns.
    WinPostMsg(dialog_, WM_CLOSE, MPVOID(), MPVOID());
    RunQueuedMessages();
    EXPECT_TRUE(WindowExists(dialog_));
    ChildClosingReply = 1;
    WinPostMsg(dialog_, WM_CLOSE, MPVOID(), MPVOID());
    RunQueuedMessages();
    EXPECT_FALSE(WindowExists(dialog_));
    // One question for each attempt and no other recorded message. It must be fatal, since the
    // next line reads the second event.
    ASSERT_EQ(OwnerMessages(), (std::vector<ULONG>{UM_CHILDCLOSING, UM_CHILDCLOSING}));
    EXPECT_EQ(OwnerEvents[1].dialog, dialog_);
}

// A palette template too low for one row of squares: the layout cannot be made.
const DialogTemplate LowColours[] = {{IDD_COLOURS, "Tarvo Colours", 28, 23, 125, 4, 0, WS_CLIPSIBLINGS, {}}};
const ResourceTable LowResources{{}, LowColours};

TEST(ColoursDialogDeathTest, AWindowTooLowForOneRowEndsTheProgram) {
    // This style runs the test again in a fresh process, so the low template is bound only there
    // and the other tests keep the real one.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            PmBindResources(LowResources);
            HWND client = 0;
            WinLoadDlg(HWND_DESKTOP, 0, ColoursDlgProc, 0, IDD_COLOURS, &client);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
