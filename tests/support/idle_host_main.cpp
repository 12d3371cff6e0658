// The main of test programs whose idle-class threads run in the idle host: the host is made before
// gtest or a test starts any thread, whatever the system would choose. Where it cannot be made
// (no autogroups), every test skips and says why.
#include "platform/os/idle_host.h"

#include <gtest/gtest.h>

namespace {

class IdleHostEnvironment : public ::testing::Environment {
  public:
    explicit IdleHostEnvironment(bool started) : started_(started) {}
    void SetUp() override {
        if (!started_)
            GTEST_SKIP() << "no idle host here: this kernel offers no autogroup of our own to place it in";
    }

  private:
    bool started_;
};

} // namespace

int main(int argc, char** argv) {
    const bool started = platform::detail::StartIdleHost(platform::detail::PlaceInOwnSession);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new IdleHostEnvironment(started));
    return RUN_ALL_TESTS();
}
