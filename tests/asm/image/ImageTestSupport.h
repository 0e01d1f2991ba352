/*
 * Saves and loads code images through in-memory archives and reads bytes and integers out of their
 * stages, for use by the image tests.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "asm/image/AsmMem.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"

namespace image_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes SaveImage(const CAsmMem& image) {
    CMemFile file;
    {
        CArchive archive(&file, CArchive::store);
        image.SaveBin(archive);
        // Closing flushes the archive, so the file is complete before its buffer is read.
        archive.Close();
    }
    const BYTE* data = file.GetBufferPtr();
    return Bytes(data, data + file.GetLength());
}

inline void LoadImage(CAsmMem& image, const Bytes& bytes, std::int16_t version) {
    // CMemFile takes a writable pointer, so it gets a copy that outlives the archive.
    Bytes copy = bytes;
    CMemFile file(copy.empty() ? nullptr : copy.data(), static_cast<UINT>(copy.size()));
    CArchive archive(&file, CArchive::load);
    image.LoadBin(archive, version);
}

inline std::int32_t ReadInt32At(const CAsmMem& image, int stage, int offset) {
    std::int32_t value;
    // memcpy allows any offset, aligned or not; the caller keeps offset + 4 within the stage.
    std::memcpy(&value, image.GetStageCode(stage) + offset, sizeof value);
    return value;
}

inline std::uint64_t ReadUInt64At(const CAsmMem& image, int stage, int offset) {
    std::uint64_t value;
    std::memcpy(&value, image.GetStageCode(stage) + offset, sizeof value);
    return value;
}

inline Bytes StageBytes(const CAsmMem& image, int stage) {
    const std::uint8_t* code = image.GetStageCode(stage);
    return Bytes(code, code + image.GetStageSize(stage));
}

}  // namespace image_test
