// Module files of the toolbox: the first byte chooses a header-only or a whole
// read, the rest is the file. A read either succeeds, refuses a newer file, or
// raises an error; a whole read that succeeded holds a component that writes
// itself again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "editor/toolbox/Module.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool configured = [] {
        NoWaveTableFiles = true;
        RunMode = 2;
        RegisterAllCreators();
        return true;
    }();
    (void)configured;
    if (size < 1)
        return 0;
    const bool headerOnly = (data[0] & 1) != 0;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive in(&file, CArchive::load);
    CModule entry;
    short version = 0;
    bool loaded = false;
    try {
        loaded = entry.LoadFromArchive(in, headerOnly, version);
    } catch (const std::exception&) {
        if (entry.GetComponent() != nullptr)
            std::abort();
        return 0;
    }
    if (loaded == (version > CModule::kFormatVersion))
        std::abort();
    if (loaded && (!headerOnly || version < 9) && entry.GetComponent() == nullptr)
        std::abort();
    if (CInstCustom* component = entry.GetComponent()) {
        CMemFile out;
        CArchive store(&out, CArchive::store);
        component->SaveBin(store);
        store.Close();
    }
    return 0;
}
