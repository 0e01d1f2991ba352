// Named byte blocks that stand in for the "WAVE" and "WAV" resources of an
// executable module: a WAV reader that finds no file by a name looks here.
// The product registers nothing; tests do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Replaces a block of the same name and type. Names compare without regard
// to ASCII case, as resource names do.
void RegisterWaveResource(const std::string& name, const std::string& type, std::vector<uint8_t> bytes);
void UnregisterWaveResource(const std::string& name, const std::string& type);
// A copy of the block; none when there is no such block or it is empty.
std::optional<std::vector<uint8_t>> FindWaveResource(const std::string& name, const std::string& type);
