// The program's environment: the QApplication and the message queue of the GUI thread.
#include "platform/pm/qt/accessibility.h"
#include "platform/pm/qt/message_queue.h"
#include "platform/pm/qt/session_end.h"

#include <QApplication>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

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

bool IsSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// One line instead of the toolkit's abort, whose core dump and advice to reinstall fit no missing
// display. Nothing has started yet that an exit would have to stop.
[[noreturn]] void CannotStart(const QString& why) {
    std::fprintf(stderr, "%s: cannot open a display: %s\n", program_invocation_short_name, qPrintable(why));
    std::fflush(stderr);
    _exit(1);
}

// Without a platform chosen Qt tries X11 or Wayland; with neither named there is nothing to try.
void RequireDisplay() {
    if (std::getenv("QT_QPA_PLATFORM") != nullptr) return; // the chosen platform answers for itself
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY"))
        CannotStart("DISPLAY and WAYLAND_DISPLAY are not set");
}

// What the toolkit says while it starts is held back: a start that fails becomes one line naming
// what the platform plugins tried, a start that succeeds passes it all on.
struct StartMessage {
    QtMsgType type;
    std::string category;
    QString text;
};
std::vector<StartMessage> StartMessages;
QtMessageHandler HandlerBeforeStart = nullptr;

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const std::string category = context.category != nullptr ? context.category : "";
    if (type != QtFatalMsg) {
        StartMessages.push_back({type, category, text});
        return;
    }
    // The plugin loader's own lines ("could not load ... even though it was found") only repeat
    // that a plugin failed; the plugins' lines say why.
    QStringList why, loader;
    for (const StartMessage& message : StartMessages) {
        if (message.category == "qt.qpa.plugin")
            loader << message.text;
        else if (message.category.starts_with("qt.qpa"))
            why << message.text;
    }
    if (why.isEmpty()) why = loader;
    CannotStart(why.isEmpty() ? text.section(u'\n', 0, 0) : why.join(QStringLiteral("; ")));
}

void PassOnStartMessages() {
    qInstallMessageHandler(HandlerBeforeStart);
    if (HandlerBeforeStart == nullptr) return; // none to pass them on to
    for (const StartMessage& message : StartMessages) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
        HandlerBeforeStart(message.type, context, message.text);
    }
    StartMessages.clear();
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
    RequireDisplay();
    PreferXcbOnWayland();
    HandlerBeforeStart = qInstallMessageHandler(HoldStartMessage);
    SendPicturesInline();
    Application() = std::make_unique<QApplication>(argc, argv);
    PassOnStartMessages();
    // No display name: Qt would append it to every window title ("Tarvo Options — Tarvo"),
    // and the titles are exactly the templates'.
    QCoreApplication::setApplicationName("Tarvo");
    // The desktop entry's name: on Wayland it is the window's app id, which finds the entry and icon.
    QGuiApplication::setDesktopFileName("io.github.tarvo.Tarvo");
    // Windows close through their procedures, never by Qt on its own.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallSessionEndHandlers();
    InstallAccessibility();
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
