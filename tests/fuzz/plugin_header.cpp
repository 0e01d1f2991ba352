// Reads a whole plug-in header from untrusted bytes: fields, images, the root
// module and the index paths. Damage must end in an archive or schematic load
// error and leave no engine behind.
#include <cstdint>
#include <exception>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "engine/Synth.h"
#include "package/PluginHeader.h"
#include "support/ProcessState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (RegisterAllCreators(), true);
    (void)registered;
    CMemFile file;
    file.Write(data, static_cast<UINT>(size));
    file.SeekToBegin();
    try {
        CArchive archive(&file, CArchive::load);
        PluginStartup startup;
        startup.libraryPath = "/fuzz/plugin.so";
        PluginHeaderLoad load = ReadPluginHeader(archive, startup);
    } catch (const std::exception&) {
    }
    ResetProcessState();
    return 0;
}
