// What assistive technology reads of a window that draws its own content: the whole as a meter
// and its parts as children. (Qt passes events on only to a live bridge: the announcements are
// counted end to end, over AT-SPI.)
#include "platform/pm/qt/pm_testing.h"
#include "tests/pm/window_services.h"

#include <QAccessible>
#include <QWidget>
#include <gtest/gtest.h>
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

// Three refusals: the null handle, a handle that belongs to no window, and a count of 3 with no
// array behind it, which could not be read.
TEST_F(Accessibility, AWindowWithoutWidgetOrWithBadPartsIsRefused) {
    EXPECT_FALSE(WinSetAccessibleParts(0, nullptr, nullptr, 0));
    EXPECT_FALSE(WinSetAccessibleParts(0xFFFFFF, nullptr, nullptr, 0));
    EXPECT_FALSE(WinSetAccessibleParts(client_, nullptr, nullptr, 3));
}

} // namespace
