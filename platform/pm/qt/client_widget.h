// The widget of a client window: its paint, size, context-menu and colour-drop events become
// the messages of its procedure.
#pragma once

#include <QWidget>

namespace pmqt {

class ClientWidget : public QWidget {
    Q_OBJECT // its class name finds its accessible interface

        public : explicit ClientWidget(QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

  private:
    // A hovering pointer at a position in the widget, as WM_MOUSEMOVE.
    void ReportPointer(const QPoint& position);
};

} // namespace pmqt
