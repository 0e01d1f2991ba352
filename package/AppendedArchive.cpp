/*
 * Appends schematic streams and library files to a copy of the run time, and loads them back from
 * such a file. The writer puts out the run time, the entries and then a directory built from the
 * offsets noted on the way, and commits last. The reader starts at the trailer, walks the
 * directory backwards and checks it whole before loading. Schematics are un-rotated into memory
 * files; libraries go to the in-memory loader, which calls back into the reader for imports. Those
 * callbacks depend on the directory and file pointers that ReadFrom sets for its own duration.
 */
#include "package/AppendedArchive.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/FileUtilities.h"
#include "platform/crt/RuntimeImports.h"
#include "platform/win/FileSystem.h"
#include "platform/win/UserFile.h"

namespace {

// Offset, size and name length take four bytes each; the name comes on top, so a name of 5 bytes
// makes a record of 17.
constexpr uint64_t DirectoryRecordFixedBytes = 12;
constexpr uint64_t TrailerBytes = 8;

// The cast drops what was shifted above bit 7, and the right shift brings those bits back in
// below: 0x81 turned by 3 gives 0x08 | 0x04 = 0x0C.
BYTE RotateLeft(BYTE value, unsigned bits) {
    return static_cast<BYTE>((value << bits) | (value >> ((8 - bits) & 7)));
}

// Undoes RotateLeft for the same number of bits: 0x0C turned by 3 gives 0x01 | 0x80 = 0x81.
BYTE RotateRight(BYTE value, unsigned bits) {
    return static_cast<BYTE>((value >> bits) | (value << ((8 - bits) & 7)));
}

bool ReadAt(CFile& file, uint64_t position, void* buffer, UINT count) {
    file.Seek(static_cast<LONGLONG>(position), CFile::begin);
    return file.Read(buffer, count) == count;
}

bool ReadUInt32At(CFile& file, uint64_t position, uint32_t& value) {
    BYTE bytes[4];
    if (!ReadAt(file, position, bytes, 4))
        return false;
    // The low byte comes first, whatever the host's byte order. Each byte is widened to unsigned
    // before the shift, so a high top byte does not run into a sign bit.
    value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

bool EndsWith(const CString& name, const char* ending) {
    // The length is compared first, so a name shorter than the ending never yields a pointer
    // before its start.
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
    // Taken as signed, so a stored length above 0x7FFFFFFF turns negative and is refused below.
    const auto nameLength = static_cast<int32_t>(storedLength);
    const uint64_t before = fileSize - back - 4;
    // The 8 bytes are the offset and size in front of the name; with room for them proven, the
    // subtractions below cannot wrap. In a 100-byte file with back = 8 and a 5-byte name, the
    // length is at 88, the name at 83, the size at 79 and the offset at 75.
    if (nameLength < 0 || static_cast<uint64_t>(nameLength) + 8 > before)
        return false;
    const uint64_t nameStart = before - static_cast<uint64_t>(nameLength);
    std::string name(static_cast<size_t>(nameLength), '\0');
    if (nameLength > 0 && !ReadAt(file, nameStart, name.data(), static_cast<UINT>(nameLength)))
        return false;
    // The name ends at its first zero byte, but recordBytes still uses the stored length, so the
    // walk stays in step with the file.
    name.resize(std::strlen(name.c_str()));
    if (!ReadUInt32At(file, nameStart - 4, entry.size) || !ReadUInt32At(file, nameStart - 8, entry.offset))
        return false;
    entry.name = CString(std::move(name));
    recordBytes = static_cast<uint64_t>(nameLength) + DirectoryRecordFixedBytes;
    return true;
}

void PutUInt32(std::vector<BYTE>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<BYTE>(value >> shift));
}

// The run time's bytes and permission bits go to the output as they are.
void CopyRuntimeInto(const std::string& runtimePath, ReplacingFileWriter& output) {
    uint64_t size = 0;
    const int fd = OpenUserFileForReading(runtimePath, size);
    struct stat status {};
    ::fstat(fd, &status);
    // Keeps the read, write and execute bits and drops the file type and the set-id bits.
    output.SetMode(status.st_mode & 0777);
    std::vector<BYTE> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A signal interrupted the read before any byte came; the same read is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Saved first, since close may overwrite errno before the exception is built.
            const int error = errno;
            ::close(fd);
            throw UserFileError(runtimePath, error);
        }
        if (got == 0)
            break;
        // The descriptor is a plain int with no owner, so a failing write has to close it before
        // the exception travels on.
        try {
            output.Write(buffer.data(), static_cast<size_t>(got));
        } catch (...) {
            ::close(fd);
            throw;
        }
    }
    ::close(fd);
}

}  // namespace

