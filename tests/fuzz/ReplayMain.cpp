// Runs a fuzz target over every file of its corpus folders, so that the seed
// corpus and saved crashes stay regression tests in the ordinary build.
// Usage: PROGRAM TARGET FOLDER...
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/ReplayTable.h"

static std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int main(int argc, char** argv) {
    const ReplayTarget* target = kReplayTargets;
    while (target->name != nullptr && (argc < 2 || std::strcmp(target->name, argv[1]) != 0))
        ++target;
    if (target->name == nullptr) {
        std::fprintf(stderr, "usage: %s TARGET FOLDER...; TARGET is one of:\n", argv[0]);
        for (const ReplayTarget* row = kReplayTargets; row->name != nullptr; ++row)
            std::fprintf(stderr, "  %s\n", row->name);
        return 2;
    }
    size_t count = 0;
    for (int i = 2; i < argc; ++i) {
        std::filesystem::path folder(argv[i]);
        if (!std::filesystem::is_directory(folder))
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file())
                continue;
            std::vector<uint8_t> bytes = ReadAll(entry.path());
            target->run(bytes.data(), bytes.size());
            ++count;
        }
    }
    std::printf("replayed %zu inputs\n", count);
    return 0;
}
