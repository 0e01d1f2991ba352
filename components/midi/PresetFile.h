// Program and bank files: the published fxProgram / fxBank layouts (32-bit
// big-endian header fields) around an opaque chunk that begins with "/C/",
// the version and the preset bank chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/mfc/String.h"

inline constexpr size_t kProgramFileHeaderBytes = 60;
inline constexpr size_t kBankFileHeaderBytes = 160;
// Larger files are refused before they are read.
inline constexpr uint64_t kMaxPresetFileBytes = 256ull << 20;

// Padded with blanks to at least 4 characters.
CString PadPluginId(const CString& id);

// The whole file. The program name is cut to 27 bytes and zero-filled.
std::vector<uint8_t> BuildPresetFile(bool programFile, const CString& paddedId, int32_t version, int32_t programs,
                                     const CString& programName, std::span<const uint8_t> chunk);

// What a loaded file must match: its kind, the plug-in id and the version range.
struct PresetFileFilter {
    bool programFile = true;
    CString paddedId;
    int32_t lowest = 0;
    std::optional<int32_t> highest;

    bool Accepts(int32_t version) const { return version >= lowest && (!highest || version <= *highest); }
};

// Checks the header; the offset of what follows it, or nothing when the
// file is refused.
std::optional<size_t> CheckPresetFileHeader(std::span<const uint8_t> file, const PresetFileFilter& filter,
                                            int32_t& version);
