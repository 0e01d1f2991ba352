/*
 * Packs a schematic's bytes into a one-entry zip and unpacks them again, while the caller sees
 * only a CArchive over a memory buffer. Loading does all its work in the constructor: the entry is
 * inflated into one block, m_buffer is attached to it and the archive opened on top. Storing
 * gathers the plain bytes in m_buffer, and only Close flushes, packs and writes them to the target
 * or path. A storing stream destroyed without Close therefore writes nothing.
 */
#include "core/ZipStream.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/win/FileSystem.h"
#include "platform/win/UserFile.h"

namespace {

// unzReadCurrentFile takes an unsigned count.
constexpr size_t UnpackPieceBytes = size_t{1} << 30;

[[noreturn]] void ThrowDamaged() {
    AfxThrowArchiveException(CArchiveException::genericException);
}

// A zip held in memory, for minizip's file functions.
struct MemoryZipFile {
    std::vector<BYTE> bytes;
    uint64_t position = 0;
};

// Hands back the MemoryZipFile set as opaque, so the name given to the open call has no effect.
voidpf ZCALLBACK OpenMemory(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK ReadMemory(voidpf, voidpf stream, void* buffer, uLong size) {
    auto& file = *static_cast<MemoryZipFile*>(stream);
    // The inner min keeps the unsigned subtraction from wrapping. With 100 bytes and position 90,
    // a request for 32 returns 10.
    const uint64_t left = file.bytes.size() - std::min<uint64_t>(file.position, file.bytes.size());
    const uLong count = static_cast<uLong>(std::min<uint64_t>(size, left));
    if (count > 0)
        std::memcpy(buffer, file.bytes.data() + file.position, count);
    file.position += count;
    return count;
}

uLong ZCALLBACK WriteMemory(voidpf, voidpf stream, const void* buffer, uLong size) {
    auto& file = *static_cast<MemoryZipFile*>(stream);
    // Grows only past the end; writes further back overwrite in place, which minizip needs to
    // complete an entry's header after its data.
    if (file.position + size > file.bytes.size())
        file.bytes.resize(file.position + size);
    if (size > 0)
        std::memcpy(file.bytes.data() + file.position, buffer, size);
    file.position += size;
    return size;
}

ZPOS64_T ZCALLBACK TellMemory(voidpf, voidpf stream) { return static_cast<MemoryZipFile*>(stream)->position; }

long ZCALLBACK SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto& file = *static_cast<MemoryZipFile*>(stream);
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = file.position;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = file.bytes.size();
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    // Comparing the offset first keeps the subtraction from wrapping. Of 100 bytes, base 90 plus
    // 10 is accepted and plus 11 refused, leaving the position unchanged.
    if (offset > file.bytes.size() || base > file.bytes.size() - offset)
        return -1;
    file.position = base + offset;
    return 0;
}

// Nothing to release: the bytes belong to the caller, who still reads them after the zip is
// closed.
int ZCALLBACK CloseMemory(voidpf, voidpf) { return 0; }

int ZCALLBACK ErrorMemory(voidpf, voidpf) { return 0; }

// Keeps a pointer to the file, which must outlive any zip opened with these functions.
zlib_filefunc64_def MemoryFunctions(MemoryZipFile& file) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenMemory;
    functions.zread_file = ReadMemory;
    functions.zwrite_file = WriteMemory;
    functions.ztell64_file = TellMemory;
    functions.zseek64_file = SeekMemory;
    functions.zclose_file = CloseMemory;
    functions.zerror_file = ErrorMemory;
    functions.opaque = &file;
    return functions;
}

struct UnzipCloser {
    void operator()(void* zip) const { unzClose(zip); }
};
using UnzipHandle = std::unique_ptr<void, UnzipCloser>;

