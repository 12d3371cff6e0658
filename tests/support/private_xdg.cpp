/*
 * Points a test's configuration and runtime directories at scratch ones through the process
 * environment. The constructor saves the old values before changing anything, so the destructor
 * can also undo a construction that stopped halfway. The environment is shared by the whole
 * process, so nested objects must end in reverse order.
 */
#include "tests/support/private_xdg.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace tarvo_test {

PrivateXdg::PrivateXdg(const char* name) {
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR", "HOME"}) {
        const char* value = std::getenv(variable);
        saved_.emplace_back(variable, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::string pattern = "/tmp/" + std::string(name) + "-XXXXXX";
    // On failure root_ stays empty, which keeps the destructor from removing anything.
    if (mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    for (const fs::path& directory : {Config(), Runtime()}) {
        fs::create_directory(directory);
        chmod(directory.c_str(), 0700);
    }
    setenv("XDG_CONFIG_HOME", Config().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", Runtime().c_str(), 1);
}

PrivateXdg::~PrivateXdg() {
    for (const auto& [variable, value] : saved_) {
        if (value)
            setenv(variable.c_str(), value->c_str(), 1);
        else
            unsetenv(variable.c_str());
    }
    if (root_.empty()) return;
    std::error_code ignored;
    // Access is restored before increment() descends into a directory. Symlinks are skipped
    // because chmod would follow them out of the tree.
    for (auto entry = fs::recursive_directory_iterator(root_, ignored);
         entry != fs::recursive_directory_iterator(); entry.increment(ignored))
        if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) chmod(entry->path().c_str(), 0700);
    fs::remove_all(root_, ignored);
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace tarvo_test
