/*
 * Places, sizes, shows and activates windows, converting between the desktop's lower-left origin
 * and Qt's top-left one. A top-level window's outer rectangle needs its frame's margins:
 * SetOuterGeometry measures them or, before the window is framed, uses those last seen and leaves
 * the wanted rectangle pending on the widget. The event filter that WatchTopLevel installs then
 * applies it once a Move, Resize or Show event, or the retry timer, finds a frame to measure.
 * WinSetWindowPos and WinQueryWindowPos use the same conversions in opposite directions, so a
 * queried position can be set again unchanged.
 */
#include "platform/pm/qt/window_pos.h"

#include "platform/pm/qt/window_table.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QTimer>
#include <QScreen>
#include <optional>

namespace pmqt {
namespace {

// Kept as a dynamic property, so it goes with the widget. Setting an invalid QVariant removes it,
// which is how "nothing pending" is stored.
constexpr const char* PendingOuterProperty = "pmPendingOuter";

// Shared by all windows and overwritten by each successful measurement; empty until the first
// framed window has been measured.
std::optional<QMargins>& SeenDecoration() {
    static std::optional<QMargins> margins;
    return margins;
}

// A child widget counts as undecorated too, so its margins are zero.
bool Undecorated(const QWidget* window) {
    return window->windowFlags().testFlag(Qt::FramelessWindowHint) || !window->isWindow();
}

// The frame measured from the window system, if it has framed the window.
std::optional<QMargins> MeasuredMargins(QWidget* window) {
    // Zero margins are a final answer here, unlike nullopt, which means "ask again later". They
    // are not stored as seen decoration, or the next framed window would be guessed to have no
    // frame.
    if (Undecorated(window)) return QMargins();
    if (!window->isVisible()) return std::nullopt;
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    // QRect's right() and bottom() lie one short of the true edge, but in both rectangles, so the
    // differences come out exact.
    const QMargins margins(inner.left() - outer.left(), inner.top() - outer.top(),
                           outer.right() - inner.right(), outer.bottom() - inner.bottom());
    if (margins.isNull()) return std::nullopt; // not (yet) framed
    SeenDecoration() = margins;
    return margins;
}

// Frame-exclusive placement: the window system keeps the inner rectangle where it is put, so
// what is set is what OuterGeometry reads back, before and after the window is framed.
void Apply(QWidget* window, const QRect& outer, const QMargins& margins) {
    QRect inner = outer.marginsRemoved(margins);
    // An outer rectangle narrower than its frame would give a negative size: 5 wide less 4 on each
    // side is -3, raised to 1.
    inner.setSize(inner.size().expandedTo(QSize(1, 1)));
    window->setGeometry(inner);
}

// Applies a pending outer rectangle once the window's frame can be measured; true when nothing is
// pending any more.
bool ApplyPendingOuter(QWidget* window) {
    const QVariant pending = window->property(PendingOuterProperty);
    if (!pending.isValid()) return true;
    const auto measured = MeasuredMargins(window);
    if (!measured) return false;
    // Cleared before Apply, since setGeometry can send Move and Resize straight back through the
    // event filter into this method, which must then find nothing pending.
    window->setProperty(PendingOuterProperty, QVariant());
    if (!measured->isNull()) Apply(window, pending.toRect(), *measured);
    return true;
}

// Some window managers publish the frame only after the window has been shown and moved, with
// no further event to the window: look again for a few seconds.
void RetryPendingOuter(QPointer<QWidget> window, int attemptsLeft) {
    QTimer::singleShot(50, [window, attemptsLeft] {
        // The QPointer is null if the window was deleted during the wait, which ends the chain of
        // timers.
        if (window == nullptr || ApplyPendingOuter(window) || attemptsLeft <= 1) return;
        RetryPendingOuter(window, attemptsLeft - 1);
    });
}

class TopLevelWatcher : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The cast holds because WatchTopLevel installs the filter on a QWidget only.
        auto* window = static_cast<QWidget*>(watched);
        const QEvent::Type type = event->type();
        // Moves need no refresh: the registry rectangle starts at (0, 0) wherever the window is,
        // so only a new size changes it.
        if (type == QEvent::Resize) {
            if (const Window* record = FindWindow(HandleOfWidget(window))) RefreshWindowRect(*record);
        }
        if (type == QEvent::Move || type == QEvent::Resize) ApplyPendingOuter(window);
        // 60 attempts at 50 ms apart give the window manager about 3 seconds.
        if (type == QEvent::Show && !ApplyPendingOuter(window)) RetryPendingOuter(window, 60);
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QRect DesktopArea() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 640, 480);
}

// Best knowledge first: this window's own frame, then the last one seen on another window, then
// none.
QMargins FrameMarginsOf(QWidget* window) {
    if (auto measured = MeasuredMargins(window)) return *measured;
    return SeenDecoration().value_or(QMargins());
}

QRect OuterGeometry(QWidget* window) {
    return window->geometry().marginsAdded(FrameMarginsOf(window));
}

void SetOuterGeometry(QWidget* window, const QRect& outer) {
    const std::optional<QMargins> measured = MeasuredMargins(window);
    Apply(window, outer, measured.value_or(SeenDecoration().value_or(QMargins())));
    // Guessed: once the window manager has framed the window, the real frame is applied.
    window->setProperty(PendingOuterProperty, measured ? QVariant() : QVariant(outer));
}

