// Window objects: classes, sending messages to procedures, relations and destruction.
#include "platform/pm/qt/windows.h"

#include "platform/pm/qt/window_table.h"

#include <algorithm>
#include <vector>

namespace pmqt {
namespace {

std::vector<WindowClass>& Classes() {
    static std::vector<WindowClass> classes;
    return classes;
}

// The frame flags that go when the control is destroyed. FID_MINMAX stands for both buttons; an
// unknown id gives 0, which leaves the frame's flags as they are.
ULONG FrameFlagsOfControl(ULONG id) {
    switch (id) {
    case FID_SYSMENU:
        return FCF_SYSMENU;
    case FID_TITLEBAR:
        return FCF_TITLEBAR;
    case FID_MINMAX:
        return FCF_MINBUTTON | FCF_MAXBUTTON;
    default:
        return 0;
    }
}

// The window and everything below it (children and owned windows), parents first.
void CollectTree(HWND window, std::vector<HWND>& tree) {
    // A window can be both child and owned window within one tree. Taking it once avoids a second
    // WM_DESTROY and ends the recursion if the relations form a circle.
    if (std::find(tree.begin(), tree.end(), window) != tree.end()) return;
    tree.push_back(window);
    for (HWND child : ChildrenOf(window))
        CollectTree(child, tree);
    for (HWND owned : ChildrenOf(window, true))
        CollectTree(owned, tree);
}

} // namespace

// The pointer leads into the vector, so it holds only until WinRegisterClass adds another class.
const WindowClass* FindWindowClass(PCSZ name) {
    if (name == nullptr) return nullptr;
    for (const WindowClass& windowClass : Classes())
        if (windowClass.name == name) return &windowClass;
    return nullptr;
}

} // namespace pmqt

using namespace pmqt;

BOOL WinRegisterClass(HAB, PCSZ className, PFNWP procedure, ULONG classStyle, ULONG) {
    if (className == nullptr || procedure == nullptr) return FALSE;
    // Registering a name again replaces its procedure and style in place instead of adding a
    // second entry.
    for (WindowClass& windowClass : Classes())
        if (windowClass.name == className) {
            windowClass.procedure = procedure;
            windowClass.style = classStyle;
            return TRUE;
        }
    Classes().push_back(WindowClass{className, procedure, classStyle});
    return TRUE;
}

// Calls the procedure directly and returns its answer. An unknown handle gives null, the same as a
// message nobody answers. The record is not touched after the call, as the procedure may destroy
// its own window.
MRESULT WinSendMsg(HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
    Window* record = FindWindow(window);
    if (record == nullptr) return nullptr;
    switch (record->kind) {
    case WindowKind::Frame:
        return FrameProc(window, message, mp1, mp2);
    case WindowKind::Control:
        return ControlProc(window, message, mp1, mp2);
    case WindowKind::Client:
    case WindowKind::Dialog:
        return record->procedure != nullptr ? record->procedure(window, message, mp1, mp2) : nullptr;
    case WindowKind::FrameControl:
    case WindowKind::Menu:
        break;
    }
    return nullptr;
}

MRESULT WinDefWindowProc(HWND, ULONG message, MPARAM, MPARAM) {
    // Posted, so the message being handled finishes before the loop sees WM_QUIT.
    if (message == WM_CLOSE) WinPostMsg(0, WM_QUIT, nullptr, nullptr);
    return nullptr;
}

HWND WinQueryWindow(HWND window, LONG relation) {
    const Window* record = FindWindow(window);
    if (record == nullptr) return 0;
    if (relation == QW_PARENT) return record->parent;
    if (relation == QW_OWNER) return record->owner;
    return 0;
}

HWND WinWindowFromID(HWND parent, ULONG id) {
    // Children come in creation order, so of several with the same id the oldest is found.
    for (HWND child : ChildrenOf(parent))
        if (FindWindow(child)->id == id) return child;
    return 0;
}

// Destruction goes in passes over the whole tree: each member gets WM_DESTROY while the records
// and widgets still exist, then all records are forgotten, and only then are the widgets deleted.
BOOL WinDestroyWindow(HWND window) {
    Window* record = FindWindow(window);
    if (record == nullptr) return FALSE;
    // The application saves its state before anything of its main window is gone.
    if (record->kind == WindowKind::Frame && record->client != 0 && !record->saveSent) {
        // Set before sending, so that a WinDestroyWindow called from within the save does not send
        // the message again.
        record->saveSent = true;
        WinSendMsg(record->client, WM_SAVEAPPLICATION, nullptr, nullptr);
        // The handler may have destroyed the window itself, which leaves the old pointer dangling;
        // the work is then done and counts as success.
        record = FindWindow(window);
        if (record == nullptr) return TRUE;
    }
    // A frame control has no widget: destroying it only clears its bits in the frame's flags and
    // drops its record.
    if (record->kind == WindowKind::FrameControl) {
        if (Window* frame = FindWindow(record->parent)) frame->frameFlags &= ~FrameFlagsOfControl(record->id);
        ForgetWindow(window);
        return TRUE;
    }
    std::vector<HWND> tree;
    CollectTree(window, tree);
    for (HWND member : tree) {
        // Looked up anew for each member, since an earlier member's WM_DESTROY handler may have
        // destroyed a later one.
        if (Window* dying = FindWindow(member)) {
            dying->dismissed = true; // ends a modal loop that runs for it
            WinSendMsg(member, WM_DESTROY, nullptr, nullptr);
        }
    }
    // Forget first, so that no repaint request from another thread reaches a deleted widget.
    std::vector<QPointer<QWidget>> widgets;
    for (HWND member : tree) {
        if (Window* dying = FindWindow(member)) {
            // Hidden while whole, so that a dialog still hands the keyboard back to its owner.
            if (dying->kind == WindowKind::Dialog && dying->widget) dying->widget->hide();
            widgets.push_back(dying->widget);
            ForgetWindow(member);
        }
    }
    // Deleting a parent widget deletes its child widgets too; their QPointers then read null, and
    // deleting null does nothing.
    for (QPointer<QWidget>& widget : widgets)
        delete widget.data();
    return TRUE;
}
