// A temporary folder for one test, removed afterwards, with small helpers for
// whole-file bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

using Bytes = std::vector<uint8_t>;

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessark-test-XXXXXX").string();
        m_root = mkdtemp(pattern.data());
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::filesystem::path Path(const std::string& name = {}) const { return name.empty() ? m_root : m_root / name; }

private:
    std::filesystem::path m_root;
};

// In blocks into a buffer of the file's size: byte by byte, the sanitizer
// build's 200 MB plug-in took seconds to read.
inline Bytes ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes;
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(path, unknown);
    if (!unknown)
        bytes.reserve(static_cast<size_t>(size));
    char block[1 << 16];
    while (in.read(block, sizeof block), in.gcount() > 0)
        bytes.insert(bytes.end(), block, block + in.gcount());
    return bytes;
}

inline void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::filesystem::path SourcePath(const std::string& relative) {
    const char* root = std::getenv("TESSARK_SOURCE_DIR");
    return std::filesystem::path(root != nullptr ? root : ".") / relative;
}

inline std::filesystem::path BinaryPath(const std::string& relative) {
    const char* root = std::getenv("TESSARK_BINARY_DIR");
    return std::filesystem::path(root != nullptr ? root : ".") / relative;
}

// Runs a command line through the shell; its exit code.
inline int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a command line through the shell and gathers its standard output;
// the exit code, -1 when it could not run.
inline int CaptureCommand(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
