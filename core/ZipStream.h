// ZippedSchematicStream: a stored schematic packed as a zip container with one
// entry, read and written through an ordinary CArchive over the plain bytes.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/mfc/String.h"

// Largest unpacked schematic accepted; a zip declaring more is refused unread.
constexpr uint64_t MaxUnpackedSchematicBytes = uint64_t{256} << 20;

class ZippedSchematicStream {
public:
    // Loading unpacks the first entry of the zip that the target holds from its
    // current position; storing packs into the target at Close. Damaged or
    // oversized containers raise CArchiveException.
    ZippedSchematicStream(CFile* target, bool loading);
    // The same over a zip file at the path.
    static std::unique_ptr<ZippedSchematicStream> OpenPath(const CString& path, bool loading);
    ~ZippedSchematicStream();
    ZippedSchematicStream(const ZippedSchematicStream&) = delete;
    ZippedSchematicStream& operator=(const ZippedSchematicStream&) = delete;

    CArchive& GetArchive() { return *m_archive; }
    // Once, before destruction. Storing: the target then holds the zip when it
    // is smaller than the plain bytes, else the plain bytes.
    void Close();

    static constexpr const char* EntryName = "schematic.pqm";

private:
    ZippedSchematicStream(const CString& path, bool loading);
    // Loading: the first entry becomes the buffer the archive reads.
    void TakeUnpacked(void* zip);
    void OpenArchive();
    void StoreIntoTarget(const BYTE* bytes, size_t size);
    void StoreIntoPath(const BYTE* bytes, size_t size);

    CString m_path;
    bool m_loading;
    bool m_closed = false;
    CFile* m_target = nullptr;
    std::unique_ptr<BYTE[]> m_unpacked;
    CMemFile m_buffer{2000000};
    std::unique_ptr<CArchive> m_archive;
};
