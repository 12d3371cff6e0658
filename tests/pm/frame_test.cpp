/*
 * Drives a standard frame window and its client through the Win calls and compares the results
 * with the Qt widgets behind them and with the messages the client received. ClientProc records
 * what it is sent, painting excepted, in the shared list Messages, and Count tallies it by kind.
 * The list is emptied before the frame is created, so the messages of creation are part of each
 * test's record unless it clears them. Win coordinates start at the lower left and Qt's at the
 * upper left, so comparisons between the two flip the height.
 */
#include "platform/os/prf.h"
#include "platform/pm/qt/pm_testing.h"
#include "platform/pm/templates.h"
#include "tests/pm/window_services.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QWidget>
#include <csignal>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Received {
    ULONG message;
    ULONG mp1;
};
std::vector<Received> Messages;

// Painting is handled apart and not recorded: repaints come when the window system wants them and
// would blur the record. WM_CLOSE is recorded and answered here without the default handling, so
// the window survives and a test can check that closing was asked of the client.
MRESULT ClientProc(HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
    if (message == WM_PAINT) {
        RECTL update;
        HPS ps = WinBeginPaint(window, nullptr, &update);
        WinFillRect(ps, &update, CLR_WHITE);
        WinEndPaint(ps);
        return nullptr;
    }
    Messages.push_back({message, LONGFROMMP(mp1)});
    return message == WM_CLOSE ? nullptr : WinDefWindowProc(window, message, mp1, mp2);
}

int Count(ULONG message) {
    int count = 0;
    // The comparison yields 0 or 1, which is added to the count.
    for (const Received& received : Messages)
        count += received.message == message;
    return count;
}

// The title bar, the system menu and the two size buttons give the frame the three controls that
// the tests look up as FID_TITLEBAR, FID_SYSMENU and FID_MINMAX.
constexpr ULONG STANDARD_FLAGS =
    FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_TASKLIST;

class Frame : public ::testing::Test {
  protected:
    void SetUp() override {
        StartWindowServices();
        WinRegisterClass(0, "FrameTest", ClientProc, CS_SIZEREDRAW, 0);
        // Must come before the creation below, or WM_CREATE would not be the first entry.
        Messages.clear();
        ULONG flags = STANDARD_FLAGS;
        frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "FrameTest", "Tarvo", 0, 0, 0, &client);
        ASSERT_NE(frame, 0u);
    }
    void TearDown() override {
        // A test that destroys the frame itself sets it to 0 to skip this.
        if (frame != 0) WinDestroyWindow(frame);
    }
    HWND frame = 0;
    HWND client = 0;
};

TEST_F(Frame, CreationSendsCreateAndRelatesTheWindows) {
    ASSERT_FALSE(Messages.empty());
    EXPECT_EQ(Messages[0].message, WM_CREATE);
    EXPECT_EQ(WinQueryWindow(client, QW_PARENT), frame);
    EXPECT_EQ(WinQueryWindow(frame, QW_PARENT), HWND_DESKTOP);
    EXPECT_EQ(WinWindowFromID(frame, FID_CLIENT), client);
    for (ULONG id : {FID_SYSMENU, FID_TITLEBAR, FID_MINMAX})
        EXPECT_NE(WinWindowFromID(frame, id), 0u) << id;
}

