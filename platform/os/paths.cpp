#include "platform/os/paths.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr mode_t PRIVATE_MODE = 0700;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool IsAbsolute(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

// XDG_RUNTIME_DIR is only trusted when nobody but the user can look inside.
bool IsPrivateDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 077) == 0;
}

// The fallback lives in a shared temporary directory, where another user may have planted a
// symlink or a directory of the same name: only a real 0700 directory of our own is accepted.
std::string FallbackRuntimeDirectory() {
    std::string base = Environment("TMPDIR");
    if (!IsAbsolute(base)) base = "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string dir = base + "/tarvo-runtime-" + std::to_string(geteuid());
    if (mkdir(dir.c_str(), PRIVATE_MODE) == 0) {
        // A restrictive umask may have taken the owner's bits away from the fresh directory.
        chmod(dir.c_str(), PRIVATE_MODE);
    } else if (errno != EEXIST) {
        return {};
    }
    struct stat info {};
    if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 07777) != PRIVATE_MODE)
        return {};
    return dir;
}

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The components of a system-wide name ("\SEM32\TARVO\TIMING" gives SEM32, TARVO, TIMING),
// folded to upper case. Empty for a name that has none, or an empty, "." or ".." component.
std::vector<std::string> NameComponents(const char* systemName) {
    if (!systemName) return {};
    std::string_view name(systemName);
    // One leading separator is the usual spelling ("\PIPE\ERRORPIPE"); it is optional.
    if (!name.empty() && (name.front() == '\\' || name.front() == '/')) name.remove_prefix(1);
    if (name.empty()) return {};

    std::vector<std::string> components(1);
    for (char c : name) {
        // Both separators count, so a '/' cannot smuggle a ".." past the component check.
        if (c == '\\' || c == '/')
            components.emplace_back();
        else
            // System-wide names ignore case, as they always have: fold to one spelling.
            components.back() += UpperAscii(c);
    }
    for (const std::string& component : components)
        if (component.empty() || component == "." || component == "..") return {};
    return components;
}

std::string Joined(const std::vector<std::string>& components, char separator) {
    std::string joined;
    for (const std::string& component : components)
        joined += separator + component;
    return joined;
}

} // namespace

std::string RuntimeDirectory() {
    const std::string xdg = Environment("XDG_RUNTIME_DIR");
    if (IsAbsolute(xdg) && IsPrivateDirectory(xdg)) return xdg;
    return FallbackRuntimeDirectory();
}

std::string RuntimePathFor(const char* systemName) {
    const std::vector<std::string> components = NameComponents(systemName);
    if (components.empty()) return {};
    const std::string runtime = RuntimeDirectory();
    if (runtime.empty()) return {};
    return runtime + Joined(components, '/');
}

std::string ConfigLockPathFor(const char* systemName) {
    const std::vector<std::string> components = NameComponents(systemName);
    const std::string config = ConfigDirectory();
    if (components.empty() || config.empty()) return {};
    return config + "/" + Joined(components, '.') + ".lock";
}

bool MakeDirectories(const std::string& directory) {
    if (directory.empty()) return false;
    for (std::size_t end = directory.find('/', 1);; end = directory.find('/', end + 1)) {
        const std::string prefix = directory.substr(0, end);
        if (mkdir(prefix.c_str(), PRIVATE_MODE) != 0) {
            struct stat info {};
            if (errno != EEXIST || stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
        }
        if (end == std::string::npos) return true;
    }
}

bool MakeParentDirectories(const std::string& path) {
    const auto last = path.find_last_of('/');
    if (last == std::string::npos || last == 0) return true;
    return MakeDirectories(path.substr(0, last));
}

std::string ConfigDirectory() {
    // Relative values are to be ignored, as the base-directory convention says.
    const std::string xdg = Environment("XDG_CONFIG_HOME");
    if (IsAbsolute(xdg)) return xdg + "/tarvo";
    std::string home = Environment("HOME");
    if (!IsAbsolute(home)) {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
            home = found->pw_dir;
    }
    if (!IsAbsolute(home)) return {};
    return home + "/.config/tarvo";
}

} // namespace platform
