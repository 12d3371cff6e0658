// What the window tests share: private configuration and runtime directories for the process
// (tests run in parallel and must neither meet on one semaphore nor touch the user's files),
// the window system for the main thread, and a listener on the error pipe.
#pragma once

#include "platform/pm/pm.h"
#include "tests/support/error_pipe_listener.h"
#include "tests/support/private_xdg.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace tarvo_test {

// Set up once per test program, before the first test.
class WindowEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        xdg_.emplace("tarvo-ui");
        Errors = new ErrorPipeListener;
        Hab = WinInitialize(0);
        Queue = WinCreateMsgQueue(Hab, 0);
    }
    void TearDown() override {
        delete Errors;
        xdg_.reset();
    }

    static std::filesystem::path ConfigFile(const char* name) { return xdg_->ConfigFile(name); }

    static inline ErrorPipeListener* Errors = nullptr;
    static inline HAB Hab = 0;
    static inline HMQ Queue = 0;

  private:
    static inline std::optional<PrivateXdg> xdg_;
};

} // namespace tarvo_test
