#include "platform/pm/qt/dialog_widget.h"

#include "platform/pm/qt/coordinates.h"
#include "platform/pm/qt/painting.h"
#include "platform/pm/qt/window_table.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>

namespace pmqt {

DialogWidget::DialogWidget(QWidget* owner) : QDialog(owner) {}

// Escape: the command of the Cancel button, whether or not the dialog has one.
void DialogWidget::reject() {
    WinPostMsg(HandleOfWidget(this), WM_COMMAND, MPFROMLONG(DID_CANCEL), nullptr);
}

// A dialog that is shown takes the keyboard at once, with or without a window manager to give
// it: activation puts the focus on its first tab stop, so Escape and mnemonics work without a
// click first.
void DialogWidget::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    raise();
    activateWindow();
}

// A dialog that goes away while it has the keyboard hands it back to its owner's window, which
// a window manager would do but plain X does not: the meter takes keys again at once.
void DialogWidget::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Without a window manager Qt may not have recorded the activation: no active window at all
    // counts as this one.
    const QWidget* active = QApplication::activeWindow();
    if ((active == nullptr || active == this) && parentWidget() != nullptr)
        parentWidget()->window()->activateWindow();
}

void DialogWidget::paintEvent(QPaintEvent* event) {
    PaintThroughProcedure(this, event);
}

void DialogWidget::closeEvent(QCloseEvent* event) {
    // The close button asks the procedure, which decides (WinDefDlgProc dismisses).
    event->ignore();
    WinPostMsg(HandleOfWidget(this), WM_CLOSE, nullptr, nullptr);
}

void DialogWidget::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button();
    event->accept();
}

// A click is a press and a release of the same button inside the dialog's own area.
void DialogWidget::mouseReleaseEvent(QMouseEvent* event) {
    const Qt::MouseButton button = event->button();
    const QPoint at = event->position().toPoint();
    const bool click = button == pressed_ && rect().contains(at);
    pressed_ = Qt::NoButton;
    if (!click || (button != Qt::LeftButton && button != Qt::RightButton)) return;
    const POINTL point = PointlOf(at, height());
    WinPostMsg(HandleOfWidget(this), button == Qt::LeftButton ? WM_BUTTON1CLICK : WM_BUTTON2CLICK,
               MPFROM2SHORT(static_cast<USHORT>(point.x), static_cast<USHORT>(point.y)),
               MPFROM2SHORT(HT_NORMAL, 0));
    event->accept();
}

} // namespace pmqt