TEST_F(Frame, StrippedFrameHasOnlyASizingBorderAndKeepsItsTitle) {
    for (ULONG id : {FID_SYSMENU, FID_TITLEBAR, FID_MINMAX})
        EXPECT_TRUE(WinDestroyWindow(WinWindowFromID(frame, id)));
    // The controls are already gone; this message tells the frame which parts remain, so that it
    // can drop its decoration.
    WinSendMsg(frame, WM_UPDATEFRAME, MPFROMLONG(FCF_SIZEBORDER | FCF_TASKLIST), nullptr);
    for (ULONG id : {FID_SYSMENU, FID_TITLEBAR, FID_MINMAX})
        EXPECT_EQ(WinWindowFromID(frame, id), 0u) << id;
    WinSetWindowPos(frame, 0, 10, 10, 200, 100, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    pmtest::Pump();
    QWidget* widget = pmtest::WidgetOf(frame);
    EXPECT_TRUE(widget->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(widget->windowTitle(), "Tarvo");
    RECTL inner;
    WinQueryWindowRect(client, &inner);
    EXPECT_GT(inner.xRight, 200 - 12); // a thin border, a few pixels wide
    EXPECT_LT(inner.xRight, 200);
    // The border is equally thick on all sides. A client 192 wide in the 200 wide frame means 4
    // pixels on each side, so the client must be 92 high and stand at (4, 4).
    EXPECT_EQ(200 - inner.xRight, 100 - inner.yTop);
    SWP position;
    WinQueryWindowPos(client, &position);
    EXPECT_EQ(position.x, position.y);
    EXPECT_EQ(position.x * 2, 200 - inner.xRight);
}

TEST_F(Frame, PlaceAndSizeAreOnTheDesktopFromItsLowerLeft) {
    WinSetWindowPos(frame, 0, 10, 10, 400, 300, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
    pmtest::Pump();
    SWP position;
    ASSERT_TRUE(WinQueryWindowPos(frame, &position));
    EXPECT_EQ(position.hwnd, frame);
    EXPECT_EQ(position.x, 10);
    EXPECT_EQ(position.y, 10);
    EXPECT_EQ(position.cx, 400);
    EXPECT_EQ(position.cy, 300);
    EXPECT_EQ(position.fl & (SWP_MINIMIZE | SWP_MAXIMIZE), 0u);
    const QWidget* widget = pmtest::WidgetOf(frame);
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::bottom() is the last row inside the rectangle, on both sides of the comparison, so
    // the difference is exactly the 10 pixels asked for.
    EXPECT_EQ(widget->frameGeometry().bottom(), desktop.bottom() - 10);
    EXPECT_EQ(widget->frameGeometry().left(), desktop.left() + 10);
    // A new size keeps the lower-left corner in place.
    WinSetWindowPos(frame, 0, 0, 0, 300, 200, SWP_SIZE);
    WinQueryWindowPos(frame, &position);
    EXPECT_EQ(position.x, 10);
    EXPECT_EQ(position.y, 10);
    EXPECT_EQ(position.cy, 200);
}

// The client goes with its frame. A second destroy is refused and must not send WM_SAVEAPPLICATION
// again.
TEST_F(Frame, DestroyingTheFrameSendsSaveApplicationOnceFirst) {
    EXPECT_TRUE(WinDestroyWindow(frame));
    EXPECT_EQ(Count(WM_SAVEAPPLICATION), 1);
    EXPECT_EQ(WinQueryWindow(client, QW_PARENT), 0u);
    EXPECT_FALSE(WinDestroyWindow(frame));
    frame = 0;
    EXPECT_EQ(Count(WM_SAVEAPPLICATION), 1);
}

TEST_F(Frame, CloseButtonClosesThroughTheClient) {
    WinSetWindowPos(frame, 0, 10, 10, 100, 100, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    // Closing the widget, as the title bar's button does, must only ask: ClientProc keeps WM_CLOSE
    // to itself, so the frame is still visible afterwards.
    pmtest::WidgetOf(frame)->close();
    EXPECT_TRUE(pmtest::PumpUntil([] { return Count(WM_CLOSE) == 1; }));
    EXPECT_TRUE(pmtest::WidgetOf(frame)->isVisible());
}

TEST_F(Frame, ContextMenuComesAtLowerLeftClientCoordinates) {
    WinSetWindowPos(frame, 0, 10, 10, 100, 100, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    pmtest::ContextMenu(client, 7, 3);
    // Counted without pumping first, so the message has to be sent straight from the event.
    ASSERT_EQ(Count(WM_CONTEXTMENU), 1);
    EXPECT_EQ(Messages.back().mp1, 7u | (3u << 16));
}

// The Menu key (a context-menu event from the window system) and Shift+F10 reach the frame,
// which has the keyboard; the client is asked at the pointer when the pointer is over it, else
// at its centre.
TEST_F(Frame, KeyboardAsksForTheMenuAtThePointerOrTheCentre) {
    WinSetWindowPos(frame, 0, 10, 10, 101, 81, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
    pmtest::Pump();
    QWidget* widget = pmtest::WidgetOf(frame);
    QWidget* area = pmtest::WidgetOf(client);
    RECTL inner;
    WinQueryWindowRect(client, &inner);
    // The centre row is found from the top and then flipped: for a height of 80 that is row 40
    // from the top and 80 - 1 - 40 = 39 from the bottom.
    const ULONG centre = ULONG(inner.xRight / 2) | (ULONG(inner.yTop - 1 - inner.yTop / 2) << 16);
    struct Case {
        const char* name;
        bool pointerInside;
        bool menuKey;
        ULONG at;
    };
    for (const Case c :
         {Case{"Shift+F10, pointer outside", false, false, centre},
          Case{"Menu key, pointer outside", false, true, centre},
          Case{"Shift+F10, pointer inside", true, false, 5u | (ULONG(inner.yTop - 1 - 3) << 16)}}) {
        // The frame is only 101 pixels wide and near the left edge of the desktop, so the second
        // point is well outside it.
        QCursor::setPos(c.pointerInside ? area->mapToGlobal(QPoint(5, 3)) : QPoint(900, 700));
        Messages.clear();
        if (c.menuKey) {
            // The event carries a position of its own, (1, 1), which must not be taken for the
            // answer: the expected place is the centre.
            QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(1, 1),
                                    widget->mapToGlobal(QPoint(1, 1)));
            QCoreApplication::sendEvent(widget, &event);
        } else {
            QKeyEvent event(QEvent::KeyPress, Qt::Key_F10, Qt::ShiftModifier);
            QCoreApplication::sendEvent(widget, &event);
        }
        ASSERT_EQ(Count(WM_CONTEXTMENU), 1) << c.name;
        EXPECT_EQ(Messages.back().mp1, c.at) << c.name;
    }
    // F10 without Shift is not a request for the menu.
    QKeyEvent plainF10(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier);
    Messages.clear();
    QCoreApplication::sendEvent(widget, &plainF10);
    EXPECT_EQ(Count(WM_CONTEXTMENU), 0);
}

TEST_F(Frame, PopupMenuPostsTheChosenItemToItsOwner) {
    static constexpr MenuItemTemplate Items[] = {{11, "~One", MIS_TEXT}, {12, "T~wo", MIS_TEXT}};
    static constexpr MenuTemplate Menus[] = {{300, Items}};
    PmBindResources(ResourceTable{Menus, {}});
    WinSetWindowPos(frame, 0, 10, 10, 100, 100, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    const HWND menu = WinLoadMenu(client, 0, 300);
    ASSERT_NE(menu, 0u);
    auto* qmenu = static_cast<QMenu*>(pmtest::WidgetOf(menu));
    ASSERT_EQ(qmenu->actions().size(), 2);
    EXPECT_EQ(qmenu->actions()[1]->text(), "T&wo");
    // PU_POSITIONONITEM puts the item with id 12, the second one, at the given point and makes it
    // the active item.
    EXPECT_TRUE(
        WinPopupMenu(client, client, menu, 50, 50, 12, PU_POSITIONONITEM | PU_HCONSTRAIN | PU_VCONSTRAIN));
    pmtest::Pump();
    EXPECT_TRUE(qmenu->isVisible());
    EXPECT_EQ(qmenu->activeAction(), qmenu->actions()[1]);
    // The item is under the point: the point lies inside the item's rectangle.
    const QPoint point = pmtest::WidgetOf(client)->mapToGlobal(QPoint(50, 100 - 1 - 50));
    EXPECT_TRUE(qmenu->actionGeometry(qmenu->actions()[1]).contains(qmenu->mapFromGlobal(point)));
    qmenu->actions()[1]->trigger();
    EXPECT_TRUE(pmtest::PumpUntil([] { return Count(WM_COMMAND) == 1; }));
    EXPECT_EQ(Messages.back().mp1, 12u);
    // Triggering the action from code does not close the menu, so it is hidden here.
    qmenu->hide();
}

TEST_F(Frame, StoredStateComesBackWithColours) {
    WinSetWindowPos(frame, 0, 30, 40, 321, 234, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    LONG colour = CLR_DARKCYAN;
    WinSetPresParam(client, PP_FOREGROUNDCOLORINDEX, sizeof colour, &colour);
    colour = CLR_YELLOW;
    WinSetPresParam(client, PP_BACKGROUNDCOLORINDEX, sizeof colour, &colour);
    // The record has to be written while the frame still exists; it is read back into a different
    // window below.
    ASSERT_TRUE(WinStoreWindowPos("WindowPos", "Test", frame));
    WinDestroyWindow(frame);

    Messages.clear();
    ULONG flags = STANDARD_FLAGS;
    // Both handles are overwritten, so TearDown destroys the new frame and the colours are read
    // from the new client.
    frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "FrameTest", "Tarvo", 0, 0, 0, &client);
    ASSERT_TRUE(WinRestoreWindowPos("WindowPos", "Test", frame));
    EXPECT_FALSE(pmtest::WidgetOf(frame)->isVisible()); // placed, not shown
    SWP position;
    WinQueryWindowPos(frame, &position);
    EXPECT_EQ(position.x, 30);
    EXPECT_EQ(position.y, 40);
    EXPECT_EQ(position.cx, 321);
    EXPECT_EQ(position.cy, 234);
    // One message for each of the two restored colours; those caused by setting them on the first
    // client were cleared above.
    EXPECT_EQ(Count(WM_PRESPARAMCHANGED), 2);
    LONG read = 0;
    // QPF_NOINHERIT limits the query to the client itself, so a colour found further up cannot
    // pass for a restored one.
    WinQueryPresParam(client, PP_FOREGROUNDCOLORINDEX, 0, nullptr, sizeof read, &read, QPF_NOINHERIT);
    EXPECT_EQ(read, CLR_DARKCYAN);
    WinQueryPresParam(client, PP_BACKGROUNDCOLORINDEX, 0, nullptr, sizeof read, &read, QPF_NOINHERIT);
    EXPECT_EQ(read, CLR_YELLOW);
}

TEST_F(Frame, MissingOrDamagedRecordsRestoreNothing) {
    EXPECT_FALSE(WinRestoreWindowPos("WindowPos", "Nothing", frame));
    const BYTE damaged[][12] = {{1, 0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0}, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}};
    for (const auto& record : damaged) {
        // Writing must succeed, or the refusal below would only show that the record is absent.
        ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "WindowPos", "Damaged", record, sizeof record));
        EXPECT_FALSE(WinRestoreWindowPos("WindowPos", "Damaged", frame));
    }
    // A stored record cut short.
    WinSetWindowPos(frame, 0, 10, 10, 100, 100, SWP_SIZE | SWP_MOVE);
    LONG colour = CLR_RED;
    // Colours are stored along with the place, so this gives the record something beyond the place
    // to lose.
    WinSetPresParam(client, PP_FOREGROUNDCOLORINDEX, sizeof colour, &colour);
    ASSERT_TRUE(WinStoreWindowPos("WindowPos", "Cut", frame));
    BYTE whole[128];
    // Holds the buffer's size going in and the record's length coming out.
    ULONG length = sizeof whole;
    ASSERT_TRUE(PrfQueryProfileData(HINI_USERPROFILE, "WindowPos", "Cut", whole, &length));
    PrfWriteProfileData(HINI_USERPROFILE, "WindowPos", "Cut", whole, length - 4);
    // A record that lacks only its last 4 bytes is refused as a whole.
    EXPECT_FALSE(WinRestoreWindowPos("WindowPos", "Cut", frame));
}

TEST_F(Frame, TerminationSignalClosesThroughTheClient) {
    // The default action of SIGTERM would end the test process, so a handler must be in place by
    // now. The close request reaches the client once the loop is pumped, and ClientProc leaves the
    // frame for TearDown to destroy.
    std::raise(SIGTERM);
    EXPECT_TRUE(pmtest::PumpUntil([] { return Count(WM_CLOSE) == 1; }));
}

} // namespace
