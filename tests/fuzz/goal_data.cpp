// The goal data at the start of a schematic file from untrusted bytes, plain
// or zipped ("PK"): damage must end in the archive's error, and nothing may
// be reserved beyond what the bytes can hold.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/FileUtilities.h"
#include "core/GoalData.h"
#include "core/ZipStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMemFile file;
    file.Write(data, static_cast<UINT>(size));
    file.SeekToBegin();
    try {
        std::vector<CString> goals;
        if (IsZipStream(&file)) {
            ZippedSchematicStream zipped(&file, true);
            goals = ReadGoalData(zipped.GetArchive());
            zipped.Close();
        } else {
            CArchive archive(&file, CArchive::load, 4096);
            goals = ReadGoalData(archive);
        }
        // Each goal took at least five of the bytes.
        if (goals.size() > MaxUnpackedSchematicBytes / 5)
            std::abort();
    } catch (const CException&) {
    }
    return 0;
}