// firstPosition lets an entry be handled in pieces: a piece that starts at byte 6 begins with
// table index 2, a turn by 1 bit.
void RotateArchiveBytes(BYTE* bytes, size_t count, size_t firstPosition) {
    for (size_t i = 0; i < count; ++i)
        bytes[i] = RotateLeft(bytes[i], ArchiveRotationTable[(firstPosition + i) % 4]);
}

void UnrotateArchiveBytes(BYTE* bytes, size_t count, size_t firstPosition) {
    for (size_t i = 0; i < count; ++i)
        bytes[i] = RotateRight(bytes[i], ArchiveRotationTable[(firstPosition + i) % 4]);
}

UINT ReadRotated(CFile& file, BYTE* buffer, UINT n) {
    const UINT count = file.Read(buffer, n);
    // Only the bytes that arrived are turned back. Positions count from 0, so the file must stand
    // at the entry's first byte.
    UnrotateArchiveBytes(buffer, count);
    return count;
}

ArchiveEntryKind GetArchiveEntryKind(const CString& name) {
    if (EndsWith(name, ".tks"))
        return ArchiveEntryKind::Schematic;
    if (EndsWith(name, ".dll") || EndsWith(name, ".so"))
        return ArchiveEntryKind::Library;
    return ArchiveEntryKind::Ignored;
}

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
        // Set before the first entry loads, because a library's imports are looked up through
        // these two pointers while it loads.
        m_directory = &entries;
        m_file = &file;
        for (const ArchiveEntry& entry : entries)
            LoadEntry(file, entry);
    } catch (const CException&) {
        // A damaged archive keeps what loaded before the damage; start-up decides.
    }
    // The pointers and the keys of m_loadedEntries refer to the local vector, which ends with this
    // call, so they must not outlive it. Loaded libraries live on through their handles in
    // m_libraries.
    m_directory = nullptr;
    m_file = nullptr;
    m_loadedEntries.clear();
    m_entriesLoading.clear();
}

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
    // No record is shorter than 12 bytes, which bounds the count before the walk: a 108-byte file
    // can hold at most 8 records.
    if (count == 0 || count > (fileSize - TrailerBytes) / DirectoryRecordFixedBytes)
        return false;

    // Records are kept as they prove to be in the file, not reserved by the count.
    std::vector<ArchiveEntry> found;
    // Distance from the end of the file to the end of the next record to read; it starts just past
    // the trailer and grows by each record's length.
    uint64_t back = TrailerBytes;
    for (uint32_t i = 0; i < count; ++i) {
        ArchiveEntry entry;
        uint64_t recordBytes = 0;
        if (!ReadDirectoryRecord(file, fileSize, back, entry, recordBytes))
            return false;
        found.push_back(std::move(entry));
        back += recordBytes;
    }
    // After the walk, back spans the trailer and every record, so this is where the directory
    // begins. Entry bytes must end at or before it, and the 64-bit sum keeps a large offset plus
    // size from wrapping.
    const uint64_t directoryStart = fileSize - back;
    for (const ArchiveEntry& entry : found) {
        if (static_cast<uint64_t>(entry.offset) + entry.size > directoryStart)
            return false;
    }
    // The caller's vector is filled only once every record has passed.
    entries = std::move(found);
    return true;
}

void AppendedArchiveReader::LoadEntry(CFile& file, const ArchiveEntry& entry) {
    const ArchiveEntryKind kind = GetArchiveEntryKind(entry.name);
    if (kind == ArchiveEntryKind::Ignored)
        return;
    if (kind == ArchiveEntryKind::Library) {
        // An entry already tried as another library's import is not loaded again, even when that
        // attempt gave null.
        if (m_loadedEntries.count(&entry) == 0)
            m_libraries[entry.name] = LoadLibraryEntry(file, entry);
        return;
    }
    // ReadDirectory has held the size within the file, so a false size in a record cannot ask for
    // more memory than the file's length.
    std::vector<BYTE> buffer(entry.size);
    file.Seek(entry.offset, CFile::begin);
    const UINT count = ReadRotated(file, buffer.data(), entry.size);
    // An empty schematic adds no memory file; a short read keeps the bytes that came.
    if (count == 0)
        return;
    auto memoryFile = std::make_unique<CMemFile>(1024);
    memoryFile->Write(buffer.data(), count);
    // Writing left the position at the end; whoever reads the schematic expects to start at its
    // first byte.
    memoryFile->SeekToBegin();
    m_schematicFiles.push_back(std::move(memoryFile));
}

