// Profiles: keyed stores of byte blocks, found by application and key name.
// A profile lives in the user's configuration directory as a readable text file; every write
// replaces the file atomically, and damaged lines read as missing values.
#pragma once

#include "platform/os/os2types.h"

struct Profile;
using HINI = Profile*;

// The user profile, where window states are kept (USER.INI).
inline const HINI HINI_USERPROFILE = reinterpret_cast<HINI>(static_cast<std::uintptr_t>(-2));

// Opens (creating the directory, and the file at its first write) a profile of the given file
// name in the configuration directory. Null when it cannot be opened.
HINI PrfOpenProfile(HAB hab, PCSZ fileName);
BOOL PrfCloseProfile(HINI profile);

// Copies at most *length bytes of the value into buffer and sets *length to the number copied.
// FALSE when the profile or the value is missing or unreadable.
BOOL PrfQueryProfileData(HINI profile, PCSZ application, PCSZ key, PVOID buffer, ULONG* length);
BOOL PrfWriteProfileData(HINI profile, PCSZ application, PCSZ key, const void* data, ULONG length);
