/*
 * Lets a test drive real widgets through window handles. A handle is resolved to its widget, a
 * point counted from the lower left is turned into Qt's top-left one, and input is sent as a Qt
 * event directly to the widget. Sending is synchronous, so the handlers have run when Click
 * returns, but whatever they posted waits for Pump or PumpUntil. Both work in rounds of PumpOnce.
 */
#include "platform/pm/qt/pm_testing.h"

#include "platform/pm/qt/coordinates.h"
#include "platform/pm/qt/message_queue.h"
#include "platform/pm/qt/window_table.h"

#include <QApplication>
#include <QBackingStore>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QThread>

namespace pmtest {
namespace {

// One round: every posted message but WM_QUIT, then the toolkit's pending events.
void PumpOnce() {
    QMSG message;
    while (pmqt::TakePostedMessage(&message)) {
        // Put back and left there, so that a message loop run later still ends on it. Without the
        // break this loop would take the same message again without end.
        if (message.msg == WM_QUIT) {
            pmqt::RequeueAtFront(message);
            break;
        }
        WinDispatchMsg(0, &message);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // processEvents leaves deleteLater() requests made at this loop level pending, so they are
    // carried out here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

QWidget* WidgetOf(HWND window) {
    const pmqt::Window* record = pmqt::FindWindow(window);
    return record != nullptr ? record->widget.data() : nullptr;
}

QImage Grab(HWND window) {
    QWidget* widget = WidgetOf(window);
    return widget != nullptr ? widget->grab().toImage() : QImage();
}

QImage OnScreen(HWND window) {
    QWidget* widget = WidgetOf(window);
    if (widget == nullptr || widget->window()->backingStore() == nullptr) return QImage();
    // Only a backing store that paints into a QImage can be read; any other kind gives a null
    // image.
    const auto* image = dynamic_cast<const QImage*>(widget->window()->backingStore()->paintDevice());
    if (image == nullptr) return QImage();
    return image->copy(QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()));
}

QRgb PixelAt(const QImage& image, int x, int y) {
    // In an image 100 rows high, y = 0 reads row 99.
    return image.pixel(x, image.height() - 1 - y);
}

void Click(HWND window, LONG x, LONG y, Qt::MouseButton button) {
    QWidget* widget = WidgetOf(window);
    if (widget == nullptr) return;
    const QPoint at = pmqt::QtPointOf(POINTL{x, y}, widget->height());
    QWidget* target = widget->childAt(at);
    if (target == nullptr) target = widget;
    const QPointF local = target->mapFrom(widget, at);
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // The buttons still held after the release: none.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

void ContextMenu(HWND window, LONG x, LONG y) {
    QWidget* widget = WidgetOf(window);
    if (widget == nullptr) return;
    const QPoint at = pmqt::QtPointOf(POINTL{x, y}, widget->height());
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
}

void FocusOn(HWND window) {
    QWidget* widget = WidgetOf(window);
    if (widget == nullptr) return;
    QWidget* top = widget->window();
    top->activateWindow();
    // activateWindow only asks the window system; this makes Qt treat the window as active at
    // once.
    QApplication::setActiveWindow(top);
    widget->setFocus(Qt::TabFocusReason);
    Pump();
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMilliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // Checked between rounds only, so a slow handler can overrun the limit.
        if (timer.elapsed() > timeoutMilliseconds) return false;
        PumpOnce();
        if (!done()) QThread::msleep(1);
    }
    return true;
}

void Pump() {
    PumpOnce();
}

} // namespace pmtest