// Drops the result of closing, so it serves the failure paths. The success paths release the
// handle and check zipClose themselves, since it writes the zip's directory.
struct ZipCloser {
    void operator()(void* zip) const { zipClose(zip, nullptr); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;

// Inflates the first entry straight into one block of its declared size, so
// that loading needs little more memory than the schematic itself; its size,
// the bytes delivered and its checksum must all agree.
std::unique_ptr<BYTE[]> UnpackFirstEntry(unzFile zip, size_t& size) {
    if (zip == nullptr || unzGoToFirstFile(zip) != UNZ_OK)
        ThrowDamaged();
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        ThrowDamaged();
    // The declared size is checked before it decides the allocation below.
    if (info.uncompressed_size > MaxUnpackedSchematicBytes || unzOpenCurrentFile(zip) != UNZ_OK)
        ThrowDamaged();
    size = static_cast<size_t>(info.uncompressed_size);
    // At least one byte, so an empty entry still yields a real block to attach.
    auto block = std::make_unique_for_overwrite<BYTE[]>(std::max<size_t>(size, 1));
    size_t total = 0;
    while (total < size) {
        const auto piece = static_cast<unsigned>(std::min<size_t>(size - total, UnpackPieceBytes));
        const int count = unzReadCurrentFile(zip, block.get() + total, piece);
        // Zero means the data ended before the declared size, a negative count an error.
        if (count <= 0)
            ThrowDamaged();
        total += static_cast<size_t>(count);
    }
    // Nothing may follow the declared bytes.
    BYTE beyond = 0;
    // minizip reports a wrong checksum only from unzCloseCurrentFile, once the entry is read to
    // its end.
    if (unzReadCurrentFile(zip, &beyond, 1) != 0 || unzCloseCurrentFile(zip) != UNZ_OK)
        ThrowDamaged();
    return block;
}

// Entries get a fixed date, so equal schematics pack to equal bytes.
zip_fileinfo FixedEntryInfo() {
    zip_fileinfo info{};
    // The zip date field starts at 1980; the month counts from 0, so its zero is January.
    info.tmz_date.tm_mday = 1;
    info.tmz_date.tm_year = 1980;
    return info;
}

bool AddEntry(zipFile zip, const BYTE* bytes, size_t size) {
    const zip_fileinfo info = FixedEntryInfo();
    if (zipOpenNewFileInZip64(zip, ZippedSchematicStream::EntryName, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, size >= 0xFFFFFFFFu) != ZIP_OK)
        return false;
    bool written = true;
    for (size_t done = 0; done < size && written;) {
        const unsigned piece = static_cast<unsigned>(std::min<size_t>(size - done, 1u << 30));
        written = zipWriteInFileInZip(zip, bytes + done, piece) == ZIP_OK;
        done += piece;
    }
    // Closing comes first in the condition, so the entry is closed even after a failed write.
    return zipCloseFileInZip(zip) == ZIP_OK && written;
}

}  // namespace

ZippedSchematicStream::ZippedSchematicStream(CFile* target, bool loading) : m_loading(loading), m_target(target) {
    if (m_target == nullptr)
        AfxThrowInvalidArgException("no stream");
    if (m_loading) {
        MemoryZipFile packed;
        packed.bytes.resize(static_cast<size_t>(m_target->GetLength()));
        // Cut to what was read: a target of 1000 bytes positioned at 200 yields 800.
        packed.bytes.resize(m_target->Read(packed.bytes.data(), static_cast<UINT>(packed.bytes.size())));
        zlib_filefunc64_def functions = MemoryFunctions(packed);
        UnzipHandle zip(unzOpen2_64("memory", &functions));
        TakeUnpacked(zip.get());
    }
    OpenArchive();
}

ZippedSchematicStream::ZippedSchematicStream(const CString& path, bool loading) : m_path(path), m_loading(loading) {
    if (m_loading) {
        UnzipHandle zip(unzOpen64(ToNativePath(m_path).c_str()));
        TakeUnpacked(zip.get());
    }
    OpenArchive();
}

std::unique_ptr<ZippedSchematicStream> ZippedSchematicStream::OpenPath(const CString& path, bool loading) {
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<ZippedSchematicStream>(new ZippedSchematicStream(path, loading));
}

ZippedSchematicStream::~ZippedSchematicStream() {
    if (!m_closed && m_archive)
        m_archive->Abort();
}

void ZippedSchematicStream::TakeUnpacked(void* zip) {
    size_t size = 0;
    m_unpacked = UnpackFirstEntry(zip, size);
    // The buffer only borrows the block; m_unpacked keeps it alive, being declared before m_buffer
    // and so destroyed after it.
    m_buffer.Attach(m_unpacked.get(), static_cast<UINT>(size));
}

void ZippedSchematicStream::OpenArchive() {
    const UINT mode = m_loading ? CArchive::load : (CArchive::store | CArchive::bNoFlushOnDelete);
    m_archive = std::make_unique<CArchive>(&m_buffer, mode, 4096);
}

void ZippedSchematicStream::Close() {
    if (m_closed)
        return;
    // Set before the work, so a Close that throws is not repeated.
    m_closed = true;
    if (m_loading) {
        m_archive->Close();
        m_buffer.Close();
        return;
    }
    // Up to 4096 bytes may still sit in the archive, so it is flushed before the buffer is read.
    m_archive->Flush();
    m_archive->Close();
    const BYTE* bytes = m_buffer.GetBufferPtr();
    const size_t size = static_cast<size_t>(m_buffer.GetLength());
    if (m_target != nullptr)
        StoreIntoTarget(bytes, size);
    else
        StoreIntoPath(bytes, size);
    m_buffer.Close();
}

void ZippedSchematicStream::StoreIntoTarget(const BYTE* bytes, size_t size) {
    MemoryZipFile packed;
    packed.bytes.reserve(size);
    m_target->SeekToBegin();
    m_target->SetLength(0);
    // The plain bytes go in first and remain if packing fails or saves nothing: for 1000 bytes, a
    // zip of 999 replaces them and one of 1000 does not.
    m_target->Write(bytes, static_cast<UINT>(size));

    zlib_filefunc64_def functions = MemoryFunctions(packed);
    bool added = false;
    {
        ZipHandle zip(zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &functions));
        added = zip != nullptr && AddEntry(zip.get(), bytes, size);
        // Releasing prevents a second close by the handle, and zipClose runs even if adding
        // failed.
        added = zip != nullptr && zipClose(zip.release(), nullptr) == ZIP_OK && added;
    }
    if (!added || packed.bytes.size() >= size)
        return;
    m_target->SetLength(0);
    m_target->SeekToBegin();
    m_target->Write(packed.bytes.data(), static_cast<UINT>(packed.bytes.size()));
}

// Packed in memory first: the file is replaced only by a whole zip.
void ZippedSchematicStream::StoreIntoPath(const BYTE* bytes, size_t size) {
    MemoryZipFile packed;
    zlib_filefunc64_def functions = MemoryFunctions(packed);
    {
        ZipHandle zip(zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &functions));
        if (zip == nullptr || !AddEntry(zip.get(), bytes, size) || zipClose(zip.release(), nullptr) != ZIP_OK)
            AfxThrowFileException(CFileException::genericException, -1, m_path);
    }
    try {
        WriteUserFile(ToNativePath(m_path), packed.bytes);
    } catch (const UserFileError& error) {
        // An error of 0 would not describe a failure, so EIO takes its place.
        CFileException::ThrowErrno(error.Error() != 0 ? error.Error() : EIO, m_path);
    }
}
