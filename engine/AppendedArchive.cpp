/*
 * Appends files and streams to a copy of the runtime file and reads them back from the end of such
 * a file. The layout is the runtime, the entries' data, one directory record per entry, the record
 * count and a marker. The writer collects entries first, then builds everything in a temporary
 * copy that replaces the target only when complete. The reader finds the marker, walks the
 * directory backwards, checks it as a whole and then loads schematics into memory files and
 * libraries through the memory loader.
 */
#include "engine/AppendedArchive.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win/FileSystem.h"

namespace {

// Offset, size and name length, four bytes each; the name's own bytes come on top.
constexpr uint64_t DirectoryRecordFixedBytes = 12;
// The record count and the marker, four bytes each.
constexpr uint64_t TrailerBytes = 8;

BYTE RotateLeft(BYTE value, unsigned bits) {
    // The mask turns a shift by 8 into 0 when bits is 0, and the cast drops what was shifted above
    // the byte: 0x81 by 1 gives 0x03.
    return static_cast<BYTE>((value << bits) | (value >> ((8 - bits) & 7)));
}

BYTE RotateRight(BYTE value, unsigned bits) {
    return static_cast<BYTE>((value >> bits) | (value << ((8 - bits) & 7)));
}

// A short read counts as a failure.
bool ReadAt(CFile& file, uint64_t position, void* buffer, UINT count) {
    file.Seek(static_cast<LONGLONG>(position), CFile::begin);
    return file.Read(buffer, count) == count;
}

bool ReadUInt32At(CFile& file, uint64_t position, uint32_t& value) {
    BYTE bytes[4];
    if (!ReadAt(file, position, bytes, 4))
        return false;
    // Little-endian whatever the machine: the bytes 78 56 34 12 give 0x12345678. WriteUInt32 is
    // the counterpart.
    value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

void WriteUInt32(CFile& file, uint32_t value) {
    const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                           static_cast<BYTE>(value >> 24)};
    file.Write(bytes, 4);
}

// The comparison is case-sensitive, so ".DLL" does not match ".dll".
bool EndsWith(const CString& name, const char* ending) {
    const int length = static_cast<int>(std::strlen(ending));
    return name.GetLength() >= length && std::strcmp(name.GetString() + name.GetLength() - length, ending) == 0;
}

// Reads one directory record whose name length ends `back` bytes before the
// end of the file; false when it does not fit in front of that point.
bool ReadDirectoryRecord(CFile& file, uint64_t fileSize, uint64_t back, ArchiveEntry& entry, uint64_t& recordBytes) {
    if (back + 4 > fileSize)
        return false;
    uint32_t storedLength = 0;
    if (!ReadUInt32At(file, fileSize - back - 4, storedLength))
        return false;
    // Read as signed, so lengths above 0x7FFFFFFF turn negative and are refused. The 8 added below
    // is for the offset and size in front of the name.
    const auto nameLength = static_cast<int32_t>(storedLength);
    const uint64_t before = fileSize - back - 4;
    if (nameLength < 0 || static_cast<uint64_t>(nameLength) + 8 > before)
        return false;
    // In a 1000-byte file with back = 8 and a name of 10 bytes, the length lies at 988, the name
    // at 978, the size at 974 and the offset at 970. The record takes 22 bytes, so the next one
    // ends 30 bytes before the end.
    const uint64_t nameStart = before - static_cast<uint64_t>(nameLength);
    std::string name(static_cast<size_t>(nameLength), '\0');
    if (nameLength > 0 && !ReadAt(file, nameStart, name.data(), static_cast<UINT>(nameLength)))
        return false;
    // The name stops at its first zero byte, while recordBytes still counts the full stored
    // length, which the walk needs to reach the next record.
    name.resize(std::strlen(name.c_str()));
    if (!ReadUInt32At(file, nameStart - 4, entry.size) || !ReadUInt32At(file, nameStart - 8, entry.offset))
        return false;
    entry.name = CString(std::move(name));
    recordBytes = static_cast<uint64_t>(nameLength) + DirectoryRecordFixedBytes;
    return true;
}

// Writes at the target's current position and leaves the descriptor open for the caller to close.
bool CopyFileInto(const std::string& sourcePath, int target) {
    const int source = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return false;
    struct stat status {};
    bool copied = ::fstat(source, &status) == 0 && S_ISREG(status.st_mode);
    std::vector<char> buffer(1 << 16);
    while (copied) {
        const ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        // A write may take only part of the buffer, so the rest is offered again until all of it
        // is out.
        for (ssize_t done = 0; done < got && copied;) {
            const ssize_t put = ::write(target, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            copied = put > 0;
            done += put > 0 ? put : 0;
        }
    }
    // mkstemp creates the file for its owner alone; this gives the copy the runtime's permissions,
    // including the right to execute.
    if (copied)
        copied = ::fchmod(target, status.st_mode & 0777) == 0;
    ::close(source);
    return copied;
}

// "name" gives ".", "/name" gives "/" and "/a/name" gives "/a".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Removes the private copy unless it was renamed over the target.
class TemporaryCopy {
public:
    explicit TemporaryCopy(std::string path) : m_path(std::move(path)) {}
    // Two owners of one path would both unlink it, hence no copying.
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;
    ~TemporaryCopy() {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    const std::string& Path() const { return m_path; }
    void Keep() { m_path.clear(); }

private:
    std::string m_path;
};

}  // namespace

// The rotation depends on the byte's position modulo 4, so data handled in pieces must pass the
// position of each piece's first byte.
void RotateArchiveBytes(BYTE* bytes, size_t count, size_t firstPosition) {
    for (size_t i = 0; i < count; ++i)
        bytes[i] = RotateLeft(bytes[i], ArchiveRotationTable[(firstPosition + i) % 4]);
}

void UnrotateArchiveBytes(BYTE* bytes, size_t count, size_t firstPosition) {
    for (size_t i = 0; i < count; ++i)
        bytes[i] = RotateRight(bytes[i], ArchiveRotationTable[(firstPosition + i) % 4]);
}

// Only the bytes actually read are turned back. The pattern starts at position 0, so a read has to
// begin at the entry's start.
UINT ReadRotated(CFile& file, BYTE* buffer, UINT n) {
    const UINT count = file.Read(buffer, n);
    UnrotateArchiveBytes(buffer, count);
    return count;
}

// The caller's buffer is rotated in place and holds the stored form afterwards.
void WriteRotated(CFile& file, BYTE* buffer, UINT n) {
    RotateArchiveBytes(buffer, n);
    file.Write(buffer, n);
}

ArchiveEntryKind GetArchiveEntryKind(const CString& name) {
    if (EndsWith(name, ".tks"))
        return ArchiveEntryKind::Schematic;
    if (EndsWith(name, ".dll") || EndsWith(name, ".so"))
        return ArchiveEntryKind::Library;
    return ArchiveEntryKind::Ignored;
}

// A file that cannot be opened adds nothing and reports nothing.
void AppendedArchiveReader::Read(LPCTSTR path) {
    CFile file;
    try {
        if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary))
            return;
    } catch (const CException&) {
        return;
    }
    ReadFrom(file);
}

