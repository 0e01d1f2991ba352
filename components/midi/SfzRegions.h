// SFZ instrument text to region records: "<group>" and "<region>" headers
// followed by name=value opcodes. The text is outside input: tokens are cut
// at spaces, tabs and every kind of line end, each keeping its line, so a
// comment ends at its line and a sample name never runs past it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/mfc/String.h"

struct WavLoop;

enum SfzIntField : int {
    kSfzLochan,
    kSfzHichan,
    kSfzLokey,
    kSfzHikey,
    kSfzLovel,
    kSfzHivel,
    kSfzLoopStart,
    kSfzLoopEnd,
    kSfzLoopMode,
    kSfzLoopCount,
    kSfzTranspose,
    kSfzTune,
    kSfzPitchKeycenter,
    kSfzPitchKeytrack,
    kSfzIntFieldCount
};

// The float fields in record order; each is set by the opcode of its name.
inline constexpr const char* kSfzFloatNames[] = {
    "volume", "pan", "ampeg_delay", "ampeg_attack", "ampeg_hold", "ampeg_decay", "ampeg_sustain", "ampeg_release",
    "amplfo_delay", "amplfo_freq", "amplfo_depth", "cutoff", "resonance", "fileg_delay", "fileg_attack", "fileg_hold",
    "fileg_decay", "fileg_sustain", "fileg_release", "fileg_depth", "fillfo_delay", "fillfo_freq", "fillfo_depth",
    "effect1", "effect2"};
inline constexpr int kSfzFloatFieldCount = static_cast<int>(std::size(kSfzFloatNames));

struct SfzRegion {
    SfzRegion();

    // Set until the first recognised opcode; such a region is not kept.
    bool noOpcode = true;
    // The resolved path of the sample file.
    CString sample;
    std::array<int32_t, kSfzIntFieldCount> ints{};
    std::array<float, kSfzFloatFieldCount> floats{};
};

struct SfzToken {
    CString text;
    int32_t line = 0;
};

// Cut at spaces and tabs (two in a row give an empty token, so that a sample
// name keeps its spaces) and at CR LF, LF and CR.
std::vector<SfzToken> TokenizeSfz(const CString& text);

// The bytes of an SFZ file as text: each piece of 100 bytes up to its first
// zero byte, a UTF-8 byte-order mark dropped, UTF-8 with characters beyond
// ASCII converted to Windows-1252; anything else is Windows-1252 already.
CString SfzTextFromBytes(const std::vector<uint8_t>& bytes);

// An opcode value read as a note: a non-zero number as it is, else a note
// name such as "c4" (60), "db4" (61) or "a0" (21).
int32_t ParseSfzNote(const CString& value);

class SfzParser {
public:
    // Finds the first loop of a sample file (platform/audio/WavLoopPoints.h).
    using LoopReader = std::function<bool(const CString& path, WavLoop& loop)>;

    // folder: the SFZ file's folder with its trailing backslash.
    SfzParser(const CString& folder, LoopReader loopReader);

    // False when an opcode fails: a sample name that never reaches ".wav"
    // on its line.
    bool Parse(const std::vector<SfzToken>& tokens, std::vector<SfzRegion>& regions);

private:
    bool ParseBody(SfzRegion& record);
    bool ApplyOpcode(const CString& name, const CString& value, int32_t line, SfzRegion& record);
    bool ApplySample(CString value, int32_t line, SfzRegion& record);
    void SkipComment();
    bool AtHeader() const;

    CString m_folder;
    LoopReader m_loopReader;
    const std::vector<SfzToken>* m_tokens = nullptr;
    size_t m_next = 0;
};
