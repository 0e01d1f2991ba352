#pragma once
// The built-in names that the assembler and the DSP code translator share.

#include <array>
#include <string_view>

// Data offsets of the engine's per-voice fields and the named constants.
inline constexpr std::array<std::string_view, 13> PredefinedConstantNames = {
    "TK_CHANNEL_GATE_OFFSET",
    "TK_CHANNEL_TRIGGER_OFFSET",
    "TK_SAMPLE_POS_OFFSET",
    "TK_FRAME_POS_OFFSET",
    "TK_CHANNEL_MASK_OFFSET",
    "TK_CHANNEL_GLOBAL_ID_OFFSET",
    "TK_IS_POLY_PROCESS",
    "PI",
    "DPI",
    "E",
    "DE",
    "SQRT2",
    "DSQRT2",
};

inline constexpr std::array<std::string_view, 8> WaveTableNames = {
    "sine",
    "dsine",
    "cosine",
    "dcosine",
    "sawtooth",
    "dsawtooth",
    "triangle",
    "dtriangle",
};
