// Where the platform keeps its files on Linux.
#pragma once

#include <string>

namespace platform {

// The user's private runtime directory: $XDG_RUNTIME_DIR, or else a 0700 directory of the
// user's own under the temporary directory whose ownership and mode are checked. Empty when no
// safe directory can be had.
std::string RuntimeDirectory();

// A system-wide object name such as "\PIPE\ERRORPIPE" or "\SEM32\TARVO\TIMING" as a path below
// the runtime directory ("<runtime>/PIPE/ERRORPIPE"). Empty when there is no runtime directory
// or the name holds "." or ".." components.
std::string RuntimePathFor(const char* systemName);

// The same name as a hidden lock file in the configuration directory
// ("<config>/.SEM32.TARVO.TIMING.lock"), which every session that shares the configuration finds,
// whatever its runtime directory. Empty for a name RuntimePathFor refuses, or without a
// configuration directory.
std::string ConfigLockPathFor(const char* systemName);

// Creates the directory and any missing parents with mode 0700. False for an empty path, or when
// one cannot be created or an existing one is not a directory.
bool MakeDirectories(const std::string& directory);

// Creates the missing directories above path (not path itself), as MakeDirectories does.
bool MakeParentDirectories(const std::string& path);

// $XDG_CONFIG_HOME/tarvo, or ~/.config/tarvo.
std::string ConfigDirectory();

} // namespace platform
