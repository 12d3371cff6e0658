// Shared by the window-service tests: one QApplication per test program, with private
// configuration and runtime directories.
#pragma once

#include "platform/pm/pm.h"
#include "tests/support/private_xdg.h"

#include <cstdlib>

inline HAB StartWindowServices() {
    static const tarvo_test::PrivateXdg xdg("tarvo-pm-test");
    static HAB hab = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        const HAB anchor = WinInitialize(0);
        WinCreateMsgQueue(anchor, 0);
        return anchor;
    }();
    return hab;
}