void AppendedArchiveReader::ReadFrom(CFile& file) {
    std::vector<ArchiveEntry> entries;
    try {
        if (!ReadDirectory(file, entries))
            return;
        for (const ArchiveEntry& entry : entries)
            LoadEntry(file, entry);
    } catch (const CException&) {
        // A damaged archive keeps what loaded before the damage; start-up decides.
    }
}

// Fills entries only when the whole directory holds up; on false the list is empty.
bool AppendedArchiveReader::ReadDirectory(CFile& file, std::vector<ArchiveEntry>& entries) {
    entries.clear();
    const uint64_t fileSize = file.GetLength();
    if (fileSize < TrailerBytes)
        return false;
    char marker[4];
    uint32_t count = 0;
    if (!ReadAt(file, fileSize - 4, marker, 4) || std::memcmp(marker, ArchiveMarker, 4) != 0 ||
        !ReadUInt32At(file, fileSize - 8, count))
        return false;
    // Bounds the loop by what the file could hold even with empty names: 100 bytes leave 92, room
    // for 7 records. Dividing avoids a product of the stored count.
    if (count == 0 || count > (fileSize - TrailerBytes) / DirectoryRecordFixedBytes)
        return false;

    // Records are kept as they prove to be in the file, not reserved by the count.
    std::vector<ArchiveEntry> found;
    uint64_t back = TrailerBytes;
    for (uint32_t i = 0; i < count; ++i) {
        ArchiveEntry entry;
        uint64_t recordBytes = 0;
        if (!ReadDirectoryRecord(file, fileSize, back, entry, recordBytes))
            return false;
        found.push_back(std::move(entry));
        back += recordBytes;
    }
    // After the walk, back covers the trailer and all records, so this is where the entries' data
    // must have ended. The sum below is made in 64 bits and cannot wrap.
    const uint64_t directoryStart = fileSize - back;
    for (const ArchiveEntry& entry : found) {
        if (static_cast<uint64_t>(entry.offset) + entry.size > directoryStart)
            return false;
    }
    entries = std::move(found);
    return true;
}

