/*
 * Writes and detects the optional chunk header and steps over preset records. Skipping reads each
 * value and drops it, so the archive ends just behind the record's data.
 */
#include "engine/PresetChunk.h"

#include <cstring>

#include "engine/InstPresetBase.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"

namespace {

constexpr char kHeaderMarker[3] = {'/', 'C', '/'};

void SkipFloats(CArchive& archive, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        float value = 0.0f;
        archive >> value;
    }
}

void SkipFloatArray(CArchive& archive) {
    SkipFloats(archive, CInstPresetBase::ReadChunkCount(archive, sizeof(float)));
}

}  // namespace

void WriteChunkHeader(CArchive& archive, int32_t stamp) {
    archive.Write(kHeaderMarker, sizeof(kHeaderMarker));
    archive << stamp;
}

bool ReadChunkHeader(CArchive& archive, int32_t& stamp) {
    if (archive.GetBytesLeft() < sizeof(kHeaderMarker))
        return false;
    // Going back means seeking the file, so the buffered bytes go back first.
    archive.Flush();
    CFile* file = archive.GetFile();
    // Only after the flush is this the position of the next unread byte and not of the buffer's
    // end.
    const ULONGLONG start = file->GetPosition();
    char marker[sizeof(kHeaderMarker)] = {};
    archive.Read(marker, sizeof(marker));
    if (std::memcmp(marker, kHeaderMarker, sizeof(marker)) != 0) {
        // Drops what was read ahead, so that the next read starts at the restored position.
        archive.Flush();
        file->Seek(static_cast<LONGLONG>(start), CFile::begin);
        return false;
    }
    archive >> stamp;
    return true;
}

// A preset holds one value with no count of values before it; otherwise that count comes first.
// For float arrays it counts arrays, each with a count of its own: 2, then 3 and three floats,
// then 0 and none.
void SkipChunkRecordData(CArchive& archive, int32_t kind, bool isPreset) {
    switch (kind) {
        case kPresetKindFloat:
            SkipFloats(archive, isPreset ? 1 : CInstPresetBase::ReadChunkCount(archive, sizeof(float)));
            return;
        case kPresetKindFloatArray: {
            const int32_t arrays = isPreset ? 1 : CInstPresetBase::ReadChunkCount(archive, sizeof(int32_t));
            for (int32_t i = 0; i < arrays; ++i)
                SkipFloatArray(archive);
            return;
        }
        case kPresetKindString: {
            const int32_t texts = isPreset ? 1 : CInstPresetBase::ReadChunkCount(archive, 1);
            for (int32_t i = 0; i < texts; ++i) {
                CString text;
                ArchiveReadString(archive, text);
            }
            return;
        }
        default:
            throw CArchiveException(CArchiveException::badSchema);
    }
}
