// Tips beside the pointer. A label of our own rather than QToolTip: QToolTip hides itself after
// a while and on its own events, and stays put when the text repeats, while the meter's tip must
// follow the pointer and stay as long as the procedure keeps it.
#include "platform/pm/qt/coordinates.h"
#include "platform/pm/qt/window_table.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QToolTip>
#include <algorithm>

namespace pmqt {
namespace {

QPointer<QLabel>& Tip() {
    static QPointer<QLabel> tip;
    return tip;
}

// A tip window in the tool-tip look, owned by the window it belongs to so that it goes with it.
QLabel* TipFor(QWidget* owner) {
    QPointer<QLabel>& tip = Tip();
    if (tip && tip->parentWidget() != owner) delete tip.data();
    if (!tip) {
        tip = new QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint);
        tip->setAttribute(Qt::WA_ShowWithoutActivating);
        tip->setForegroundRole(QPalette::ToolTipText);
        tip->setBackgroundRole(QPalette::ToolTipBase);
        tip->setPalette(QToolTip::palette());
        tip->setFont(QToolTip::font());
        tip->setAutoFillBackground(true);
        tip->setFrameStyle(QFrame::Box | QFrame::Plain);
        tip->setMargin(2);
    }
    return tip;
}

// Below and right of the pointer, as tool tips sit, and held on the pointer's screen: flipped
// above or to the left where it would leave it, never under the pointer itself.
QPoint TipPlace(const QPoint& pointer, const QSize& size) {
    constexpr int right = 2, below = 16, above = 4;
    QPoint place = pointer + QPoint(right, below);
    const QScreen* screen = QGuiApplication::screenAt(pointer);
    if (screen == nullptr) return place;
    const QRect area = screen->geometry();
    if (place.x() + size.width() > area.right() + 1)
        place.setX(std::max(area.left(), pointer.x() - size.width() - right));
    if (place.y() + size.height() > area.bottom() + 1) place.setY(pointer.y() - size.height() - above);
    return place;
}

} // namespace
} // namespace pmqt

using namespace pmqt;

BOOL WinShowTip(HWND window, LONG x, LONG y, PCSZ text) {
    const Window* record = FindWindow(window);
    if (record == nullptr || !record->widget || text == nullptr) return FALSE;
    QWidget* owner = record->widget;
    QLabel* tip = TipFor(owner);
    const QString content = QString::fromUtf8(text);
    if (tip->text() != content) {
        tip->setText(content);
        tip->setWindowTitle(content);
        tip->adjustSize();
    }
    const QPoint pointer = owner->mapToGlobal(QtPointOf(POINTL{x, y}, owner->height()));
    tip->move(TipPlace(pointer, tip->size()));
    if (!tip->isVisible()) tip->show();
    return TRUE;
}

BOOL WinHideTip(HWND window) {
    const Window* record = FindWindow(window);
    QLabel* tip = Tip();
    if (record == nullptr || tip == nullptr || tip->parentWidget() != record->widget) return FALSE;
    tip->hide();
    return TRUE;
}
