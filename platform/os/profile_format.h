// The text form of a profile: "[Application]" lines, each followed by "Key=hex" lines holding
// the lowercase hex of the value's bytes. Pure functions on bytes: no file is touched here.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using ProfileValues = std::map<std::string, std::map<std::string, std::vector<unsigned char>>>;

// A line longer than this is skipped: nothing this system writes comes near it.
inline constexpr std::size_t PROFILE_MAX_LINE = 64 * 1024;
// Reading stops here, so a huge file costs bounded time and memory.
inline constexpr std::size_t PROFILE_MAX_FILE = 1024 * 1024;

// Names that the text form can carry: not empty, no line break, no brackets in an
// application, no '=' in a key and no '[' at its start.
bool IsProfileApplicationName(std::string_view name);
bool IsProfileKeyName(std::string_view name);

// Reads whatever text is given (any bytes at all). Lines that are not a well-formed section or
// entry, entries before the first section, values of odd length or with non-hex digits and
// over-long lines are skipped; a later entry for the same key replaces an earlier one. At most
// PROFILE_MAX_FILE bytes are looked at, and a line cut by that limit is dropped.
ProfileValues ParseProfile(std::string_view text);

// The text for the values; ParseProfile gives them back unchanged. Names must be valid.
std::string SerialiseProfile(const ProfileValues& values);

} // namespace platform
