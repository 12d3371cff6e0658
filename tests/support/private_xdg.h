// Private configuration and runtime directories for tests, which run in parallel and must
// neither meet on one semaphore or pipe nor touch the user's files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvo_test {

// A fresh scratch directory below /tmp with config/ and runtime/ (both 0700) in it, named by
// XDG_CONFIG_HOME and XDG_RUNTIME_DIR while it lives. On its end the variables it may have
// changed (those two, TMPDIR, HOME) are restored and the whole tree is removed, whatever the
// test left unwritable in it.
class PrivateXdg {
  public:
    explicit PrivateXdg(const char* name = "tarvo-test");
    ~PrivateXdg();
    PrivateXdg(const PrivateXdg&) = delete;
    PrivateXdg& operator=(const PrivateXdg&) = delete;

    // False when the scratch directory could not be made.
    bool Made() const { return !root_.empty(); }
    const std::filesystem::path& Root() const { return root_; }
    std::filesystem::path Config() const { return root_ / "config"; }
    std::filesystem::path Runtime() const { return root_ / "runtime"; }
    // Where the profile of this name lives: config/tarvo/<name>.
    std::filesystem::path ConfigFile(const char* name = "TARVO.INI") const {
        return Config() / "tarvo" / name;
    }

  private:
    std::filesystem::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadWhole(const std::filesystem::path& path);

} // namespace tarvo_test
