/*
 * Top-level frame windows, each holding one client widget, are created here and keep that client
 * fitted inside them. WinCreateStdWindow registers the frame, records for its decorations and the
 * client, links them, and then lets the client accept or refuse through WM_CREATE. The frame flags
 * in the record decide the decorations; a WM_UPDATEFRAME applies them again. They also set the
 * width of the sizing border, which layout, painting and mouse handling share. Close requests and
 * keyboard context menus are passed on to the client.
 */
#include "platform/pm/qt/frame.h"

#include "platform/pm/qt/client_widget.h"
#include "platform/pm/qt/coordinates.h"
#include "platform/pm/qt/window_flags.h"
#include "platform/pm/qt/window_pos.h"
#include "platform/pm/qt/window_table.h"
#include "platform/pm/qt/windows.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace pmqt {
namespace {

constexpr int SIZING_BORDER = 4; // pixels around the client of an undecorated frame
constexpr int CORNER_GRIP = 16;  // along an edge, this near a corner sizes both ways

// Brings the widget in line with the flags stored in the record, so a caller changes frameFlags
// first and then sends WM_UPDATEFRAME.
void ApplyDecorations(const Window& frame) {
    auto* widget = static_cast<FrameWidget*>(frame.widget.data());
    const ULONG flags = frame.frameFlags;
    const Qt::WindowFlags windowFlags = WindowFlagsOf(Qt::Window, flags);
    // Read before the flags change: afterwards the widget would already be hidden and would stay
    // so.
    const bool visible = widget->isVisible();
    if (widget->windowFlags() != windowFlags) widget->setWindowFlags(windowFlags);
    widget->setSizingBorder(!(flags & FCF_TITLEBAR));
    if (visible) widget->show(); // changing the flags hides a window
}

} // namespace

FrameWidget::FrameWidget() : QWidget(nullptr, Qt::Window) {}

// Mouse tracking delivers moves without a pressed button, which the cursor shapes over the border
// need. When the border goes, the cursor is reset so that no sizing arrow stays behind.
void FrameWidget::setSizingBorder(bool on) {
    border_ = on ? SIZING_BORDER : 0;
    setMouseTracking(on);
    if (!on) unsetCursor();
    // The frame keeps its size, so Qt would send no resize event; the direct call refits the
    // client. Null is fine because the handler ignores its argument.
    resizeEvent(nullptr);
    update();
}

void FrameWidget::closeEvent(QCloseEvent* event) {
    // The close button asks the application, through its client, like every other close.
    event->ignore();
    if (const Window* frame = FindWindow(HandleOfWidget(this)); frame != nullptr && frame->client != 0)
        WinPostMsg(frame->client, WM_CLOSE, nullptr, nullptr);
}

// The client fills the frame less the border: a 300 by 200 frame with a border of 4 puts it at (4,
// 4) with 292 by 192 pixels. Events that come before the frame is registered or has a client do
// nothing.
void FrameWidget::resizeEvent(QResizeEvent*) {
    const Window* frame = FindWindow(HandleOfWidget(this));
    if (frame == nullptr) return;
    if (const Window* client = FindWindow(frame->client); client != nullptr && client->widget)
        client->widget->setGeometry(rect().adjusted(border_, border_, -border_, -border_));
}

void FrameWidget::paintEvent(QPaintEvent*) {
    if (border_ == 0) return;
    QPainter painter(this);
    // Fills the whole area; the client covers the middle, so only the border shows this colour.
    painter.fillRect(rect(), palette().color(QPalette::Mid));
}

// A point must first lie in the border itself; only then does the wider corner grip add a second
// edge. In a 300 by 200 frame, (2, 100) gives the left edge, (2, 10) left and top, and (10, 10)
// nothing, as it is inside the client.
Qt::Edges FrameWidget::edgesAt(const QPoint& point) const {
    Qt::Edges edges;
    if (border_ == 0) return edges;
    const int grip = std::max(border_, CORNER_GRIP);
    const bool nearLeft = point.x() < border_, nearRight = point.x() >= width() - border_;
    const bool nearTop = point.y() < border_, nearBottom = point.y() >= height() - border_;
    if (!(nearLeft || nearRight || nearTop || nearBottom)) return edges;
    if (point.x() < grip) edges |= Qt::LeftEdge;
    if (point.x() >= width() - grip) edges |= Qt::RightEdge;
    if (point.y() < grip) edges |= Qt::TopEdge;
    if (point.y() >= height() - grip) edges |= Qt::BottomEdge;
    return edges;
}

