// Runs a fuzz target over files without libFuzzer: the seed corpus and the inputs kept from
// crashes, as a normal test in every build. Arguments are files or directories of files; a
// directory that does not exist holds nothing yet.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void Replay(const std::filesystem::path& file, int* count) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("%s\n", file.c_str());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++*count;
}

} // namespace

int main(int argc, char** argv) {
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
                    Replay(entry.path(), &count);
        } else if (std::filesystem::is_regular_file(path)) {
            Replay(path, &count);
        }
    }
    std::printf("%d inputs replayed\n", count);
    // A corpus that has gone missing must not pass as a clean replay.
    return count == 0 ? 1 : 0;
}
