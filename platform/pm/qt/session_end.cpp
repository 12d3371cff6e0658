#include "platform/pm/qt/session_end.h"

#include "platform/pm/qt/window_table.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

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

} // namespace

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
