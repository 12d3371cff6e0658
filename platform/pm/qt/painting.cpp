#include "platform/pm/qt/painting.h"

#include "platform/pm/qt/colour_table.h"
#include "platform/pm/qt/coordinates.h"
#include "platform/pm/qt/window_table.h"

#include <QCoreApplication>
#include <QImage>
#include <QPicture>
#include <QThread>
#include <map>
#include <memory>
#include <vector>

struct PresentationSpace {
    HWND window = 0;
    QPainter* painter = nullptr;
    int height = 0;
    QColor colour = Qt::black;
    QPoint current{0, 0}; // in Qt coordinates
    // Lines joined end to end are drawn as one polyline when the run ends: a graph of a thousand
    // samples costs one call into the paint engine instead of a thousand.
    QPolygon run;
    // Outside a paint session: the drawing is recorded here.
    std::unique_ptr<QPicture> recording;
    std::unique_ptr<QPainter> recorder;
};

namespace pmqt {
namespace {

struct ActiveSession {
    HWND window;
    QPainter* painter;
    QRect update;
};

// Paint events can nest (a procedure that forces a repaint of another window), hence a stack.
std::vector<ActiveSession>& Sessions() {
    static std::vector<ActiveSession> sessions;
    return sessions;
}

std::map<HWND, std::vector<QPicture>>& PendingDrawings() {
    static std::map<HWND, std::vector<QPicture>> pending;
    return pending;
}

const ActiveSession* SessionOf(HWND window) {
    for (auto it = Sessions().rbegin(); it != Sessions().rend(); ++it)
        if (it->window == window) return &*it;
    return nullptr;
}

HPS OpenPresentationSpace(HWND window) {
    const Window* record = FindWindow(window);
    if (record == nullptr || !record->widget) return nullptr;
    auto ps = std::make_unique<PresentationSpace>();
    ps->window = window;
    ps->height = record->widget->height();
    if (const ActiveSession* session = SessionOf(window)) {
        ps->painter = session->painter;
    } else {
        ps->recording = std::make_unique<QPicture>();
        ps->recorder = std::make_unique<QPainter>(ps->recording.get());
        ps->painter = ps->recorder.get();
    }
    return ps.release();
}

void SetPen(PresentationSpace* ps) {
    if (ps->painter->pen().color() != ps->colour || ps->painter->pen().widthF() != 0.0 ||
        ps->painter->pen().style() != Qt::SolidLine)
        ps->painter->setPen(QPen(ps->colour, 0)); // cosmetic, one pixel
}

// Draws the pending run of lines; every call that moves, recolours, fills or ends comes here first.
void FlushLines(PresentationSpace* ps) {
    if (ps->run.size() < 2) {
        ps->run.clear();
        return;
    }
    SetPen(ps);
    ps->painter->drawPolyline(ps->run);
    ps->run.clear();
}

BOOL ClosePresentationSpace(HPS ps) {
    if (ps == nullptr) return FALSE;
    FlushLines(ps);
    std::unique_ptr<PresentationSpace> owned(ps);
    if (owned->recorder) {
        owned->recorder->end();
        if (const Window* record = FindWindow(owned->window); record != nullptr && record->widget) {
            PendingDrawings()[owned->window].push_back(*owned->recording);
            record->widget->update();
        }
    }
    return TRUE;
}

} // namespace

PaintSession::PaintSession(QWidget* widget, HWND window, const QRect& update)
    : painter_(widget), window_(window) {
    painter_.setRenderHint(QPainter::Antialiasing, false);
    Sessions().push_back(ActiveSession{window, &painter_, update});
}

PaintSession::~PaintSession() {
    if (auto found = PendingDrawings().find(window_); found != PendingDrawings().end()) {
        for (const QPicture& picture : found->second)
            painter_.drawPicture(0, 0, picture);
        PendingDrawings().erase(found);
    }
    Sessions().pop_back();
}

void PaintThroughProcedure(QWidget* widget, QPaintEvent* event) {
    const HWND window = HandleOfWidget(widget);
    if (window == 0) return;
    PaintSession session(widget, window, event->rect());
    WinSendMsg(window, WM_PAINT, nullptr, nullptr);
}

void PaintDialogBackground(HWND window) {
    const ActiveSession* session = SessionOf(window);
    const Window* record = FindWindow(window);
    if (session == nullptr || record == nullptr || !record->widget) return;
    session->painter->fillRect(record->widget->rect(), record->widget->palette().color(QPalette::Window));
}

} // namespace pmqt

using namespace pmqt;

