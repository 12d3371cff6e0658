// The profile through the real file functions: any bytes as TARVO.INI open, every value the text
// holds is queried back whole or cut to the buffer, and a value written beside them reads back
// with all the others unchanged and no temporary file left behind.
#include "fuzz/check.h"
#include "platform/os/prf.h"
#include "platform/os/profile_format.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A private configuration directory for the whole run, in memory where the system has one.
const std::string& Directory() {
    static const std::string directory = [] {
        const char* shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string base = std::string(shm) + "/tarvo-fuzz-XXXXXX";
        FUZZ_CHECK(mkdtemp(base.data()) != nullptr);
        setenv("XDG_CONFIG_HOME", base.c_str(), 1);
        const std::string tarvo = base + "/tarvo";
        FUZZ_CHECK(mkdir(tarvo.c_str(), 0700) == 0);
        return tarvo;
    }();
    return directory;
}

void Plant(const std::string& path, std::string_view text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
    close(fd);
}

std::vector<std::string> Entries(const std::string& directory) {
    std::vector<std::string> names;
    DIR* folder = opendir(directory.c_str());
    FUZZ_CHECK(folder != nullptr);
    while (const dirent* entry = readdir(folder))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    closedir(folder);
    return names;
}

// Every value of expected, queried whole and into a buffer of half its length.
void ExpectValues(HINI profile, const platform::ProfileValues& expected) {
    std::vector<unsigned char> buffer;
    for (const auto& [application, keys] : expected) {
        for (const auto& [key, value] : keys) {
            buffer.assign(value.size() + 8, 0xEE);
            ULONG length = static_cast<ULONG>(buffer.size());
            FUZZ_CHECK(
                PrfQueryProfileData(profile, application.c_str(), key.c_str(), buffer.data(), &length));
            FUZZ_CHECK(length == value.size());
            FUZZ_CHECK(std::equal(value.begin(), value.end(), buffer.begin()));
            length = static_cast<ULONG>(value.size() / 2);
            FUZZ_CHECK(
                PrfQueryProfileData(profile, application.c_str(), key.c_str(), buffer.data(), &length));
            FUZZ_CHECK(length == value.size() / 2);
            FUZZ_CHECK(std::equal(buffer.begin(), buffer.begin() + length, value.begin()));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string& directory = Directory();
    const std::string path = directory + "/TARVO.INI";
    Plant(path, input);

    HINI profile = PrfOpenProfile(0, "TARVO.INI");
    FUZZ_CHECK(profile != nullptr);
    platform::ProfileValues expected = platform::ParseProfile(input);
    ExpectValues(profile, expected);
    ULONG length = 4;
    unsigned char buffer[4];
    FUZZ_CHECK(!PrfQueryProfileData(profile, "No such application", "Key", buffer, &length));

    // The settings record, taken from the end of the input.
    unsigned char record[20] = {};
    std::memcpy(record, data + size - std::min<std::size_t>(size, sizeof record),
                std::min(size, sizeof record));
    FUZZ_CHECK(PrfWriteProfileData(profile, "Tarvo", "Parameters", record, sizeof record));
    expected["Tarvo"]["Parameters"].assign(record, record + sizeof record);
    ExpectValues(profile, expected);
    FUZZ_CHECK(Entries(directory) == std::vector<std::string>{"TARVO.INI"});
    FUZZ_CHECK(PrfCloseProfile(profile));
    return 0;
}
