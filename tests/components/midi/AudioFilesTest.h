// What the audio file tests share: a scratch folder per test program, the
// fixtures of tests/data/audio_files/make_fixtures.py in it, and small
// file helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audiotest {

// A fresh folder under the build tree for this process.
const std::string& ScratchFolder();
// The folder that make_fixtures.py wrote into (made on first use).
const std::string& FixtureFolder();
std::string Fixture(const std::string& name);
std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Runs a shell command; its exit status.
int Run(const std::string& command);
// The raw 32-bit floats a command writes to its standard output.
std::vector<float> RunFloats(const std::string& command);

}  // namespace audiotest
