// The preset bank chunk: the optional version header and the record layouts
// of the three preset kinds.
#pragma once

#include <cstdint>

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
// component; a kind that is not 0, 1 or 2 raises badSchema.
void SkipChunkRecordData(CArchive& archive, int32_t kind, bool isPreset);
