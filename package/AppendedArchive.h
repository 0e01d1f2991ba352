// The archive appended to a copy of the run-time library: the schematic stream
// and the user libraries of an exported plug-in. Layout in docs/formats.md.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dynlib/MemoryDllLoader.h"
#include "platform/mfc/File.h"
#include "platform/mfc/String.h"

class ReplacingFileWriter;

// Bits each byte of a schematic entry is turned by, indexed by its position modulo 4.
constexpr std::array<uint8_t, 4> ArchiveRotationTable{3, 6, 1, 5};

constexpr char ArchiveMarker[4] = {'P', 'Q', 'X', 'V'};

// Rotation of an entry's bytes, position counted from the entry's first byte.
void RotateArchiveBytes(BYTE* bytes, size_t count, size_t firstPosition = 0);
void UnrotateArchiveBytes(BYTE* bytes, size_t count, size_t firstPosition = 0);

// Reads up to n bytes, un-rotated as the entry's first bytes; returns the count read.
UINT ReadRotated(CFile& file, BYTE* buffer, UINT n);

struct ArchiveEntry {
    CString name;
    uint32_t size = 0;
    uint32_t offset = 0;
    // Writer only: the stream whose bytes become the entry, or null for a file entry.
    CFile* source = nullptr;
};

enum class ArchiveEntryKind { Schematic,
                              Library,
                              Ignored };

// ".tks" is the schematic, ".dll" and ".so" are libraries; endings are case-sensitive.
ArchiveEntryKind GetArchiveEntryKind(const CString& name);

class AppendedArchiveReader {
public:
    // A file that cannot be opened or holds no archive leaves the reader empty.
    void Read(LPCTSTR path);
    void ReadFrom(CFile& file);

    // The records from the last directory record to the first. False, and no
    // records, when the marker is missing, the count is 0 or any record does
    // not fit the file.
    static bool ReadDirectory(CFile& file, std::vector<ArchiveEntry>& entries);
    void LoadEntry(CFile& file, const ArchiveEntry& entry);

    bool IsEmpty() const { return m_schematicFiles.empty() && m_libraries.empty(); }

    std::vector<std::unique_ptr<CMemFile>> m_schematicFiles;
    LoadedLibraryMap m_libraries;

private:
    friend struct ArchiveImports;

    // While ReadFrom runs: the directory and file a Windows library's imports
    // are looked for in, by entry file name without case.
    const std::vector<ArchiveEntry>* m_directory = nullptr;
    CFile* m_file = nullptr;
    std::map<const ArchiveEntry*, MemoryDllHandle> m_loadedEntries;
    std::vector<const ArchiveEntry*> m_entriesLoading;

    MemoryDllHandle LoadLibraryEntry(CFile& file, const ArchiveEntry& entry);
};

class AppendedArchive {
public:
    enum Result { Written = 0,
                  NoEntries = 1,
                  CopyFailed = 2,
                  AppendFailed = 3,
                  FileEntryFailed = 4 };

    explicit AppendedArchive(const CString& runtimePath);

    // Size taken now; false when the file cannot be opened or is too large.
    bool AddFile(const CString& path);
    // The stream's bytes from its current position; size taken now; false for null.
    bool AddStream(CFile* stream, const CString& name);

    // Copies the run time and appends the entries through ReplacingFileWriter
    // (platform/win/UserFile.h): the target is replaced only by a whole
    // plug-in. One of Result.
    int Write(const CString& targetPath);
    // "PATH: reason" of the file error behind the last failed Write; empty
    // when the failure was not a file error.
    const std::string& GetErrorText() const { return m_errorText; }

    const std::vector<ArchiveEntry>& GetEntries() const { return m_entries; }

private:
    int AppendEntries(ReplacingFileWriter& output);

    CString m_runtimePath;
    std::vector<ArchiveEntry> m_entries;
    std::string m_errorText;
};
