// The profile's text form from any bytes: whatever the reader keeps has names the writer accepts,
// and what the writer makes of it reads back the same. The input also serves as a list of values
// to write: the text written for them reads back exactly.
#include "fuzz/check.h"
#include "platform/os/profile_format.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::ProfileValues;

// The input cut at 0x00 bytes into application, key and value, three at a time; what the writer
// would refuse (a bad name, a line too long to read back) is left out, as the writer leaves it out.
ProfileValues ValuesFrom(std::string_view input) {
    std::vector<std::string_view> fields;
    for (std::size_t end; (end = input.find('\0')) != std::string_view::npos; input.remove_prefix(end + 1))
        fields.push_back(input.substr(0, end));
    fields.push_back(input);
    ProfileValues values;
    for (std::size_t i = 0; i + 2 < fields.size(); i += 3) {
        if (!platform::IsProfileApplicationName(fields[i]) || !platform::IsProfileKeyName(fields[i + 1]) ||
            fields[i + 1].size() + 1 + 2 * fields[i + 2].size() > platform::PROFILE_MAX_LINE)
            continue;
        values[std::string(fields[i])][std::string(fields[i + 1])].assign(fields[i + 2].begin(),
                                                                          fields[i + 2].end());
    }
    return values;
}

std::string WithCarriageReturns(std::string_view text) {
    std::string crlf;
    for (const char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return crlf;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const ProfileValues read = platform::ParseProfile(input);
    for (const auto& [application, keys] : read) {
        FUZZ_CHECK(platform::IsProfileApplicationName(application));
        FUZZ_CHECK(!keys.empty());
        for (const auto& entry : keys)
            FUZZ_CHECK(platform::IsProfileKeyName(entry.first));
    }
    const std::string written = platform::SerialiseProfile(read);
    FUZZ_CHECK(platform::ParseProfile(written) == read);
    // A file edited on another system reads the same.
    FUZZ_CHECK(platform::ParseProfile(WithCarriageReturns(written)) == read);

    const ProfileValues wanted = ValuesFrom(input);
    const std::string text = platform::SerialiseProfile(wanted);
    FUZZ_CHECK(platform::ParseProfile(text) == wanted);
    // Reading what is already there and writing it again changes nothing.
    FUZZ_CHECK(platform::SerialiseProfile(platform::ParseProfile(text)) == text);
    return 0;
}
