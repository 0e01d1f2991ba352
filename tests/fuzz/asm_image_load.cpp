// Stored code images: the first two bytes are the format version, the rest
// is the image. A load either succeeds or raises the typed load error with an
// empty image; a loaded image stores and reloads to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "asm/image/AsmMem.h"
#include "base/RunMode.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"

namespace {

std::vector<std::uint8_t> Save(const CAsmMem& image) {
    CMemFile file;
    CArchive archive(&file, CArchive::store);
    image.SaveBin(archive);
    archive.Close();
    return std::vector<std::uint8_t>(file.GetBufferPtr(), file.GetBufferPtr() + file.GetLength());
}

bool Load(CAsmMem& image, std::vector<std::uint8_t> bytes, std::int16_t version) {
    CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive archive(&file, CArchive::load);
    try {
        image.LoadBin(archive, version);
        return true;
    } catch (const AsmImageLoadError&) {
        if (image.GetVarCount() != 0 || !image.GetInputs().empty() || !image.GetRelocations().empty() ||
            image.GetStageSize(0) + image.GetStageSize(1) + image.GetStageSize(2) + image.GetStageSize(3) != 0)
            std::abort();
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool configured = [] {
        // Wave tables are computed synchronously and never cached in files.
        NoWaveTableFiles = true;
        RunMode = 2;
        return true;
    }();
    (void)configured;
    if (size < 2)
        return 0;
    std::int16_t version;
    std::memcpy(&version, data, sizeof version);
    CAsmMem image;
    if (!Load(image, std::vector<std::uint8_t>(data + 2, data + size), version) || !image.CanSaveBin())
        return 0;
    const std::vector<std::uint8_t> stored = Save(image);
    CAsmMem again;
    if (!Load(again, stored, CAsmMem::kFormatVersion) || Save(again) != stored)
        std::abort();
    return 0;
}
