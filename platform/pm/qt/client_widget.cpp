#include "platform/pm/qt/client_widget.h"

#include "platform/pm/qt/colour_table.h"
#include "platform/pm/qt/coordinates.h"
#include "platform/pm/qt/painting.h"
#include "platform/pm/qt/window_table.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QResizeEvent>

namespace pmqt {

ClientWidget::ClientWidget(QWidget* parent) : QWidget(parent) {
    // The procedure paints every pixel of the update rectangle in WM_PAINT.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Colours dragged from a palette (application/x-color) land on the window under the drop.
    setAcceptDrops(true);
    // Pointer moves without a button held become WM_MOUSEMOVE.
    setMouseTracking(true);
}

void ClientWidget::paintEvent(QPaintEvent* event) {
    PaintThroughProcedure(this, event);
}

void ClientWidget::resizeEvent(QResizeEvent* event) {
    const Window* record = FindWindow(HandleOfWidget(this));
    if (record == nullptr) return;
    RefreshWindowRect(*record);
    const QSize old = event->oldSize().isValid() ? event->oldSize() : QSize(0, 0);
    WinSendMsg(record->handle, WM_SIZE, MPFROM2SHORT(old.width(), old.height()),
               MPFROM2SHORT(event->size().width(), event->size().height()));
}

void ClientWidget::contextMenuEvent(QContextMenuEvent* event) {
    const POINTL point = PointlOf(event->pos(), height());
    const bool fromKeyboard = event->reason() == QContextMenuEvent::Keyboard;
    WinSendMsg(HandleOfWidget(this), WM_CONTEXTMENU, MPFROM2SHORT(point.x, point.y),
               MPFROM2SHORT(0, fromKeyboard ? TRUE : FALSE));
    event->accept();
}

void ClientWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasColor()) event->acceptProposedAction();
}

void ClientWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasColor()) event->acceptProposedAction();
}

void ClientWidget::dropEvent(QDropEvent* event) {
    const QColor colour = qvariant_cast<QColor>(event->mimeData()->colorData());
    if (!colour.isValid()) return;
    // A plain drop colours the background, a drop with Ctrl held the foreground.
    const bool foreground = event->modifiers().testFlag(Qt::ControlModifier);
    ULONG rgb = RgbOf(colour);
    WinSetPresParam(HandleOfWidget(this), foreground ? PP_FOREGROUNDCOLOR : PP_BACKGROUNDCOLOR, sizeof rgb,
                    &rgb);
    event->acceptProposedAction();
}

void ClientWidget::mouseMoveEvent(QMouseEvent* event) {
    // Moves with a button held reach here from outside the window too; those are no hovering.
    if (!rect().contains(event->position().toPoint())) return;
    ReportPointer(event->position().toPoint());
}

void ClientWidget::enterEvent(QEnterEvent* event) {
    // A pointer that comes back to the spot where it left brings no move (Qt drops a move to the
    // last known position), so the entry itself is reported as one.
    if (rect().contains(event->position().toPoint())) ReportPointer(event->position().toPoint());
}

void ClientWidget::ReportPointer(const QPoint& position) {
    const POINTL point = PointlOf(position, height());
    WinSendMsg(HandleOfWidget(this), WM_MOUSEMOVE, MPFROM2SHORT(USHORT(point.x), USHORT(point.y)), MPVOID());
}

void ClientWidget::leaveEvent(QEvent*) {
    WinSendMsg(HandleOfWidget(this), WM_MOUSELEAVE, MPVOID(), MPVOID());
}

} // namespace pmqt
