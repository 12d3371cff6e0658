// Standard frame windows: a top-level window with one client, and the controls FID_SYSMENU,
// FID_TITLEBAR and FID_MINMAX standing for its decorations. Without a title bar the frame is
// undecorated and draws a thin sizing border of its own.
#pragma once

#include <QWidget>

namespace pmqt {

class FrameWidget : public QWidget {
  public:
    FrameWidget();
    void setSizingBorder(bool on);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void popUpFromKeyboard();
    Qt::Edges edgesAt(const QPoint& point) const;
    int border_ = 0;
};

} // namespace pmqt