void FrameWidget::mousePressEvent(QMouseEvent* event) {
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && edges && windowHandle() != nullptr) {
        // The window system takes over the drag from here, so no later mouse move has to resize
        // the frame.
        windowHandle()->startSystemResize(edges);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void FrameWidget::mouseMoveEvent(QMouseEvent* event) {
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    // Corners are tested before single edges, since a corner would match those tests too.
    // Comparing with the full mask demands both edges, where a plain "&" would accept either one.
    if ((edges & (Qt::LeftEdge | Qt::TopEdge)) == (Qt::LeftEdge | Qt::TopEdge) ||
        (edges & (Qt::RightEdge | Qt::BottomEdge)) == (Qt::RightEdge | Qt::BottomEdge))
        setCursor(Qt::SizeFDiagCursor);
    else if ((edges & (Qt::RightEdge | Qt::TopEdge)) == (Qt::RightEdge | Qt::TopEdge) ||
             (edges & (Qt::LeftEdge | Qt::BottomEdge)) == (Qt::LeftEdge | Qt::BottomEdge))
        setCursor(Qt::SizeBDiagCursor);
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        setCursor(Qt::SizeHorCursor);
    else if (edges & (Qt::TopEdge | Qt::BottomEdge))
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

// The keyboard's context-menu request (the Menu key, Shift+F10) reaches the frame, which holds
// the focus; the client gets it as WM_CONTEXTMENU at the pointer when the pointer is over the
// client, else at the client's centre.
void FrameWidget::popUpFromKeyboard() {
    const Window* frame = FindWindow(HandleOfWidget(this));
    const Window* client = frame != nullptr ? FindWindow(frame->client) : nullptr;
    if (client == nullptr || !client->widget) return;
    QWidget* area = client->widget;
    QPoint at = area->mapFromGlobal(QCursor::pos());
    if (!area->rect().contains(at)) at = area->rect().center();
    // Qt's row becomes a height above the client's bottom: in a client 192 pixels high, row 95
    // becomes y 96.
    const POINTL point = PointlOf(at, area->height());
    WinSendMsg(client->handle, WM_CONTEXTMENU, MPFROM2SHORT(USHORT(point.x), USHORT(point.y)),
               MPFROM2SHORT(0, TRUE));
}

void FrameWidget::keyPressEvent(QKeyEvent* event) {
    // The Menu key itself comes as a context-menu event from the window system.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        popUpFromKeyboard();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FrameWidget::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() != QContextMenuEvent::Keyboard) return QWidget::contextMenuEvent(event);
    popUpFromKeyboard();
    event->accept();
}

MRESULT FrameProc(HWND frame, ULONG message, MPARAM, MPARAM) {
    const Window* record = FindWindow(frame);
    if (record == nullptr || message != WM_UPDATEFRAME) return nullptr;
    ApplyDecorations(*record);
    return MRFROMLONG(TRUE);
}

} // namespace pmqt

using namespace pmqt;

// Returns the frame's handle, or 0 when the client class is unknown, the client refuses, or the
// frame is gone after WM_CREATE. A null frameFlags counts as no flags.
HWND WinCreateStdWindow(HWND, ULONG frameStyle, ULONG* frameFlags, PCSZ clientClass, PCSZ title,
                        ULONG clientStyle, HMODULE, ULONG, HWND* client) {
    const WindowClass* windowClass = FindWindowClass(clientClass);
    if (windowClass == nullptr) return 0;
    const ULONG flags = frameFlags != nullptr ? *frameFlags : 0;

    auto* frameWidget = new FrameWidget();
    frameWidget->setWindowTitle(QString::fromUtf8(title != nullptr ? title : ""));
    Window& frame = AddWindow(WindowKind::Frame, frameWidget, HWND_DESKTOP, 0, 0);
    // WS_VISIBLE is not honoured at creation: the frame has no size yet, and the first
    // WinSetWindowPos with SWP_SHOW shows it at its place.
    frame.style = frameStyle;
    frame.frameFlags = flags;
    // The decorations have records without a widget, so that each can be found by its id under the
    // frame.
    if (flags & FCF_SYSMENU)
        AddWindow(WindowKind::FrameControl, nullptr, frame.handle, frame.handle, FID_SYSMENU);
    if (flags & FCF_TITLEBAR)
        AddWindow(WindowKind::FrameControl, nullptr, frame.handle, frame.handle, FID_TITLEBAR);
    if (flags & (FCF_MINBUTTON | FCF_MAXBUTTON))
        AddWindow(WindowKind::FrameControl, nullptr, frame.handle, frame.handle, FID_MINMAX);
    WatchTopLevel(frameWidget);

    auto* clientWidget = new ClientWidget(frameWidget);
    Window& clientRecord =
        AddWindow(WindowKind::Client, clientWidget, frame.handle, frame.handle, FID_CLIENT);
    clientRecord.procedure = windowClass->procedure;
    clientRecord.style = windowClass->style | clientStyle;
    // Must precede ApplyDecorations, which fits the client into the frame through this link.
    frame.client = clientRecord.handle;
    ApplyDecorations(frame);

    // The client's procedure may destroy windows during WM_CREATE, so from here on only handles
    // are used, not the record references.
    const HWND frameHandle = frame.handle;
    const HWND clientHandle = clientRecord.handle;
    if (client != nullptr) *client = clientHandle;
    if (WinSendMsg(clientHandle, WM_CREATE, nullptr, nullptr) != nullptr) {
        // The client refused to be created: nothing was made that needs saving.
        if (Window* failed = FindWindow(frameHandle)) failed->saveSent = true;
        WinDestroyWindow(frameHandle);
        if (client != nullptr) *client = 0;
        return 0;
    }
    return FindWindow(frameHandle) != nullptr ? frameHandle : 0;
}
