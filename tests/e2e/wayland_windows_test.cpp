// The meter's own windows in a Wayland session without XWayland (wayland_native.sh runs this
// inside weston): the frame comes back at its stored size, the compositor shows it and each of
// the three dialogs, the dialogs close and open again at their stored places, the meter closes
// cleanly, nothing of this is reported, and the stored place of the frame is kept.
#include "engine/parameters.h"
#include "platform/pm/qt/pm_testing.h"
#include "settings/profile.h"
#include "tests/ui/dialog_owner.h"
#include "tests/ui/test_environment.h"
#include "ui/client_window.h"
#include "ui/main_window.h"
#include "ui/resources/ids.h"
#include "ui/resources/resources.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <array>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using tarvo_test::WindowEnvironment;

const testing::Environment* const Environment = testing::AddGlobalTestEnvironment(new WindowEnvironment);
const testing::Environment* const ToolkitEnd =
    testing::AddGlobalTestEnvironment(new tarvo_test::ToolkitEndEnvironment);

bool Shown(QWidget* widget) {
    return widget != nullptr && widget->isVisible() && widget->windowHandle() != nullptr &&
           widget->windowHandle()->isExposed();
}

// Opens a modeless dialog from the menu and waits until the compositor shows it.
void OpenFromMenu(HWND client, USHORT command, const HWND& dialog) {
    WinSendMsg(client, WM_COMMAND, MPFROMLONG(command), MPVOID());
    ASSERT_NE(dialog, 0u) << command;
    EXPECT_TRUE(pmtest::PumpUntil([&] { return Shown(pmtest::WidgetOf(dialog)); })) << command;
}

// Closes it as its close button does, and waits until the client has let go of it.
void CloseDialog(const HWND& dialog) {
    const HWND window = dialog;
    pmtest::WidgetOf(window)->close();
    EXPECT_TRUE(pmtest::PumpUntil([&] { return dialog == 0; }));
}

TEST(WaylandSession, TheMetersWindowsOpenAndCloseThereWithoutAReport) {
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "wayland");
    PmBindResources(TarvoResources);
    AnchorBlock = WindowEnvironment::Hab;
    const ParametersRecord settings = {1000, 100, 1000, 3, PF_TITLEBAR};
    HINI profile = PrfOpenProfile(WindowEnvironment::Hab, PROFILE_NAME);
    PrfWriteProfileData(profile, "Tarvo", "Parameters", &settings, sizeof settings);
    PrfCloseProfile(profile);
    // The main window's stored state: version 1, 420x260 at (100, 100), normal, no colours.
    const std::array<ULONG, 7> state = {1, 100, 100, 420, 260, 0, 0};
    PrfWriteProfileData(HINI_USERPROFILE, WINDOWPOS_APPLICATION, "MainWin", state.data(), sizeof state);

    const HWND frame = CreateMainWindow();
    ASSERT_NE(frame, 0u);
    const HWND client = WinWindowFromID(frame, FID_CLIENT);
    PlaceMainWindow(frame);
    EXPECT_TRUE(pmtest::PumpUntil([&] { return Shown(pmtest::WidgetOf(frame)); }));
    // Wayland keeps sizes, not places.
    SWP position{};
    WinQueryWindowPos(frame, &position);
    EXPECT_EQ(position.cx, 420);
    EXPECT_EQ(position.cy, 260);

    // Twice: the second time each dialog is placed from the position stored when it closed.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        OpenFromMenu(client, IDM_OPTIONS, OptionsDlgWindow);
        OpenFromMenu(client, IDM_COLOURS, ColoursDlgWindow);
        CloseDialog(OptionsDlgWindow);
        CloseDialog(ColoursDlgWindow);
    }

    // About is modal: it runs its own loop until it is closed, once the compositor shows it.
    bool aboutShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget == pmtest::WidgetOf(frame) || !Shown(widget)) continue;
            aboutShown = true;
            widget->close();
        }
    });
    watch.start(50);
    QTimer::singleShot(10000, [&] { // never hang on a dialog that is not shown
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget != pmtest::WidgetOf(frame)) widget->close();
    });
    WinSendMsg(client, WM_COMMAND, MPFROMLONG(IDM_ABOUT), MPVOID());
    watch.stop();
    EXPECT_TRUE(aboutShown);

    WinSendMsg(client, WM_CLOSE, MPVOID(), MPVOID());
    QMSG message;
    while (WinGetMsg(WindowEnvironment::Hab, &message, 0, 0, 0))
        WinDispatchMsg(WindowEnvironment::Hab, &message);
    EXPECT_FALSE(EngineRunning);
    StopEngine();
    WinDestroyWindow(frame);
    EXPECT_EQ(WindowEnvironment::Errors->Next(), std::nullopt);

    // The size was stored; the place Wayland never told was not: the stored one is still there for
    // the next X11 session.
    std::array<ULONG, 7> stored{};
    ULONG length = sizeof stored;
    ASSERT_TRUE(
        PrfQueryProfileData(HINI_USERPROFILE, WINDOWPOS_APPLICATION, "MainWin", stored.data(), &length));
    EXPECT_EQ(length, sizeof stored);
    EXPECT_EQ(stored, state);
}

} // namespace
