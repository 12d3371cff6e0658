// Presentation spaces over QPainter. Qt paints only inside a paint event, so a widget's paint
// event opens a paint session during which WinBeginPaint and WinGetPS draw on its painter;
// drawing through WinGetPS outside a session is recorded and replayed once, after the window's
// own painting, at its next paint event.
#pragma once

#include "platform/pm/pm.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

namespace pmqt {

class PaintSession {
  public:
    PaintSession(QWidget* widget, HWND window, const QRect& update);
    ~PaintSession();
    PaintSession(const PaintSession&) = delete;
    PaintSession& operator=(const PaintSession&) = delete;

    QPainter& painter() { return painter_; }

  private:
    QPainter painter_;
    HWND window_;
};

// Sends WM_PAINT to the window inside a paint session (the paint events of clients and dialogs).
void PaintThroughProcedure(QWidget* widget, QPaintEvent* event);

// Fills the whole window with the dialog background (default processing of WM_PAINT).
void PaintDialogBackground(HWND window);

} // namespace pmqt
