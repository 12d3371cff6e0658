// What assistive technology reads of a window that draws its own content: the whole as a meter
// and its parts as children. (Qt passes events on only to a live bridge: the announcements are
// counted end to end, over AT-SPI.)
#include "platform/pm/qt/pm_testing.h"
#include "tests/pm/window_services.h"

#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QWidget>
#include <gtest/gtest.h>
#include <tuple>
#include <vector>

namespace {

// Each test gets a fresh frame whose client class uses WinDefWindowProc directly, so what is read
// of the client comes from WinSetAccessibleParts or from the toolkit's own defaults.
class Accessibility : public ::testing::Test {
  protected:
    void SetUp() override {
        StartWindowServices();
        WinRegisterClass(0, "AccessibleTest", WinDefWindowProc, 0, 0);
        ULONG flags = FCF_TITLEBAR | FCF_SIZEBORDER;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "AccessibleTest", "Test", 0, 0, 0, &client_);
        WinSetWindowPos(frame_, 0, 0, 0, 200, 120, SWP_SIZE | SWP_MOVE | SWP_SHOW);
        pmtest::Pump();
    }
    void TearDown() override { WinDestroyWindow(frame_); }

    // Asks Qt anew at each call and may return null. Qt owns the interface, so callers must not
    // delete it.
    QAccessibleInterface* Client() const {
        return QAccessible::queryAccessibleInterface(pmtest::WidgetOf(client_));
    }
    // Describes the client as a meter with the given parts; each call replaces the whole
    // description, so parts left out disappear. A failed ASSERT here ends only this helper, and
    // the calling test runs on.
    void Describe(ULONG percent, const std::vector<ACCESSIBLEPART>& parts = {}) {
        const ACCESSIBLEPART whole{AR_METER, "Load", "now", percent, {}};
        ASSERT_TRUE(WinSetAccessibleParts(client_, &whole, parts.data(), ULONG(parts.size())));
    }

    HWND frame_ = 0;
    HWND client_ = 0;
};

TEST_F(Accessibility, AClientDescribedAsAMeterReadsAsAProgressBarInWholePercent) {
    Describe(42);
    QAccessibleInterface* meter = Client();
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->role(), QAccessible::ProgressBar);
    EXPECT_EQ(meter->text(QAccessible::Name).toStdString(), "Load");
    EXPECT_EQ(meter->text(QAccessible::Description).toStdString(), "now");
    QAccessibleValueInterface* value = meter->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 42);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 100);
    EXPECT_EQ(value->minimumStepSize().toInt(), 1);
    // The interface fetched before this call is read again, so it must answer from the current
    // description rather than from a copy: 42 becomes 250, which is reported as 100.
    Describe(250);
    EXPECT_EQ(value->currentValue().toInt(), 100) << "held to the range";
}

TEST_F(Accessibility, PartsAreChildrenWithNamesValuesAndTheirPlaces) {
    // The corners are left, bottom, right, top, counted from the lower left: part 0 covers heights
    // 60 to 120 and part 1 covers 0 to 60.
    const RECTL top{0, 60, 100, 120}, bottom{0, 0, 100, 60};
    Describe(50, {{AR_METER, "cpu 0", "97 % · now", 97, top}, {AR_METER, "cpu 1", nullptr, 3, bottom}});
    QAccessibleInterface* meter = Client();
    ASSERT_EQ(meter->childCount(), 2);
    QAccessibleInterface* first = meter->child(0);
    QAccessibleInterface* second = meter->child(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->text(QAccessible::Name).toStdString(), "cpu 0");
    EXPECT_EQ(first->text(QAccessible::Description).toStdString(), "97 % · now");
    EXPECT_EQ(second->text(QAccessible::Name).toStdString(), "cpu 1");
    EXPECT_EQ(first->role(), QAccessible::ProgressBar);
    ASSERT_NE(first->valueInterface(), nullptr);
    EXPECT_EQ(first->valueInterface()->currentValue().toInt(), 97);
    EXPECT_EQ(second->valueInterface()->currentValue().toInt(), 3);
    EXPECT_EQ(first->parent(), meter);
    EXPECT_EQ(meter->indexOfChild(second), 1);
    // Places are on the screen, with the window's lower-left origin flipped: part 0 is on top.
    const QWidget* widget = pmtest::WidgetOf(client_);
    const QPoint topLeft = widget->mapToGlobal(QPoint(0, widget->height() - 120));
    EXPECT_EQ(first->rect(), QRect(topLeft, QSize(100, 60)));
    // childAt takes screen coordinates. Part 0 is 60 pixels high, so 70 pixels below its top edge
    // is 10 pixels into part 1.
    EXPECT_EQ(meter->childAt(topLeft.x() + 5, topLeft.y() + 70), second);
    // A new reading reaches the same child; a part no longer described is gone.
    Describe(50, {{AR_METER, "cpu 0", nullptr, 12, top}});
    // From here on second must not be used, as its part is gone. Only first is still valid, and
    // index 1 is now past the end and gives null.
    EXPECT_EQ(meter->childCount(), 1);
    EXPECT_EQ(meter->child(0), first);
    EXPECT_EQ(first->valueInterface()->currentValue().toInt(), 12);
    EXPECT_EQ(meter->child(1), nullptr);
}