HPS WinBeginPaint(HWND window, HPS, RECTL* update) {
    HPS ps = OpenPresentationSpace(window);
    if (ps != nullptr && update != nullptr) {
        // Outside a paint event the whole window is meant.
        const ActiveSession* session = SessionOf(window);
        const QRect area = session != nullptr ? session->update : FindWindow(window)->widget->rect();
        *update = RectlOf(area, ps->height);
    }
    return ps;
}

BOOL WinEndPaint(HPS ps) {
    return ClosePresentationSpace(ps);
}

HPS WinGetPS(HWND window) {
    return OpenPresentationSpace(window);
}

BOOL WinReleasePS(HPS ps) {
    return ClosePresentationSpace(ps);
}

LONG WinScrollWindow(HWND window, LONG dx, LONG dy, ULONG flags) {
    const Window* record = FindWindow(window);
    if (record == nullptr || !record->widget || flags != SW_INVALIDATERGN) return RGN_ERROR;
    // The toolkit moves the pixels already drawn (on the server where it can) and repaints only
    // what is uncovered.
    record->widget->scroll(dx, -dy);
    return RGN_RECT;
}

BOOL WinUpdateWindow(HWND window) {
    const Window* record = FindWindow(window);
    if (record == nullptr || !record->widget || QThread::currentThread() != record->widget->thread())
        return FALSE;
    // The toolkit paints and flushes the whole top-level window's pending updates in one step:
    // taken now, the scroll and the strip leave in one write, and the loop needs no second turn.
    QCoreApplication::sendPostedEvents(record->widget->window(), QEvent::UpdateRequest);
    return TRUE;
}

BOOL WinFillRect(HPS ps, const RECTL* rectangle, LONG colour) {
    QColor fill;
    if (ps == nullptr || rectangle == nullptr || !ColourOfIndex(colour, &fill)) return FALSE;
    FlushLines(ps);
    if (rectangle->xRight > rectangle->xLeft && rectangle->yTop > rectangle->yBottom)
        ps->painter->fillRect(QtRectOf(*rectangle, ps->height), fill);
    return TRUE;
}

BOOL GpiSetColor(HPS ps, LONG colour) {
    QColor pen;
    if (ps == nullptr || !ColourOfIndex(colour, &pen)) return FALSE;
    FlushLines(ps);
    ps->colour = pen;
    return TRUE;
}

BOOL GpiMove(HPS ps, const POINTL* point) {
    if (ps == nullptr || point == nullptr) return FALSE;
    FlushLines(ps);
    ps->current = QtPointOf(*point, ps->height);
    return TRUE;
}

LONG GpiLine(HPS ps, const POINTL* point) {
    if (ps == nullptr || point == nullptr) return 0; // GPI_ERROR
    const QPoint to = QtPointOf(*point, ps->height);
    if (ps->run.isEmpty()) ps->run.append(ps->current);
    ps->run.append(to);
    ps->current = to;
    return 1; // GPI_OK
}

LONG GpiQueryRGBColor(HPS ps, ULONG /*options*/, LONG colour) {
    QColor rgb;
    if (ps == nullptr || !ColourOfIndex(colour, &rgb)) return CLR_ERROR;
    return LONG(RgbOf(rgb));
}

BOOL GpiDrawBits(HPS ps, const BYTE* pixels, LONG columns, LONG rows, const ULONG* colours, ULONG colourCount,
                 const RECTL* target) {
    if (ps == nullptr || pixels == nullptr || colours == nullptr || target == nullptr || columns <= 0 ||
        rows <= 0 || colourCount == 0 || colourCount > 256)
        return FALSE;
    FlushLines(ps);
    // Looked up here into the backing store's own format, which the painter then copies line by
    // line: given an indexed picture, it would convert the whole of it into a new image first, at
    // several times the cost.
    QRgb table[256];
    for (ULONG i = 0; i < colourCount; ++i)
        table[i] = 0xFF000000u | colours[i];
    for (ULONG i = colourCount; i < 256; ++i)
        table[i] = 0xFF000000u;
    static std::vector<QRgb> converted;
    const std::size_t count = std::size_t(columns) * std::size_t(rows);
    converted.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        converted[i] = table[pixels[i]];
    const QImage image(reinterpret_cast<const uchar*>(converted.data()), columns, rows, columns * 4,
                       QImage::Format_RGB32);
    const bool smooth = ps->painter->testRenderHint(QPainter::SmoothPixmapTransform);
    ps->painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    ps->painter->drawImage(QtRectOf(*target, ps->height), image);
    ps->painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    return TRUE;
}
