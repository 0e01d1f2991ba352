// Reads the plug-in header's fields, images and index paths from untrusted
// bytes; damage must end in an archive error.
#include <cstdint>

#include "engine/PluginHeader.h"
#include "engine/SchematicImageList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CMemFile file;
    file.Write(data, static_cast<UINT>(size));
    file.SeekToBegin();
    try {
        CArchive archive(&file, CArchive::load);
        PluginHeader header;
        header.ReadFields(archive);
        SchematicImageList images;
        images.Load(archive);
        ReadIndexPath(archive);
        ReadIndexPath(archive);
    } catch (const CArchiveException&) {
    }
    return 0;
}
