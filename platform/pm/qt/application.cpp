// The program's environment: the QApplication and the message queue of the GUI thread.
#include "platform/pm/qt/message_queue.h"
#include "platform/pm/qt/session_end.h"

#include <QApplication>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

namespace pmqt {
namespace {

// Deliberately not a static smart pointer: destroying the application during static
// destruction, after Qt's own statics and with windows still alive, crashes at exit. A program
// that ends without WinTerminate leaves it to the operating system.
std::unique_ptr<QApplication>& Application() {
    static auto* application = new std::unique_ptr<QApplication>;
    return *application;
}

// Native Wayland clients cannot place their windows; through XWayland they can.
void PreferXcbOnWayland() {
    if (std::getenv("QT_QPA_PLATFORM") != nullptr) return;
    if (std::getenv("WAYLAND_DISPLAY") != nullptr && std::getenv("DISPLAY") != nullptr)
        setenv("QT_QPA_PLATFORM", "xcb;wayland", 0);
}

// On X11 the graph sends a strip of a few columns a period. Through shared memory Qt must wait for
// the server (a round trip) before it draws into the image again; sent in the request itself, the
// strip needs no wait: measured here, the window thread's time fell by a quarter. A user's own
// setting stands.
void SendPicturesInline() {
    setenv("QT_XCB_NO_MITSHM", "1", 0);
}

} // namespace
} // namespace pmqt

using namespace pmqt;

HAB WinInitialize(ULONG) {
    if (QCoreApplication::instance() != nullptr) return 1;
    // QApplication keeps references to argc and argv for its whole life.
    static std::string programName = program_invocation_name;
    static char* argv[] = {programName.data(), nullptr};
    static int argc = 1;
    PreferXcbOnWayland();
    SendPicturesInline();
    Application() = std::make_unique<QApplication>(argc, argv);
    // No display name: Qt would append it to every window title ("Tarvo Options — Tarvo"),
    // and the titles are exactly the templates'.
    QCoreApplication::setApplicationName("Tarvo");
    // The desktop entry's name: on Wayland it is the window's app id, which finds the entry and icon.
    QGuiApplication::setDesktopFileName("io.github.tarvo.Tarvo");
    // Windows close through their procedures, never by Qt on its own.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallSessionEndHandlers();
    return 1;
}

BOOL WinTerminate(HAB) {
    Application().reset();
    return TRUE;
}

HMQ WinCreateMsgQueue(HAB, LONG) {
    return QCoreApplication::instance() != nullptr ? 1 : 0;
}

BOOL WinDestroyMsgQueue(HMQ) {
    QMSG message;
    while (TakePostedMessage(&message)) {
    }
    return TRUE;
}
