// Unpacks a zipped schematic stream from untrusted bytes; damage must end in
// the archive error, and what loads must stay within the declared cap.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/ZipStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMemFile target;
    target.Write(data, static_cast<UINT>(size));
    target.SeekToBegin();
    try {
        ZippedSchematicStream stream(&target, true);
        std::vector<BYTE> chunk(65536);
        uint64_t total = 0;
        while (UINT got = stream.GetArchive().Read(chunk.data(), static_cast<UINT>(chunk.size())))
            total += got;
        if (total > MaxUnpackedSchematicBytes)
            std::abort();
        stream.Close();
    } catch (const CArchiveException&) {
    }
    return 0;
}