TEST_F(Accessibility, ButtonsReadAsButtonsWithoutAValue) {
    const ACCESSIBLEPART square{AR_BUTTON, "White", "click", 0, {10, 10, 40, 40}};
    // A null whole leaves the window itself undescribed while its parts are still published as
    // children.
    ASSERT_TRUE(WinSetAccessibleParts(client_, nullptr, &square, 1));
    QAccessibleInterface* window = Client();
    EXPECT_NE(window->role(), QAccessible::ProgressBar)
        << "undescribed, the window reads as the toolkit has it";
    EXPECT_EQ(window->valueInterface(), nullptr);
    ASSERT_EQ(window->childCount(), 1);
    EXPECT_EQ(window->child(0)->role(), QAccessible::Button);
    EXPECT_EQ(window->child(0)->text(QAccessible::Name).toStdString(), "White");
    EXPECT_EQ(window->child(0)->valueInterface(), nullptr);
}

// The clicks a window's procedure was sent: message and point.
std::vector<std::tuple<ULONG, SHORT, SHORT>> clicks;

MRESULT RecordClicks(HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
    if (message == WM_BUTTON1CLICK || message == WM_BUTTON2CLICK) {
        clicks.emplace_back(message, SHORT(SHORT1FROMMP(mp1)), SHORT(SHORT2FROMMP(mp1)));
        return MRFROMLONG(TRUE);
    }
    return WinDefWindowProc(window, message, mp1, mp2);
}

// A place that takes clicks is pressed as a screen reader presses a button, and reached from the
// keyboard: either click, at the place's middle, as the mouse would give it.
TEST_F(Accessibility, ButtonsTakeBothClicksFromAScreenReaderAndTheKeyboard) {
    WinRegisterClass(0, "ClickTest", RecordClicks, 0, 0);
    HWND client = 0;
    ULONG flags = FCF_TITLEBAR;
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "ClickTest", "Clicks", 0, 0, 0, &client);
    WinSetWindowPos(frame, 0, 0, 0, 200, 120, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    pmtest::Pump();
    // Two squares side by side, a third below the first.
    const ACCESSIBLEPART squares[] = {{AR_BUTTON, "White", "click", 0, {10, 60, 40, 90}},
                                      {AR_BUTTON, "Black", "click", 0, {50, 60, 80, 90}},
                                      {AR_BUTTON, "Blue", "click", 0, {10, 20, 40, 50}}};
    ASSERT_TRUE(WinSetAccessibleParts(client, nullptr, squares, 3));
    QWidget* widget = pmtest::WidgetOf(client);
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(widget);
    ASSERT_EQ(window->childCount(), 3);
    QAccessibleActionInterface* actions = window->child(1)->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_EQ(actions->actionNames(),
              (QStringList{QAccessibleActionInterface::pressAction(), "right click"}));
    clicks.clear();
    actions->doAction(QAccessibleActionInterface::pressAction());
    actions->doAction("right click");
    pmtest::Pump();
    using Click = std::tuple<ULONG, SHORT, SHORT>;
    EXPECT_EQ(clicks, (std::vector<Click>{{WM_BUTTON1CLICK, 65, 75}, {WM_BUTTON2CLICK, 65, 75}}));

    // The keyboard starts on the first square; Right, then Down from there finds none below the
    // second, Left goes back, Down reaches the one below.
    EXPECT_NE(widget->focusPolicy(), Qt::NoFocus) << "nothing else in the window takes the keyboard";
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(widget, &focusIn);
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(widget, &event);
    };
    clicks.clear();
    press(Qt::Key_Space);
    press(Qt::Key_Right);
    press(Qt::Key_Down);
    press(Qt::Key_F10, Qt::ShiftModifier);
    press(Qt::Key_Left);
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    press(Qt::Key_Menu);
    pmtest::Pump();
    EXPECT_EQ(clicks, (std::vector<Click>{{WM_BUTTON1CLICK, 25, 75},
                                          {WM_BUTTON2CLICK, 65, 75},
                                          {WM_BUTTON1CLICK, 25, 35},
                                          {WM_BUTTON2CLICK, 25, 35}}));
    WinDestroyWindow(frame);
}

// Three refusals: the null handle, a handle that belongs to no window, and a count of 3 with no
// array behind it, which could not be read.
TEST_F(Accessibility, AWindowWithoutWidgetOrWithBadPartsIsRefused) {
    EXPECT_FALSE(WinSetAccessibleParts(0, nullptr, nullptr, 0));
    EXPECT_FALSE(WinSetAccessibleParts(0xFFFFFF, nullptr, nullptr, 0));
    EXPECT_FALSE(WinSetAccessibleParts(client_, nullptr, nullptr, 3));
}

} // namespace
