/*
 * Keeps the record of each live window in step with its widget and with the thread-safe registry.
 * AddWindow takes the handle from the registry, marks the widget with it and has the widget's
 * destruction call ForgetWindow, which removes both entries. The table has no lock, so it belongs
 * to the GUI thread; repaint requests from other threads go through the event queue before they
 * look anything up.
 */
#include "platform/pm/qt/window_table.h"

#include "platform/pm/qt/coordinates.h"
#include "platform/pm/window_registry.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <memory>
#include <unordered_map>

namespace pmqt {
namespace {

constexpr const char* HandleProperty = "pmHandle";

// Records are held by pointer so that their addresses survive a rehash: what FindWindow and
// AddWindow return stays valid until that window is forgotten.
std::unordered_map<HWND, std::unique_ptr<Window>>& Table() {
    static std::unordered_map<HWND, std::unique_ptr<Window>> table;
    return table;
}

// Runs on any thread. On the window's own thread a rectangle is repainted as named; from another
// thread the window is first asked (WM_PAINTREQUEST) whether it sees to the repaint itself. The
// widget is looked up again on the GUI thread, so a window destroyed in between is simply not
// repainted.
void QueueRepaint(HWND window, const RECTL* rectangle) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    if (QThread::currentThread() == app->thread()) {
        if (Window* found = FindWindow(window); found != nullptr && found->widget) {
            QWidget* widget = found->widget;
            if (rectangle == nullptr)
                widget->update();
            else
                widget->update(QtRectOf(*rectangle, widget->height()));
        }
        return;
    }
    // Queued, not waited for: WinInvalidateRect holds the registry lock during this call, and the
    // GUI thread may be waiting for that lock. Only the handle is captured, as the caller's
    // rectangle may be gone by then, so the whole window is repainted.
    QMetaObject::invokeMethod(
        app,
        [window] {
            if (WinSendMsg(window, WM_PAINTREQUEST, MPVOID(), MPVOID()) == MRFROMLONG(TRUE)) return;
            // Looked up after the message, since the procedure may have destroyed the window while
            // answering it.
            if (Window* found = FindWindow(window); found != nullptr && found->widget)
                found->widget->update();
        },
        Qt::QueuedConnection);
}

} // namespace

Window& AddWindow(WindowKind kind, QWidget* widget, HWND parent, HWND owner, ULONG id) {
    RECTL rectangle{0, 0, 0, 0};
    if (widget != nullptr) rectangle = RECTL{0, 0, widget->width(), widget->height()};
    auto window = std::make_unique<Window>();
    // The registry hands out the handle; the repaint request needs it, hence the late capture.
    auto handle = std::make_shared<HWND>(0);
    window->handle =
        pm::RegisterWindow(rectangle, [handle](const RECTL* rectangle) { QueueRepaint(*handle, rectangle); });
    *handle = window->handle;
    window->kind = kind;
    window->widget = widget;
    window->parent = parent;
    window->owner = owner;
    window->id = id;
    const HWND hwnd = window->handle;
    if (widget != nullptr) {
        widget->setProperty(HandleProperty, QVariant::fromValue<quint32>(hwnd));
        // Captures the handle by value, because the record may already be gone: after
        // WinDestroyWindow has forgotten the window, ForgetWindow finds nothing and returns.
        QObject::connect(widget, &QObject::destroyed, [hwnd] { ForgetWindow(hwnd); });
    }
    // Taken before the move, which leaves the local pointer empty; the record itself stays where
    // it is.
    Window& added = *window;
    Table().emplace(hwnd, std::move(window));
    return added;
}

Window* FindWindow(HWND window) {
    auto found = Table().find(window);
    return found == Table().end() ? nullptr : found->second.get();
}

HWND HandleOfWidget(const QWidget* widget) {
    if (widget == nullptr) return 0;
    const QVariant value = widget->property(HandleProperty);
    return value.isValid() ? value.value<quint32>() : 0;
}

void ForgetWindow(HWND window) {
    auto found = Table().find(window);
    if (found == Table().end()) return;
    // Unregistered first: this waits for a repaint request in progress and shuts out later ones
    // before the record goes.
    pm::UnregisterWindow(window);
    Table().erase(found);
    // Works after the erase because the relation is stored in the child's record. Children with a
    // live widget stay until that widget is destroyed. The list is a copy, so the recursion may
    // erase from the table.
    for (HWND child : ChildrenOf(window))
        if (Window* record = FindWindow(child); record != nullptr && record->widget.isNull())
            ForgetWindow(child);
}

std::vector<HWND> ChildrenOf(HWND window, bool owned) {
    std::vector<HWND> children;
    for (const auto& [handle, record] : Table())
        if ((owned ? record->owner : record->parent) == window) children.push_back(handle);
    std::sort(children.begin(), children.end()); // handles grow with creation
    return children;
}

std::vector<HWND> AllWindows(WindowKind kind) {
    std::vector<HWND> windows;
    for (const auto& [handle, record] : Table())
        if (record->kind == kind) windows.push_back(handle);
    // The hash table has no order of its own; sorting by handle gives creation order.
    std::sort(windows.begin(), windows.end());
    return windows;
}

void RefreshWindowRect(const Window& window) {
    if (window.widget)
        pm::UpdateWindowRect(window.handle, RECTL{0, 0, window.widget->width(), window.widget->height()});
}

} // namespace pmqt
