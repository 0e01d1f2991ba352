/*
 * Frames the preset chunk with an optional marker and version stamp, and steps over record data
 * without needing a component. The stepping code serves the validating pass of ReadBankChunkOf, so
 * it has to follow the record layouts byte for byte. The functions for a plug-in without
 * components run the ordinary writer and reader over an empty list, which keeps them in step with
 * the full format.
 */
#include "presets/PresetChunk.h"

#include <cmath>
#include <cstring>
#include <exception>

#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "presets/InstPresetBase.h"
#include "presets/InstPresetStorage.h"

namespace {

constexpr char kHeaderMarker[3] = {'/', 'C', '/'};

// Values a component would take: one that is not a number refuses the chunk,
// since no later value could make the sound it feeds finite again.
bool SkipFloats(CArchive& archive, int32_t count) {
    // Reading goes on after a bad value, so the archive ends behind the whole run of numbers
    // either way.
    bool finite = true;
    for (int32_t i = 0; i < count; ++i) {
        float value = 0.0f;
        archive >> value;
        finite = finite && std::isfinite(value);
    }
    return finite;
}

bool SkipFloatArray(CArchive& archive) {
    return SkipFloats(archive, CInstPresetBase::ReadChunkCount(archive, sizeof(float)));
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
    // Taken after the flush; before it, the file stands ahead of the archive by the bytes buffered
    // but not yet consumed.
    const ULONGLONG start = file->GetPosition();
    char marker[sizeof(kHeaderMarker)] = {};
    archive.Read(marker, sizeof(marker));
    if (std::memcmp(marker, kHeaderMarker, sizeof(marker)) != 0) {
        // Reading the marker filled the buffer again. Without this flush the next read would
        // continue from the buffered bytes and ignore the seek.
        archive.Flush();
        file->Seek(static_cast<LONGLONG>(start), CFile::begin);
        return false;
    }
    archive >> stamp;
    return true;
}

bool SkipChunkRecordData(CArchive& archive, int32_t kind, bool isPreset) {
    switch (kind) {
        case kPresetKindFloat:
            // A preset record is one bare number, while a bank record starts with its count.
            return SkipFloats(archive, isPreset ? 1 : CInstPresetBase::ReadChunkCount(archive, sizeof(float)));
        case kPresetKindFloatArray: {
            const int32_t arrays = isPreset ? 1 : CInstPresetBase::ReadChunkCount(archive, sizeof(int32_t));
            bool finite = true;
            // SkipFloatArray stands left of the &&, so later arrays are still read past once a bad
            // value has been found.
            for (int32_t i = 0; i < arrays; ++i)
                finite = SkipFloatArray(archive) && finite;
            return finite;
        }
        case kPresetKindString: {
            const int32_t texts = isPreset ? 1 : CInstPresetBase::ReadChunkCount(archive, 1);
            for (int32_t i = 0; i < texts; ++i) {
                CString text;
                ArchiveReadString(archive, text);
            }
            return true;
        }
        default:
            // The length of an unknown kind's data is unknown too, so there is no way to step over
            // it.
            throw CArchiveException(CArchiveException::badSchema);
    }
}

std::vector<uint8_t> MakeEmptyPresetChunk(int32_t stamp, bool isPreset) {
    CMemFile file(256);
    {
        CArchive archive(&file, CArchive::store, 256);
        WriteChunkHeader(archive, stamp);
        std::vector<CString> names;
        // With no components the live-values argument has no effect.
        WriteBankChunkOf({}, archive, names, isPreset, true);
        archive.Close();
    }
    const BYTE* bytes = file.GetBufferPtr();
    return std::vector<uint8_t>(bytes, bytes + file.GetLength());
}

bool IsEmptyPresetChunk(const void* data, int32_t size, bool isPreset) {
    if (data == nullptr || size <= 0)
        return false;
    try {
        CMemFile file(static_cast<BYTE*>(const_cast<void*>(data)), static_cast<UINT>(size));
        CArchive archive(&file, CArchive::load, 4096);
        // Nothing here checks a version: any stamp is taken.
        int32_t stamp = 0;
        ReadChunkHeader(archive, stamp);
        std::vector<CString> names;
        // With an empty list the record loop does not run, so a chunk that does hold records also
        // passes when its program count fits: 0 for a bank, 1 for a preset. A stored program index
        // below 0 is refused.
        return ReadBankChunkOf({}, archive, names, isPreset, ChunkPass::Validate) >= 0;
    } catch (const std::exception&) {
        // Archive errors and PresetFailure alike: bytes this plug-in does not take.
        return false;
    }
}
