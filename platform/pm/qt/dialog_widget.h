// The widget of a dialog window. The dialog window is this widget: its rectangle, the place of
// its controls, its painting and its clicks all share the lower-left corner of the area inside
// the window manager's frame (a frame without title bar has none, so there it is the whole
// window).
#pragma once

#include <QDialog>

namespace pmqt {

class DialogWidget : public QDialog {
    Q_OBJECT // its class name finds its accessible interface

        public : explicit DialogWidget(QWidget* owner);

    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    Qt::MouseButton pressed_ = Qt::NoButton;
};

} // namespace pmqt