// Imports of a Windows library from the archive: the other libraries of the
// archive first, then the C run-time table. A module handle is a heap copy of
// the library's shared handle, or the run-time marker.
struct ArchiveImports {
    // Only the address counts: it stands for the run-time table and tells Lookup and Free that the
    // module is not a heap handle.
    static inline const int runtimeModule = 0;

    static void* Load(const char* name, void* userData) {
        auto& reader = *static_cast<AppendedArchiveReader*>(userData);
        if (reader.m_directory != nullptr && reader.m_file != nullptr) {
            const std::vector<ArchiveEntry>& entries = *reader.m_directory;
            // The directory runs from the last record; the earliest one of a name is taken.
            for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
                if (GetArchiveEntryKind(entry->name) != ArchiveEntryKind::Library ||
                    GetFileNamePart(entry->name).CompareNoCase(name) != 0)
                    continue;
                MemoryDllHandle library = reader.LoadLibraryEntry(*reader.m_file, *entry);
                // The first match decides. If it did not load or is not a Windows library, neither
                // a later entry nor the run-time table is tried.
                if (library == nullptr || !library->IsWindows())
                    return nullptr;
                reader.m_libraries[entry->name] = library;
                // The copy holds a share of the library for its importer until Free deletes it.
                return new MemoryDllHandle(std::move(library));
            }
        }
        return IsRuntimeLibraryName(name) ? const_cast<int*>(&runtimeModule) : nullptr;
    }

    static void* Lookup(void* module, const char* name, uint16_t ordinal, void*) {
        if (module == &runtimeModule)
            return FindRuntimeImport(name);
        MemoryDllImage* library = static_cast<MemoryDllHandle*>(module)->get();
        // A null name means the import is by ordinal.
        return name != nullptr ? MemoryDllLoader::GetProc(library, name)
                               : MemoryDllLoader::GetProcByOrdinal(library, ordinal);
    }

    static void Free(void* module, void*) {
        if (module != &runtimeModule)
            delete static_cast<MemoryDllHandle*>(module);
    }
};

MemoryDllHandle AppendedArchiveReader::LoadLibraryEntry(CFile& file, const ArchiveEntry& entry) {
    // Failed loads are remembered as null too, so a broken library is read and tried once per
    // ReadFrom.
    if (const auto loaded = m_loadedEntries.find(&entry); loaded != m_loadedEntries.end())
        return loaded->second;
    // A library that imports itself, directly or round a ring, is not found;
    // nor one deeper than a crafted archive's chain should take the stack.
    constexpr size_t kDeepestImport = 16;
    // The list holds the loads now in progress, outermost first. If A imports B and B imports A,
    // the inner request for A finds it here and gets null. With 16 loads open a seventeenth is
    // refused; neither refusal is recorded in m_loadedEntries.
    if (std::find(m_entriesLoading.begin(), m_entriesLoading.end(), &entry) != m_entriesLoading.end() ||
        m_entriesLoading.size() >= kDeepestImport)
        return nullptr;
    std::vector<BYTE> buffer(entry.size);
    file.Seek(entry.offset, CFile::begin);
    MemoryDllHandle library;
    // Library bytes are stored plain, so they are read without un-rotating. A short read leaves
    // the handle null.
    if (file.Read(buffer.data(), entry.size) == entry.size) {
        m_entriesLoading.push_back(&entry);
        const MemoryDllImports imports{&ArchiveImports::Load, &ArchiveImports::Lookup, &ArchiveImports::Free, this};
        library.reset(MemoryDllLoader::LoadWithCallbacks(buffer.data(), buffer.size(), imports, entry.name.GetString()),
                      MemoryDllImageDeleter());
        m_entriesLoading.pop_back();
    }
    // Outside ReadFrom the entry may belong to a caller's short-lived object, so its address is
    // not kept as a key.
    if (m_directory != nullptr)
        m_loadedEntries[&entry] = library;
    return library;
}

