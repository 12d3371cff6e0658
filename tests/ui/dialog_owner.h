// What the dialog tests share: a client window standing in for the meter's, which records what
// the dialogs send and post to it, and a way to run the queued messages to the end.
#pragma once

#include "engine/parameters.h"
#include "platform/pm/pm.h"
#include "platform/pm/templates.h"
#include "tests/ui/test_environment.h"
#include "ui/resources/resources.h"
#include "ui/user_messages.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace tarvo_test {

// One message that reached the stand-in client, with the block as it was when processed.
struct OwnerEvent {
    ULONG message;
    NewParametersBlock block;
    HWND dialog;
};

inline std::vector<OwnerEvent> OwnerEvents;
inline ULONG ChildClosingReply = 1;
inline constexpr ULONG UM_DRAINED = WM_USER + 77;
inline bool Drained = false;

inline MRESULT OwnerProc(HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
    switch (message) {
    case UM_NEWPARAMETERS: {
        OwnerEvent event{message, {}, 0};
        std::memcpy(&event.block, PVOIDFROMMP(mp1), sizeof event.block);
        OwnerEvents.push_back(event);
        return MRFROMLONG(0);
    }
    case UM_CHILDCLOSING:
        OwnerEvents.push_back({message, {}, HWNDFROMMP(mp1)});
        return MRFROMLONG(ChildClosingReply);
    case UM_DRAINED:
        Drained = true;
        return MRFROMLONG(0);
    default:
        return WinDefWindowProc(window, message, mp1, mp2);
    }
}

// The stand-in client and its frame, created once per program.
inline HWND OwnerFrame = 0;
inline HWND OwnerWindow() {
    static HWND client = [] {
        PmBindResources(TarvoResources);
        WinRegisterClass(WindowEnvironment::Hab, "DialogTestOwner", OwnerProc, 0, 0);
        ULONG flags = 0;
        HWND created = 0;
        OwnerFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "DialogTestOwner", "", 0, 0, 0, &created);
        return created;
    }();
    return client;
}

// Dispatches every message queued so far, and those they queue in turn, up to a marker posted
// behind them.
inline void RunQueuedMessages() {
    Drained = false;
    WinPostMsg(OwnerWindow(), UM_DRAINED, MPVOID(), MPVOID());
    QMSG message{};
    while (!Drained && WinGetMsg(WindowEnvironment::Hab, &message, 0, 0, 0))
        WinDispatchMsg(WindowEnvironment::Hab, &message);
}

// Ends the window system before the program's static objects go: a window that was once shown
// must not outlive the toolkit's own per-thread data. Register after WindowEnvironment.
class ToolkitEndEnvironment : public testing::Environment {
  public:
    void TearDown() override {
        // The stand-in goes first: a frame left to the toolkit's end is never freed.
        if (OwnerFrame != 0) WinDestroyWindow(OwnerFrame);
        WinTerminate(WindowEnvironment::Hab);
    }
};

inline std::vector<ULONG> OwnerMessages() {
    std::vector<ULONG> messages;
    for (const OwnerEvent& event : OwnerEvents)
        messages.push_back(event.message);
    return messages;
}

inline bool WindowExists(HWND window) {
    SWP position{};
    return WinQueryWindowPos(window, &position) != FALSE;
}

// The colour index a window holds itself (not inherited), or 0 when it holds none.
inline LONG OwnColourIndex(HWND window, ULONG id) {
    LONG colour = 0;
    WinQueryPresParam(window, id, 0, nullptr, sizeof colour, &colour, QPF_NOINHERIT);
    return colour;
}

} // namespace tarvo_test
