// Shared by the window-service tests: one QApplication per test program, with private
// configuration and runtime directories.
#pragma once

#include "platform/pm/pm.h"

#include <cstdlib>
#include <string>

inline HAB StartWindowServices() {
    static HAB hab = [] {
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            std::string directory = "/tmp/tarvo-pm-test-XXXXXX";
            if (mkdtemp(directory.data()) != nullptr) setenv(variable, directory.c_str(), 1);
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        const HAB anchor = WinInitialize(0);
        WinCreateMsgQueue(anchor, 0);
        return anchor;
    }();
    return hab;
}