// For a desktop at (0, 40) of 1920 x 1040, y = 100 with cy = 300 gives a Qt top of 40 + 1040 - 100
// - 300 = 680; DesktopRectOf turns 680 back into 100.
QRect GlobalRectOf(LONG x, LONG y, LONG cx, LONG cy) {
    const QRect desktop = DesktopArea();
    return QRect(desktop.x() + x, desktop.y() + desktop.height() - y - cy, cx, cy);
}

void DesktopRectOf(const QRect& global, LONG* x, LONG* y, LONG* cx, LONG* cy) {
    const QRect desktop = DesktopArea();
    *x = global.x() - desktop.x();
    *y = desktop.y() + desktop.height() - (global.y() + global.height());
    *cx = global.width();
    *cy = global.height();
}

void WatchTopLevel(QWidget* window) {
    window->installEventFilter(new TopLevelWatcher(window));
}

} // namespace pmqt

using namespace pmqt;

// The steps run in a fixed order: window state, place and size, stacking, visibility, activation.
// With both SWP_HIDE and SWP_SHOW the window therefore ends up shown.
BOOL WinSetWindowPos(HWND window, HWND insertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG flags) {
    const Window* record = FindWindow(window);
    if (record == nullptr || !record->widget) return FALSE;
    QWidget* widget = record->widget;
    if (flags & (SWP_MINIMIZE | SWP_MAXIMIZE | SWP_RESTORE)) {
        // Both bits are cleared first, so SWP_RESTORE alone leaves a normal window; other states,
        // such as full screen, are kept.
        Qt::WindowStates state = widget->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
        if (flags & SWP_MINIMIZE) state |= Qt::WindowMinimized;
        if (flags & SWP_MAXIMIZE) state |= Qt::WindowMaximized;
        widget->setWindowState(state);
    }
    if (flags & (SWP_SIZE | SWP_MOVE)) {
        if (widget->isWindow()) {
            // The half not asked for is filled in from the present rectangle in desktop
            // coordinates. A size alone thus keeps the lower-left corner: a window at y = 100 made
            // 400 high instead of 300 grows upwards.
            LONG oldX, oldY, oldCx, oldCy;
            DesktopRectOf(OuterGeometry(widget), &oldX, &oldY, &oldCx, &oldCy);
            if (!(flags & SWP_MOVE)) x = oldX, y = oldY;
            if (!(flags & SWP_SIZE)) cx = oldCx, cy = oldCy;
            SetOuterGeometry(widget, GlobalRectOf(x, y, std::max<LONG>(cx, 1), std::max<LONG>(cy, 1)));
        } else {
            const int parentHeight = widget->parentWidget()->height();
            const QRect old = widget->geometry();
            if (!(flags & SWP_MOVE)) x = old.x(), y = parentHeight - (old.y() + old.height());
            if (!(flags & SWP_SIZE)) cx = old.width(), cy = old.height();
            // In a parent 200 high, y = 10 and cy = 30 put the child's top at 200 - 10 - 30 = 160.
            widget->setGeometry(x, parentHeight - y - cy, cx, cy);
        }
    }
    // Only HWND_BOTTOM lowers; any other value, another window's handle included, raises to the
    // top.
    if (flags & SWP_ZORDER) {
        if (insertBehind == HWND_BOTTOM)
            widget->lower();
        else
            widget->raise();
    }
    if (flags & SWP_HIDE) widget->hide();
    if (flags & SWP_SHOW) widget->show();
    if (flags & SWP_ACTIVATE) {
        widget->raise();
        widget->activateWindow();
    }
    return TRUE;
}

BOOL WinQueryWindowPos(HWND window, SWP* position) {
    const Window* record = FindWindow(window);
    if (record == nullptr || !record->widget || position == nullptr) return FALSE;
    QWidget* widget = record->widget;
    *position = SWP{};
    if (widget->isWindow()) {
        DesktopRectOf(OuterGeometry(widget), &position->x, &position->y, &position->cx, &position->cy);
    } else {
        const QRect area = widget->geometry();
        position->x = area.x();
        position->y = widget->parentWidget()->height() - (area.y() + area.height());
        position->cx = area.width();
        position->cy = area.height();
    }
    // The record says what it holds: a place and a size, so handing it back to WinSetWindowPos
    // (as a stored dialog position is) moves and sizes the window again.
    position->fl = SWP_MOVE | SWP_SIZE;
    if (widget->windowState() & Qt::WindowMinimized) position->fl |= SWP_MINIMIZE;
    if (widget->windowState() & Qt::WindowMaximized) position->fl |= SWP_MAXIMIZE;
    position->hwnd = window;
    return TRUE;
}

BOOL WinShowWindow(HWND window, BOOL show) {
    const Window* record = FindWindow(window);
    if (record == nullptr || !record->widget) return FALSE;
    record->widget->setVisible(show != FALSE);
    return TRUE;
}

HWND WinQueryFocus(HWND) {
    // The focus may sit on an inner widget that has no handle, so the nearest ancestor with one is
    // reported.
    for (QWidget* widget = QApplication::focusWidget(); widget != nullptr; widget = widget->parentWidget())
        if (const HWND handle = HandleOfWidget(widget)) return handle;
    if (QWidget* active = QApplication::activeWindow()) return HandleOfWidget(active);
    return 0;
}

BOOL WinSetActiveWindow(HWND, HWND window) {
    const Window* record = FindWindow(window);
    if (record == nullptr || !record->widget) return FALSE;
    // A child's handle activates the top-level window it lies in.
    QWidget* top = record->widget->window();
    // show() alone would leave a minimised window minimised. showNormal() also ends a maximised
    // state.
    if (top->isMinimized()) top->showNormal();
    top->show();
    top->raise();
    top->activateWindow();
    return TRUE;
}
