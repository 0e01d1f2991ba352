// Stored code-component records: byte 0 picks the component (bit 0: DSP code,
// else assembler code) and whether an exporting engine loads it (bit 1); the
// next two bytes are the format version, the rest is the record. A load either
// succeeds or raises the archive's exception with the component unchanged; a
// loaded component saves, loads and saves again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/RunMode.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/Diagnostics.h"
#include "stream/code/InstStreamCode.h"

namespace {

std::vector<std::uint8_t> Save(CInstStreamCode& component) {
    CMemFile file;
    CArchive archive(&file, CArchive::store);
    component.SaveBinData(archive);
    archive.Close();
    return std::vector<std::uint8_t>(file.GetBufferPtr(), file.GetBufferPtr() + file.GetLength());
}

bool Load(CInstStreamCode& component, std::vector<std::uint8_t> bytes, short version) {
    CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive archive(&file, CArchive::load);
    try {
        component.LoadBinData(archive, version);
        return true;
    } catch (const CArchiveException&) {
        return false;
    }
}

bool IsUntouched(CInstStreamCode& component) {
    return component.GetImage() == nullptr && component.GetInputCount() == 0 && component.GetOutputCount() == 1 &&
           component.GetState().text.IsEmpty() && component.GetState().lineFlags.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool configured = [] {
        NoWaveTableFiles = true;
        RunMode = 2;
        return true;
    }();
    (void)configured;
    static CSynth engine;
    if (size < 3)
        return 0;
    DiagnosticsCapture quiet;
    const short id = (data[0] & 1) != 0 ? 154 : 22;
    CSynth* owner = (data[0] & 2) != 0 ? &engine : nullptr;
    engine.m_exporting = owner != nullptr ? 1 : 0;
    std::uint16_t version = 0;
    std::memcpy(&version, data + 1, sizeof version);

    CInstStreamCode first(id, owner, nullptr, 0, 0);
    if (!Load(first, std::vector<std::uint8_t>(data + 3, data + size), static_cast<short>(version))) {
        if (!IsUntouched(first))
            std::abort();
        return 0;
    }
    const std::vector<std::uint8_t> stored = Save(first);
    CInstStreamCode second(id, owner, nullptr, 0, 0);
    if (!Load(second, stored, 156) || Save(second) != stored)
        std::abort();
    return 0;
}
