// Loads a stored image list from untrusted bytes: damage ends in an archive
// error, images that do not decode stay listed without pixels, and whatever
// loaded saves again.
#include <cstdint>

#include "drawing/SchematicImageList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMemFile file;
    file.Write(data, static_cast<UINT>(size));
    file.SeekToBegin();
    SchematicImageList list;
    try {
        CArchive archive(&file, CArchive::load);
        list.Load(archive);
    } catch (const CArchiveException&) {
    }
    for (int i = 0; i < list.GetCount(); ++i)
        list.GetAt(i);
    CMemFile saved;
    CArchive archive(&saved, CArchive::store);
    list.Save(archive);
    archive.Close();
    return 0;
}
