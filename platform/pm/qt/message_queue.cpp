/*
 * Posted messages wait in one queue that is drained in turn with Qt's events. WinPostMsg appends
 * and wakes the event dispatcher; WinGetMsg and RunNestedLoop take from the front, and run Qt's
 * events only while the queue is empty. WM_QUIT ends both loops.
 */
#include "platform/pm/qt/message_queue.h"

#include "platform/pm/qt/session_end.h"
#include "platform/pm/qt/window_table.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <deque>
#include <mutex>

namespace pmqt {
namespace {

// The mutex guards every access to messages.
struct PostedQueue {
    std::mutex mutex;
    std::deque<QMSG> messages;
};

PostedQueue& Queue() {
    static PostedQueue queue;
    return queue;
}

ULONG MillisecondsNow() {
    using namespace std::chrono;
    return static_cast<ULONG>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

bool TakePostedMessage(QMSG* message) {
    std::lock_guard lock(Queue().mutex);
    if (Queue().messages.empty()) return false;
    *message = Queue().messages.front();
    Queue().messages.pop_front();
    return true;
}

void RequeueAtFront(const QMSG& message) {
    std::lock_guard lock(Queue().mutex);
    Queue().messages.push_front(message);
}

void ProcessToolkitEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Outside QEventLoop::exec deferred deletions (Qt's own deleteLater) would never run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void RunNestedLoop(const std::function<bool()>& done) {
    // Tested before each step, so a condition that already holds handles no message.
    while (!done()) {
        QMSG message;
        if (!TakePostedMessage(&message)) {
            ProcessToolkitEvents();
            continue;
        }
        if (message.msg == WM_QUIT) {
            // At the front, the outer loop meets WM_QUIT before anything posted since.
            RequeueAtFront(message);
            return;
        }
        WinDispatchMsg(0, &message);
    }
}

} // namespace pmqt

BOOL WinPostMsg(HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
    // A handle of no live window is refused (queue messages use 0). The registry is safe here.
    RECTL unused;
    // The rectangle is not used; the query only tells whether the window exists.
    if (window != 0 && !WinQueryWindowRect(window, &unused)) return FALSE;
    {
        pmqt::PostedQueue& queue = pmqt::Queue();
        std::lock_guard lock(queue.mutex);
        queue.messages.push_back(QMSG{window, message, mp1, mp2, pmqt::MillisecondsNow(), POINTL{0, 0}});
    }
    // Without this wake-up the loop could sleep on with a message queued. Before the application
    // object exists, the message simply waits.
    if (QCoreApplication* app = QCoreApplication::instance(); app != nullptr)
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread()))
            dispatcher->wakeUp();
    return TRUE;
}

BOOL WinGetMsg(HAB, QMSG* message, HWND, ULONG, ULONG) {
    pmqt::EndOrderlyOnDisplayLoss();
    // Filters are not offered: the one loop of the program takes every message.
    while (!pmqt::TakePostedMessage(message))
        pmqt::ProcessToolkitEvents();
    // WM_QUIT is still copied to the caller's message.
    return message->msg == WM_QUIT ? FALSE : TRUE;
}

MRESULT WinDispatchMsg(HAB, const QMSG* message) {
    if (message == nullptr) return nullptr;
    return WinSendMsg(message->hwnd, message->msg, message->mp1, message->mp2);
}