void AppendedArchiveReader::LoadEntry(CFile& file, const ArchiveEntry& entry) {
    const ArchiveEntryKind kind = GetArchiveEntryKind(entry.name);
    if (kind == ArchiveEntryKind::Ignored)
        return;
    std::vector<BYTE> buffer(entry.size);
    file.Seek(entry.offset, CFile::begin);
    if (kind == ArchiveEntryKind::Schematic) {
        // A short read still yields a schematic of the bytes that came; only an empty one is
        // dropped.
        const UINT count = ReadRotated(file, buffer.data(), entry.size);
        if (count == 0)
            return;
        auto memoryFile = std::make_unique<CMemFile>(1024);
        memoryFile->Write(buffer.data(), count);
        memoryFile->SeekToBegin();
        m_schematicFiles.push_back(std::move(memoryFile));
        return;
    }
    MemoryDllHandle library;
    // Libraries are stored as they are, without rotation.
    if (file.Read(buffer.data(), entry.size) == entry.size)
        library.reset(MemoryDllLoader::Load(buffer.data(), buffer.size(), entry.name.GetString()), MemoryDllImageDeleter());
    // The name is entered even when the read fell short, then with an empty handle. A later entry
    // of the same name replaces the earlier one.
    m_libraries[entry.name] = std::move(library);
}

AppendedArchive::AppendedArchive(const CString& runtimePath) : m_runtimePath(runtimePath) {}

// Records only the path and the present length; the contents are read in Write, so the file must
// still exist then and be no shorter.
bool AppendedArchive::AddFile(const CString& path) {
    CFile file;
    try {
        if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary))
            return false;
        const ULONGLONG length = file.GetLength();
        if (length > UINT32_MAX)
            return false;
        m_entries.push_back({path, static_cast<uint32_t>(length), 0, nullptr});
    } catch (const CException&) {
        return false;
    }
    return true;
}

// The stream is not owned: it must live until Write and stand at its beginning, as it is read from
// its current position. LoadEntry undoes the rotation by name, so a stream needs a name ending in
// ".tks" to come back readable.
bool AppendedArchive::AddStream(CFile* stream, const CString& name) {
    if (stream == nullptr)
        return false;
    const ULONGLONG length = stream->GetLength();
    if (length > UINT32_MAX)
        return false;
    m_entries.push_back({name, static_cast<uint32_t>(length), 0, stream});
    return true;
}

int AppendedArchive::Write(const CString& targetPath) {
    if (m_entries.empty())
        return NoEntries;
    const std::string target = ToNativePath(targetPath);
    // The copy lies in the target's folder because rename cannot cross file systems. mkstemp fills
    // in the X characters in place, so pattern holds the real path afterwards.
    std::string pattern = FolderOf(target) + "/.tessark-archive-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return CopyFailed;
    TemporaryCopy copy(pattern);
    const bool copied = CopyFileInto(ToNativePath(m_runtimePath), fd);
    // Closing can report a write error that came late, so its result counts too.
    const bool closed = ::close(fd) == 0;
    if (!copied || !closed)
        return CopyFailed;

    CFile file;
    try {
        if (!file.Open(FromNativePath(copy.Path()), CFile::modeWrite | CFile::typeBinary))
            return AppendFailed;
        const int result = AppendEntries(file);
        if (result != Written)
            return result;
        // Closed before the rename, so that the target never appears with data still unwritten.
        file.Close();
    } catch (const CException&) {
        return AppendFailed;
    }
    // The target is replaced in one step; after any earlier failure it is as it was, and the
    // temporary copy is removed.
    if (::rename(copy.Path().c_str(), target.c_str()) != 0)
        return CopyFailed;
    copy.Keep();
    return Written;
}

int AppendedArchive::AppendEntries(CFile& file) {
    try {
        file.SeekToEnd();
        for (ArchiveEntry& entry : m_entries) {
            const ULONGLONG position = file.GetPosition();
            // Offsets are 32-bit and count from the start of the file, runtime included.
            // Subtracting avoids an overflow: at position 4294967000 only 295 bytes remain, so an
            // entry of 300 is refused.
            if (position > UINT32_MAX || entry.size > UINT32_MAX - position)
                return AppendFailed;
            entry.offset = static_cast<uint32_t>(position);
            std::vector<BYTE> buffer(entry.size);
            if (entry.source != nullptr) {
                // Fewer bytes than recorded would make the entries overlap.
                if (entry.source->Read(buffer.data(), entry.size) != entry.size)
                    return AppendFailed;
                WriteRotated(file, buffer.data(), entry.size);
                continue;
            }
            CFile input;
            if (!input.Open(entry.name, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary))
                return FileEntryFailed;
            if (input.Read(buffer.data(), entry.size) != entry.size)
                return FileEntryFailed;
            // Entries from files go in unrotated, unlike streams.
            file.Write(buffer.data(), entry.size);
        }
        // The name length comes last in a record because the reader arrives from behind and needs
        // it first. For the same reason it meets the entries in reverse order of adding.
        for (const ArchiveEntry& entry : m_entries) {
            WriteUInt32(file, entry.offset);
            WriteUInt32(file, entry.size);
            file.Write(entry.name.GetString(), static_cast<UINT>(entry.name.GetLength()));
            WriteUInt32(file, static_cast<uint32_t>(entry.name.GetLength()));
        }
        WriteUInt32(file, static_cast<uint32_t>(m_entries.size()));
        file.Write(ArchiveMarker, 4);
    } catch (const CException&) {
        return AppendFailed;
    }
    return Written;
}
