// Module files from untrusted folders and drops: reading the header never
// reads out of bounds nor allocates what the bytes cannot hold, and a file
// that reads hands on a record that begins with the module's id.
#include <cstddef>
#include <cstdint>

#include "editor/window/ModuleFile.h"
#include "platform/mfc/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const ModuleFileContents contents = ReadModuleFile({data, size});
        if (contents.record.size() < 2 || contents.record[0] != 1 || contents.record[1] != 0)
            __builtin_trap();
    } catch (const ModuleFileError&) {
        return 0;
    } catch (const CArchiveException&) {
        return 0;
    }
    return 0;
}