AppendedArchive::AppendedArchive(const CString& runtimePath) : m_runtimePath(runtimePath) {}

bool AppendedArchive::AddFile(const CString& path) {
    CFile file;
    try {
        if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary))
            return false;
        const ULONGLONG length = file.GetLength();
        // The directory stores sizes in 32 bits.
        if (length > UINT32_MAX)
            return false;
        // Only the path and size are kept; AppendEntries opens the file again by this path, which
        // also becomes the entry's name in the directory.
        m_entries.push_back({path, static_cast<uint32_t>(length), 0, nullptr});
    } catch (const CException&) {
        return false;
    }
    return true;
}

bool AppendedArchive::AddStream(CFile* stream, const CString& name) {
    if (stream == nullptr)
        return false;
    const ULONGLONG length = stream->GetLength();
    if (length > UINT32_MAX)
        return false;
    // The stream is borrowed and must live until Write. The size is its whole length while
    // AppendEntries reads on from the current position, so it must stand at its start or the short
    // read fails the write.
    m_entries.push_back({name, static_cast<uint32_t>(length), 0, stream});
    return true;
}

int AppendedArchive::Write(const CString& targetPath) {
    m_errorText.clear();
    if (m_entries.empty())
        return NoEntries;
    // Holds the result that a file error means in the current phase: copying the run time,
    // appending, then committing, which counts as copying again.
    int failure = CopyFailed;
    try {
        ReplacingFileWriter output(ToNativePath(targetPath));
        CopyRuntimeInto(ToNativePath(m_runtimePath), output);
        failure = AppendFailed;
        const int result = AppendEntries(output);
        // Leaving before Commit keeps the unfinished output from replacing the target.
        if (result != Written)
            return result;
        failure = CopyFailed;
        output.Commit();
    } catch (const UserFileError& error) {
        m_errorText = error.what();
        return failure;
    }
    return Written;
}

int AppendedArchive::AppendEntries(ReplacingFileWriter& output) {
    try {
        for (ArchiveEntry& entry : m_entries) {
            const uint64_t position = output.BytesWritten();
            // The position is tested first so that the subtraction cannot wrap. At position
            // 4294967000 an entry may have at most 295 bytes.
            if (position > UINT32_MAX || entry.size > UINT32_MAX - position)
                return AppendFailed;
            // Counted from the start of the output, run time included, which is how the reader
            // seeks.
            entry.offset = static_cast<uint32_t>(position);
            std::vector<BYTE> buffer(entry.size);
            if (entry.source != nullptr) {
                // Fewer bytes than recorded would make the entries overlap.
                if (entry.source->Read(buffer.data(), entry.size) != entry.size)
                    return AppendFailed;
                // Only stream entries are rotated, while the reader un-rotates by the name's
                // ending; a stream therefore needs a schematic name to read back correctly.
                RotateArchiveBytes(buffer.data(), buffer.size());
                output.Write(buffer.data(), buffer.size());
                continue;
            }
            CFile input;
            if (!input.Open(entry.name, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary))
                return FileEntryFailed;
            // A file that shrank since AddFile fails here; one that grew is cut to the recorded
            // size.
            if (input.Read(buffer.data(), entry.size) != entry.size)
                return FileEntryFailed;
            output.Write(buffer.data(), buffer.size());
        }
    } catch (const CException&) {
        return AppendFailed;
    }
    // Each record ends with its name length, and the count and marker come last, so that the
    // reader can find everything from the end of the file backwards.
    std::vector<BYTE> directory;
    for (const ArchiveEntry& entry : m_entries) {
        PutUInt32(directory, entry.offset);
        PutUInt32(directory, entry.size);
        directory.insert(directory.end(), entry.name.GetString(), entry.name.GetString() + entry.name.GetLength());
        PutUInt32(directory, static_cast<uint32_t>(entry.name.GetLength()));
    }
    PutUInt32(directory, static_cast<uint32_t>(m_entries.size()));
    directory.insert(directory.end(), ArchiveMarker, ArchiveMarker + 4);
    output.Write(directory.data(), directory.size());
    return Written;
}
