// Reads a whole application header from untrusted bytes, as the application
// template does: fields, images, the root module, the preset-manager path and
// the background colour. Damage must end in an archive or schematic load
// error and leave no engine behind.
#include <cstdint>
#include <exception>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "engine/Synth.h"
#include "package/ApplicationHeader.h"
#include "support/ProcessState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (RegisterAllCreators(), true);
    (void)registered;
    RunMode.store(1);
    CMemFile file;
    file.Write(data, static_cast<UINT>(size));
    file.SeekToBegin();
    try {
        CArchive archive(&file, CArchive::load);
        ApplicationHeaderLoad load = ReadApplicationHeader(archive, "/fuzz/application");
    } catch (const std::exception&) {
    }
    ResetProcessState();
    return 0;
}
