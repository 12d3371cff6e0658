// Profiles as text files in the configuration directory. Nothing is cached: every query reads
// the file and every write replaces it whole, so what is on disk is always the truth.
#include "platform/os/paths.h"
#include "platform/os/prf.h"
#include "platform/os/profile_format.h"
#include "platform/os/unique_fd.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

struct Profile {
    std::string directory;
    std::string path;
    bool writeFailed = false; // since the open; the close reports it
};

namespace {

using platform::UniqueFd;

constexpr const char* USER_PROFILE_NAME = "USER.INI";

enum class ReadResult { Ok, Missing, Unreadable };

// Reads at most a little more than the format's limit, so a huge file cannot stall us, and
// never waits: a pipe or device where the file should be is unreadable.
ReadResult ReadProfileFile(const std::string& path, std::string* text) {
    text->clear();
    UniqueFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file) return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
    struct stat status {};
    if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return ReadResult::Unreadable;
    // In chunks: a profile is a few hundred bytes, and every query reads it afresh.
    char chunk[16 * 1024];
    while (text->size() <= platform::PROFILE_MAX_FILE) {
        const std::size_t wanted = std::min(sizeof chunk, platform::PROFILE_MAX_FILE + 1 - text->size());
        const ssize_t n = read(file.get(), chunk, wanted);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadResult::Unreadable;
        if (n == 0) break;
        text->append(chunk, static_cast<std::size_t>(n));
    }
    return ReadResult::Ok;
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A save killed between creating its temporary file and the rename leaves that file behind. One
// older than this belongs to no save still in progress (a save takes milliseconds), so the next
// save removes it; without this every crash during a save would add a file for good.
constexpr time_t STALE_TEMPORARY_SECONDS = 60;

// A save's temporary is ".<name>.tarvo-save.XXXXXX" (mkostemp's six letters or digits): hidden,
// with a marker no person would type, so a copy the user keeps beside the profile
// ("TARVO.INI.backup") is never taken for one of ours and removed.
constexpr std::string_view TEMPORARY_MARKER = ".tarvo-save.";

std::string TemporaryPrefix(std::string_view name) {
    return "." + std::string(name) + std::string(TEMPORARY_MARKER);
}

bool IsTemporaryOf(std::string_view entry, std::string_view name) {
    constexpr std::size_t SUFFIX = 6;
    const std::string prefix = TemporaryPrefix(name);
    if (entry.size() != prefix.size() + SUFFIX || !entry.starts_with(prefix)) return false;
    return std::all_of(entry.end() - SUFFIX, entry.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

void RemoveStaleTemporaries(const std::string& directory, std::string_view name) {
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(directory.c_str()), closedir);
    if (!folder) return;
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(folder.get())) {
        if (!IsTemporaryOf(entry->d_name, name)) continue;
        struct stat status {};
        if (fstatat(dirfd(folder.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
            now - status.st_mtime > STALE_TEMPORARY_SECONDS)
            unlinkat(dirfd(folder.get()), entry->d_name, 0);
    }
}

// Where a write puts the new file: the profile's own path, or, when that is a symbolic link (a
// dotfiles repository links each file into ~/.config), the regular file it leads to, so that the
// link stays a link and the repository's copy changes. Nothing for a link that leads nowhere or
// to something other than a regular file: replacing it would cut the link.
std::optional<std::string> WriteTarget(const std::string& path) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    const std::unique_ptr<char, void (*)(void*)> resolved(realpath(path.c_str(), nullptr), free);
    struct stat target {};
    if (!resolved || stat(resolved.get(), &target) != 0 || !S_ISREG(target.st_mode)) return std::nullopt;
    return std::string(resolved.get());
}

// A linked profile whose own directory takes no new file (a dotfiles checkout the user may edit
// but not add to): the file is rewritten where it is, the new text over the old, then cut to its
// length and flushed. A crash part way leaves the new text's head and the old one's tail, whose
// damaged lines the reader skips; without this nothing could ever be saved there.
bool RewriteInPlace(const std::string& path, std::string_view text) {
    UniqueFd file(open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return false;
    return WriteAll(file.get(), text) && ftruncate(file.get(), static_cast<off_t>(text.size())) == 0 &&
           fsync(file.get()) == 0 && file.close();
}

// Temporary file beside the file it replaces, written and flushed, then renamed over it: a crash
// or a full disk leaves either the old file or the new one, never a mixture. The new file keeps
// the old one's mode. inPlaceAllowed: the file is a link's target, rewritten where it is when its
// directory refuses the temporary file.
bool ReplaceFile(const std::string& path, std::string_view text, bool inPlaceAllowed) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
    const std::string_view name = std::string_view(path).substr(slash + 1);
    RemoveStaleTemporaries(directory, name);
    std::string temporary = directory + "/" + TemporaryPrefix(name) + "XXXXXX";
    UniqueFd file(mkostemp(temporary.data(), O_CLOEXEC));
    if (!file) return inPlaceAllowed && (errno == EACCES || errno == EPERM) && RewriteInPlace(path, text);
    struct stat old {};
    const bool modeKept = stat(path.c_str(), &old) != 0 || fchmod(file.get(), old.st_mode & 07777) == 0;
    const bool written = modeKept && WriteAll(file.get(), text) && fsync(file.get()) == 0 && file.close() &&
                         rename(temporary.c_str(), path.c_str()) == 0;
    if (!written) {
        unlink(temporary.c_str());
        return false;
    }
    // The rename itself becomes durable with the directory; until then a crash may bring the old
    // file back, so a failed flush is a failed write. A file system that cannot flush a directory
    // (EINVAL) has nothing more to give.
    UniqueFd folder(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder && (fsync(folder.get()) == 0 || errno == EINVAL);
}

bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// Open profiles. Handles are checked before use, so one used after its close (a late store
// after the profile was closed at shutdown) is refused instead of touching freed memory.
class ProfileRegistry {
  public:
    static ProfileRegistry& Instance() {
        static ProfileRegistry registry;
        return registry;
    }

    HINI Add(Profile location) {
        std::lock_guard lock(mutex_);
        auto profile = std::make_unique<Profile>(std::move(location));
        const HINI handle = profile.get();
        profiles_.emplace(handle, std::move(profile));
        return handle;
    }

    // Forgets an open handle. False when it was not open or a write through it failed.
    bool Remove(HINI handle) {
        std::lock_guard lock(mutex_);
        const auto profile = profiles_.find(handle);
        if (profile == profiles_.end()) return false;
        const bool writesSaved = !profile->second->writeFailed;
        profiles_.erase(profile);
        return writesSaved;
    }

    void NoteFailedWrite(HINI handle) {
        std::lock_guard lock(mutex_);
        if (const auto profile = profiles_.find(handle); profile != profiles_.end())
            profile->second->writeFailed = true;
    }

    // Where the file behind a handle lives, or nothing for a handle that is not open.
    std::optional<Profile> Location(HINI handle) {
        if (handle == HINI_USERPROFILE) {
            const std::string directory = platform::ConfigDirectory();
            if (directory.empty()) return std::nullopt;
            return Profile{directory, directory + "/" + USER_PROFILE_NAME};
        }
        std::lock_guard lock(mutex_);
        const auto profile = profiles_.find(handle);
        if (profile == profiles_.end()) return std::nullopt;
        return *profile->second;
    }

    // Serialises the read-modify-write of a profile file between threads.
    std::mutex& FileMutex() { return fileMutex_; }

  private:
    std::mutex mutex_;
    std::mutex fileMutex_;
    std::map<HINI, std::unique_ptr<Profile>> profiles_;
};

} // namespace

HINI PrfOpenProfile(HAB /*hab*/, PCSZ fileName) {
    if (fileName == nullptr || !IsPlainFileName(fileName)) return nullptr;
    const std::string directory = platform::ConfigDirectory();
    if (!platform::MakeDirectories(directory)) return nullptr;
    // The file is created at the first write; what is there already must be a readable file.
    const std::string path = directory + "/" + fileName;
    std::string text;
    if (ReadProfileFile(path, &text) == ReadResult::Unreadable) return nullptr;
    return ProfileRegistry::Instance().Add(Profile{directory, path});
}

BOOL PrfCloseProfile(HINI profile) {
    // Every write is already on disk or has failed: closing forgets the handle and says which.
    return profile != HINI_USERPROFILE && ProfileRegistry::Instance().Remove(profile) ? TRUE : FALSE;
}

BOOL PrfQueryProfileData(HINI profile, PCSZ application, PCSZ key, PVOID buffer, ULONG* length) {
    if (application == nullptr || key == nullptr || length == nullptr || (buffer == nullptr && *length > 0))
        return FALSE;
    const auto location = ProfileRegistry::Instance().Location(profile);
    if (!location) return FALSE;
    std::string text;
    {
        std::lock_guard lock(ProfileRegistry::Instance().FileMutex());
        if (ReadProfileFile(location->path, &text) != ReadResult::Ok) return FALSE;
    }
    const platform::ProfileValues values = platform::ParseProfile(text);
    const auto section = values.find(application);
    if (section == values.end()) return FALSE;
    const auto value = section->second.find(key);
    if (value == section->second.end()) return FALSE;
    // A stored value longer than the buffer gives its leading bytes and succeeds: a longer value
    // can only come from a later version that appended fields, and the leading ones still hold.
    const ULONG copied = static_cast<ULONG>(std::min<std::size_t>(*length, value->second.size()));
    if (copied > 0) std::memcpy(buffer, value->second.data(), copied);
    *length = copied;
    return TRUE;
}

namespace {

bool WriteValue(const Profile& location, PCSZ application, PCSZ key, const void* data, ULONG length) {
    if (application == nullptr || key == nullptr || (data == nullptr && length > 0)) return false;
    if (!platform::IsProfileApplicationName(application) || !platform::IsProfileKeyName(key)) return false;
    // Keep every line readable again: a longer one would be skipped by the reader.
    if (std::strlen(key) + 1 + 2 * std::size_t{length} > platform::PROFILE_MAX_LINE) return false;

    std::lock_guard lock(ProfileRegistry::Instance().FileMutex());
    if (!platform::MakeDirectories(location.directory)) return false;
    std::string text;
    // A file that exists but cannot be read is left alone rather than replaced by one value.
    if (ReadProfileFile(location.path, &text) == ReadResult::Unreadable) return false;
    platform::ProfileValues values = platform::ParseProfile(text);
    const auto* bytes = static_cast<const unsigned char*>(data);
    values[application][key].assign(bytes, bytes + length);
    text = platform::SerialiseProfile(values);
    if (text.size() > platform::PROFILE_MAX_FILE) return false;
    const auto target = WriteTarget(location.path);
    return target && ReplaceFile(*target, text, *target != location.path);
}

} // namespace

BOOL PrfWriteProfileData(HINI profile, PCSZ application, PCSZ key, const void* data, ULONG length) {
    const auto location = ProfileRegistry::Instance().Location(profile);
    if (!location) return FALSE;
    if (WriteValue(*location, application, key, data, length)) return TRUE;
    ProfileRegistry::Instance().NoteFailedWrite(profile);
    return FALSE;
}
