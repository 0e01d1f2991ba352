// Reads an appended archive from untrusted bytes: the directory walk and the
// entry loads must stay inside the input and never throw. Library entries are
// only checked, not handed to the system's loader.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "package/AppendedArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMemFile file;
    file.Write(data, static_cast<UINT>(size));
    std::vector<ArchiveEntry> entries;
    if (!AppendedArchiveReader::ReadDirectory(file, entries))
        return 0;
    AppendedArchiveReader reader;
    for (const ArchiveEntry& entry : entries) {
        if (static_cast<uint64_t>(entry.offset) + entry.size > size)
            std::abort();
        if (GetArchiveEntryKind(entry.name) != ArchiveEntryKind::Library)
            reader.LoadEntry(file, entry);
    }
    for (const auto& schematic : reader.m_schematicFiles) {
        if (schematic->GetLength() == 0 || schematic->GetLength() > size)
            std::abort();
    }
    return 0;
}
