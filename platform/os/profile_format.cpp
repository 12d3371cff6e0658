/*
 * Converts between a map of applications and the bracketed text lines that store it. ParseProfile
 * walks the text line by line, carrying the current section from a heading to the entries below
 * it, and hands each value to DecodeHex. A bad entry costs only itself, while a malformed heading
 * also drops the entries under it. SerialiseProfile writes the map in its sorted order without
 * checking names, so they must already satisfy the two name predicates, which the parser applies
 * too.
 */
#include "platform/os/profile_format.h"

#include <optional>

namespace platform {

namespace {

bool HasLineBreak(std::string_view name) {
    return name.find_first_of("\r\n") != std::string_view::npos;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10; // a hand edit may use capitals
    return -1;
}

std::optional<std::vector<unsigned char>> DecodeHex(std::string_view hex) {
    // Empty input passes and gives an empty vector, so "Key=" is a present value of zero bytes,
    // not a failure.
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<unsigned char> bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "4f" gives 4 * 16 + 15 = 79.
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return bytes;
}

} // namespace

bool IsProfileApplicationName(std::string_view name) {
    return !name.empty() && !HasLineBreak(name) && name.find_first_of("[]") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool IsProfileKeyName(std::string_view name) {
    // A leading '[' would make the entry read back as a heading, and an '=' would move the split
    // between key and value. The emptiness test comes first because front() needs a character.
    return !name.empty() && !HasLineBreak(name) && name.front() != '[' &&
           name.find('=') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

ProfileValues ParseProfile(std::string_view text) {
    if (text.size() > PROFILE_MAX_FILE) {
        // Keep only whole lines below the limit.
        text = text.substr(0, PROFILE_MAX_FILE);
        const std::size_t lastBreak = text.rfind('\n');
        text = lastBreak == std::string_view::npos ? std::string_view{} : text.substr(0, lastBreak + 1);
    }
    ProfileValues values;
    std::map<std::string, std::vector<unsigned char>>* section = nullptr;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.size() > PROFILE_MAX_LINE) continue;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1); // written on another system

        if (!line.empty() && line.front() == '[') {
            const std::string_view name = line.substr(1, line.size() - 1);
            if (name.empty() || name.back() != ']' ||
                !IsProfileApplicationName(name.substr(0, name.size() - 1))) {
                section = nullptr; // the entries under a damaged heading belong to no known application
                continue;
            }
            // A repeated heading finds the existing map, so its entries merge. The pointer stays
            // valid as applications are added, because std::map does not move its elements.
            section = &values[std::string(name.substr(0, name.size() - 1))];
            continue;
        }
        const std::size_t equals = line.find('=');
        if (section == nullptr || equals == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, equals);
        auto bytes = DecodeHex(line.substr(equals + 1));
        if (!IsProfileKeyName(key) || !bytes) continue;
        (*section)[std::string(key)] = std::move(*bytes);
    }
    // An application whose every entry was damaged reads as absent.
    std::erase_if(values, [](const auto& application) { return application.second.empty(); });
    return values;
}

std::string SerialiseProfile(const ProfileValues& values) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (const auto& [application, keys] : values) {
        // ParseProfile drops applications without entries, so a bare heading would not survive a
        // read.
        if (keys.empty()) continue;
        text += '[';
        text += application;
        text += "]\n";
        for (const auto& [key, bytes] : keys) {
            text += key;
            text += '=';
            for (const unsigned char byte : bytes) {
                text += DIGITS[byte >> 4];
                text += DIGITS[byte & 0xF];
            }
            text += '\n';
        }
    }
    return text;
}

} // namespace platform
