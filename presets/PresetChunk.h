// The preset bank chunk: the optional version header and the record layouts
// of the three preset kinds.
#pragma once

#include <cstdint>
#include <vector>

class CArchive;

// "/C/" and the writer's version stamp.
void WriteChunkHeader(CArchive& archive, int32_t stamp);
// True with the stamp when the next bytes are a header; otherwise the archive
// is where it was and the stamp untouched.
bool ReadChunkHeader(CArchive& archive, int32_t& stamp);

inline constexpr char kPresetChunkTag[] = "TkCc";
inline constexpr char kBankChunkTag[] = "TkCa";
inline constexpr int32_t kChunkFormatWritten = 2;

// Reads past one record's data of the kind by its own counts, touching no
// component; false when a value in it is not a finite number. A kind that is
// not 0, 1 or 2 raises badSchema.
bool SkipChunkRecordData(CArchive& archive, int32_t kind, bool isPreset);

// The state of a plug-in without preset components: the header and a bank of
// no programs (or one program) without records.
std::vector<uint8_t> MakeEmptyPresetChunk(int32_t stamp, bool isPreset);
// Whether such a plug-in takes the bytes: a chunk of the kind that the empty
// chunk's reading accepts. Never throws.
bool IsEmptyPresetChunk(const void* data, int32_t size, bool isPreset);
