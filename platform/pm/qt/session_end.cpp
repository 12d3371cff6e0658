#include "platform/pm/qt/session_end.h"

#include "platform/pm/qt/window_table.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace pmqt {
namespace {

int SignalPipe[2] = {-1, -1};

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(SignalPipe[1], &byte, 1);
    errno = saved;
}

void CloseStandardFrames() {
    for (HWND frame : AllWindows(WindowKind::Frame)) {
        Window* record = FindWindow(frame);
        if (record->client == 0 || record->closeRequested) continue;
        record->closeRequested = true; // once: a second request would stop the engine twice
        WinPostMsg(record->client, WM_CLOSE, nullptr, nullptr);
    }
}

bool DisplayLost() {
    const auto* x11 =
        qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr && x11->connection() != nullptr && xcb_connection_has_error(x11->connection()) != 0;
}

// Runs inside exit(), before the exit list frees the engine's memory (registered after it).
void CloseAndSaveAfterDisplayLoss() {
    if (!DisplayLost()) return;
    for (HWND frame : AllWindows(WindowKind::Frame)) {
        Window* record = FindWindow(frame);
        if (record == nullptr || record->client == 0) continue;
        // Sent even after a signal's close was posted: that one will never be taken from the queue.
        const HWND client = record->client;
        record->closeRequested = true;
        WinSendMsg(client, WM_CLOSE, nullptr, nullptr);
        record = FindWindow(frame);
        if (record != nullptr && !record->saveSent) {
            record->saveSent = true;
            WinSendMsg(client, WM_SAVEAPPLICATION, nullptr, nullptr);
        }
    }
}

} // namespace

void EndOrderlyOnDisplayLoss() {
    static const bool registered = std::atexit(CloseAndSaveAfterDisplayLoss) == 0;
    (void)registered;
}

void InstallSessionEndHandlers() {
    QGuiApplication* app = qGuiApp;
    QObject::connect(app, &QGuiApplication::commitDataRequest, app,
                     [](QSessionManager&) { CloseStandardFrames(); });

    if (SignalPipe[0] < 0 && pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char drained[64];
        while (read(SignalPipe[0], drained, sizeof drained) > 0) {
        }
        CloseStandardFrames();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // A second signal, while the first one's orderly stop is under way, ends the process.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace pmqt
