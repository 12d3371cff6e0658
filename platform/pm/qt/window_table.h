// The live windows of the toolkit layer, by handle: what each one is, its relations, its
// procedure, its widget and its presentation parameters. Used on the GUI thread only; other
// threads reach windows through the thread-safe registry (window_registry.h) and the queue.
#pragma once

#include "platform/pm/pm.h"
#include "platform/pm/templates.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <vector>

namespace pmqt {

enum class WindowKind { Frame, FrameControl, Client, Dialog, Control, Menu };

struct Window {
    HWND handle = 0;
    WindowKind kind = WindowKind::Client;
    HWND parent = HWND_DESKTOP;
    HWND owner = 0;
    ULONG id = 0;
    PFNWP procedure = nullptr;
    ULONG style = 0;
    QPointer<QWidget> widget; // null for frame controls, which have no widget of their own
    std::map<ULONG, std::vector<BYTE>> presParams;

    // Frames: the client and the frame controls still present (FCF_* bits).
    HWND client = 0;
    ULONG frameFlags = 0;
    bool saveSent = false;
    bool closeRequested = false; // by the session end or a signal

    // Dialogs.
    bool modal = false;
    bool dismissed = false;
    ULONG result = 0;

    // Controls.
    ControlKind controlKind = ControlKind::StaticText;
};

// Registers a new window (in the thread-safe registry too) and ties its record to the widget's
// life: when the widget is deleted, the window is forgotten.
Window& AddWindow(WindowKind kind, QWidget* widget, HWND parent, HWND owner, ULONG id);
Window* FindWindow(HWND window);
HWND HandleOfWidget(const QWidget* widget);
// Removes the record and the registry entry (no repaint request runs after this returns), and
// those of its widgetless children. Does not touch the widget.
void ForgetWindow(HWND window);
// Windows whose parent (or, with owned = true, owner) is the given one, in creation order.
std::vector<HWND> ChildrenOf(HWND window, bool owned = false);
std::vector<HWND> AllWindows(WindowKind kind);

// The rectangle that WinQueryWindowRect reports: the widget's, lower-left at (0, 0).
void RefreshWindowRect(const Window& window);

} // namespace pmqt
