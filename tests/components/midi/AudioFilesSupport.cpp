/*
 * Gives the audio file tests their files and their outside programs. The scratch folder is made at
 * its first use and kept for the whole run; the fixture folder lies inside it and is filled once
 * by the Python script, so asking for a fixture is enough to set up both. A failure in either
 * throws, and since the static was not set, the next call tries again. Files are read and written
 * whole as bytes, and commands go through the shell.
 */
#include "tests/components/midi/AudioFilesTest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace audiotest {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

const std::string& ScratchFolder() {
    static const std::string folder = [] {
        std::string base = Environment("TESSARK_BINARY_DIR");
        if (base.empty())
            base = "/tmp";
        std::string pattern = base + "/audio_files_XXXXXX";
        // mkdtemp replaces the six X characters in place, so the same string then holds the real
        // folder name.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("no scratch folder");
        return pattern;
    }();
    return folder;
}

const std::string& FixtureFolder() {
    static const std::string folder = [] {
        const std::string out = ScratchFolder() + "/fixtures";
        const std::string script = Environment("TESSARK_SOURCE_DIR") + "/tests/data/audio_files/make_fixtures.py";
        if (Run("/usr/bin/python3 '" + script + "' '" + out + "'") != 0)
            throw std::runtime_error("make_fixtures.py failed");
        return out;
    }();
    return folder;
}

std::string Fixture(const std::string& name) {
    return FixtureFolder() + "/" + name;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int Run(const std::string& command) {
    const int status = std::system(command.c_str());
    // A command ended by a signal has no exit code and gives -1, which no normal exit can return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<float> RunFloats(const std::string& command) {
    std::vector<float> values;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return values;
    float buffer[4096];
    size_t got = 0;
    // fread counts whole floats, so a stray part of one at the end is left out. A command that
    // fails simply yields fewer values or none, and the caller has to check for that.
    while ((got = std::fread(buffer, sizeof(float), std::size(buffer), pipe)) > 0)
        values.insert(values.end(), buffer, buffer + got);
    ::pclose(pipe);
    return values;
}

}  // namespace audiotest
