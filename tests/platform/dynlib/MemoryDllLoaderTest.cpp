/*
 * Loads shared libraries from byte buffers and checks what the process holds afterwards: its
 * memory map, an environment variable that follows the sample library's life, functions found by
 * name, and the last error. The library bytes come from test data files, and some are altered
 * before loading to provoke a refusal. The later tests put libraries behind a base file, read them
 * back with AppendedArchiveReader, and look functions up in its map and through EngineServices.
 * The last error outlives a call, so it is cleared before a call whose error is checked.
 */
#include "platform/dynlib/MemoryDllLoader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/EngineServices.h"
#include "engine/UserLibraries.h"
#include "package/AppendedArchive.h"
#include "platform/arch/BuildArchitecture.h"
#include "support/LoadedLibraries.h"
#include "support/TemporaryFolder.h"

namespace {

// A missing or empty file is recorded as a failure with EXPECT, since ASSERT cannot be used in a
// function that returns a value; the caller still gets the empty bytes.
Bytes LibraryBytes(const std::string& name) {
    const Bytes bytes = ReadFileBytes(BinaryPath("tests/data/memlib/lib" + name + ".so"));
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// Collects the lines of this process's memory map that contain the fragment. An empty result
// therefore means that nothing of that name is mapped now.
std::string MappedLines(const std::string& fragment) {
    const Bytes maps = ReadFileBytes("/proc/self/maps");
    std::string text(maps.begin(), maps.end()), found;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // Without a final newline, end is npos and the length is huge; substr cuts it to what is
        // left of the text.
        const std::string line = text.substr(start, end - start);
        if (line.find(fragment) != std::string::npos)
            found += line + "\n";
        // npos + 1 would wrap to 0 and start the search over, so the last line moves start to the
        // end of the text instead.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return found;
}

using AddFunction = int (*)(int, int);

TEST(MemoryDllLoader, LoadsFromABufferAsAMemoryFile) {
    const Bytes bytes = LibraryBytes("tk_memlib_sample");
    // The variable is cleared first, so that "constructed" can only come from this load and not
    // from an earlier one in the same process.
    unsetenv("TK_MEMLIB_STATE");
    MemoryDllImage* image = MemoryDllLoader::Load(bytes.data(), bytes.size(), "tk-sample-image");
    ASSERT_NE(image, nullptr) << MemoryDllLoader::GetLastError();
    EXPECT_STREQ(std::getenv("TK_MEMLIB_STATE"), "constructed");
    EXPECT_NE(MappedLines("/memfd:tk-sample-image"), "");
    EXPECT_EQ(MappedLines("libtk_memlib_sample.so"), "") << "the library came from memory, not from its file";

    auto add = reinterpret_cast<AddFunction>(MemoryDllLoader::GetProc(image, "TkSampleAdd"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 40), 42);
    auto magic = reinterpret_cast<int (*)()>(MemoryDllLoader::GetProc(image, "tksamplemagic"));
    ASSERT_NE(magic, nullptr) << "a name differing in letter case is found";
    EXPECT_EQ(magic(), 0x5A17);
    // Clearing the error shows that the code checked below was set by the failed lookup.
    MemoryDllLoader::SetLastError(0);
    EXPECT_EQ(MemoryDllLoader::GetProc(image, "TkSampleMissing"), nullptr);
    EXPECT_EQ(MemoryDllLoader::GetLastError(), ERROR_PROC_NOT_FOUND);

    MemoryDllLoader::Free(image);
    // Free must both run the library's unload code and remove its mapping; the variable shows the
    // first and the memory map the second.
    EXPECT_STREQ(std::getenv("TK_MEMLIB_STATE"), "destructed");
    EXPECT_EQ(MappedLines("/memfd:tk-sample-image"), "");
    MemoryDllLoader::Free(nullptr);
}

TEST(MemoryDllLoader, RefusedImagesSayWhy) {
    // Zeros after the two letters make the buffer long enough for a header, so it is refused for
    // its content and not for its size.
    Bytes windows(4096, 0);
    windows[0] = 'M';
    windows[1] = 'Z';
    Bytes wrongMachine = LibraryBytes("tk_memlib_sample");
    // The field is little-endian, so changing its low byte is enough: 0x3E is x86-64 and 0x03 is
    // 386.
    wrongMachine[18] = kBuildArchitecture == 2 ? 0x03 : 0x3E;  // e_machine: the other architecture's
    Bytes executable = LibraryBytes("tk_memlib_sample");
    executable[16] = 0x02;  // e_type: ET_EXEC
    Bytes tablesOutside = LibraryBytes("tk_memlib_sample");
    // e_phoff far beyond the buffer: 8 bytes at 32 in a 64-bit file, 4 at 28 in a 32-bit one.
    const size_t tablesAt = kBuildArchitecture == 2 ? 32 : 28;
    // The low byte and a high byte are set. With zeros between them the offset is 0x7F0000000000F0
    // in a 64-bit file and 0x7F0000F0 in a 32-bit one, both still positive if read as signed.
    tablesOutside[tablesAt] = 0xF0;
    tablesOutside[tablesAt + (kBuildArchitecture == 2 ? 6 : 3)] = 0x7F;
    Bytes truncated = LibraryBytes("tk_memlib_sample");
    // An ELF header takes 52 bytes in a 32-bit file and 64 in a 64-bit one, so 40 bytes keep the
    // identification but not the whole header.
    truncated.resize(40);
    struct Case {
        const char* what;
        Bytes bytes;
        DWORD error;
    };
    // The damaged headers share one error. The last two files are left unaltered and fail on what
    // they need from elsewhere: a library that is absent, or a symbol that nothing defines.
    const Case cases[] = {
        {"MZ", windows, ERROR_BAD_EXE_FORMAT},
        {"wrong machine", wrongMachine, ERROR_BAD_EXE_FORMAT},
        {"not a shared object", executable, ERROR_BAD_EXE_FORMAT},
        {"tables outside the buffer", tablesOutside, ERROR_BAD_EXE_FORMAT},
        {"shorter than a header", truncated, ERROR_BAD_EXE_FORMAT},
        {"missing dependency", LibraryBytes("tk_memlib_needs_dependency"), ERROR_MOD_NOT_FOUND},
        {"unresolved symbol", LibraryBytes("tk_memlib_unresolved"), ERROR_PROC_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDllLoader::SetLastError(0);
        EXPECT_EQ(MemoryDllLoader::Load(c.bytes.data(), c.bytes.size()), nullptr);
        EXPECT_EQ(MemoryDllLoader::GetLastError(), c.error);
    }
    EXPECT_EQ(MemoryDllLoader::Load(nullptr, 0), nullptr);
}

// Equal bytes must not lead to a shared handle, or freeing one image would affect the other.
TEST(MemoryDllLoader, TwoImagesOfOneLibraryStayApart) {
    const Bytes bytes = LibraryBytes("tk_memlib_sample");
    MemoryDllImage* first = MemoryDllLoader::Load(bytes.data(), bytes.size());
    MemoryDllImage* second = MemoryDllLoader::Load(bytes.data(), bytes.size());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->handle, second->handle);
    MemoryDllLoader::Free(first);
    MemoryDllImage* third = MemoryDllLoader::Load(bytes.data(), bytes.size());
    ASSERT_NE(third, nullptr);
    // The third image is compared with the second, which is still loaded. The first handle is
    // already freed, so its value may be used again and comparing with it would prove nothing.
    EXPECT_NE(third->handle, second->handle);
    MemoryDllLoader::Free(second);
    MemoryDllLoader::Free(third);
}

// The archive reader loads library entries; functions are found through its map.
TEST(MemoryDllLoader, ArchiveLibrariesAreFoundThroughTheMap) {
    TemporaryFolder folder;
    const Bytes sample = LibraryBytes("tk_memlib_sample");
    const Bytes other = LibraryBytes("tk_memlib_unresolved");
    // The base file is plain filler; it is only the front part that the archive is appended to and
    // is never loaded.
    WriteFileBytes(folder.Path("runtime.so"), Bytes(128, 0x90));
    const auto libraryPath = folder.Path("user.so");
    WriteFileBytes(libraryPath, sample);
    const auto otherPath = folder.Path("other.so");
    WriteFileBytes(otherPath, other);
    CMemFile schematic;
    schematic.Write("abc", 3);
    // Writing leaves the position at the end of the memory file, so it goes back to the start for
    // the archive to read the content from there.
    schematic.SeekToBegin();

    AppendedArchive archive(folder.Path("runtime.so").c_str());
    ASSERT_TRUE(archive.AddStream(&schematic, "mod.tks"));
    ASSERT_TRUE(archive.AddFile(libraryPath.c_str()));
    ASSERT_TRUE(archive.AddFile(otherPath.c_str()));
    ASSERT_EQ(archive.Write(folder.Path("plugin.so").c_str()), 0);
    // With the file gone, the functions found below can only come from the bytes stored in the
    // archive.
    std::filesystem::remove(libraryPath);

    AppendedArchiveReader reader;
    reader.Read(folder.Path("plugin.so").c_str());
    // Both libraries count, also the one that cannot be loaded; the schematic stream is not among
    // them.
    ASSERT_EQ(reader.m_libraries.size(), 2u);
    bool loaded = false;
    auto add = reinterpret_cast<AddFunction>(
        FindLoadedLibraryFunction(reader.m_libraries, libraryPath.c_str(), "TkSampleAdd", loaded));
    EXPECT_TRUE(loaded);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(1, 2), 3);
    // The flag is still true from the lookup above, so this also checks that a failed lookup sets
    // it to false.
    EXPECT_EQ(FindLoadedLibraryFunction(reader.m_libraries, otherPath.c_str(), "TkCallsNowhere", loaded), nullptr);
    EXPECT_FALSE(loaded) << "a library that failed to load is kept as null";
    EXPECT_EQ(FindLoadedLibraryFunction(reader.m_libraries, "absent.so", "TkSampleAdd", loaded), nullptr);
    EXPECT_FALSE(loaded);

    // The engine's services find them too, though no file is left on disk.
    EngineServices services;
    services.AdoptLoadedLibraries(reader.m_libraries);
    uint8_t found = 0;
    add = reinterpret_cast<AddFunction>(GetUserLibraryFunction(services, libraryPath.c_str(), "tksampleadd", &found, CString()));
    EXPECT_EQ(found, 1);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(4, 5), 9);
    // The found flag tells about the library, not the function: a missing name gives null while
    // the flag stays 1.
    EXPECT_EQ(GetUserLibraryFunction(services, libraryPath.c_str(), "TkSampleMissing", &found, CString()), nullptr);
    EXPECT_EQ(found, 1);
}

// Two library records of one name: the directory is walked from its end, so
// the earlier record loads last and stays.
TEST(MemoryDllLoader, SameNamedLibrariesKeepTheEarlierRecord) {
    TemporaryFolder folder;
    const Bytes sample = LibraryBytes("tk_memlib_sample");
    const Bytes other = LibraryBytes("tk_memlib_dependency");
    Bytes blob(64, 0x90);
    // Writes the value as four bytes, lowest first: 64 becomes 40 00 00 00 in hexadecimal.
    auto put = [&](uint32_t value) {
        for (int i = 0; i < 4; ++i)
            blob.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    const uint32_t sampleOffset = 64;
    blob.insert(blob.end(), sample.begin(), sample.end());
    // Taken before the second library is appended, when the size of the blob is exactly where that
    // library will start.
    const auto otherOffset = static_cast<uint32_t>(blob.size());
    blob.insert(blob.end(), other.begin(), other.end());
    const std::string name = "lib.so";
    // Each record is offset, size, name, name length. The length comes after the name because a
    // reader walking backwards must know it before it can step over the name.
    for (auto [offset, size] : {std::pair{sampleOffset, sample.size()}, std::pair{otherOffset, other.size()}}) {
        put(offset);
        put(static_cast<uint32_t>(size));
        blob.insert(blob.end(), name.begin(), name.end());
        put(static_cast<uint32_t>(name.size()));
    }
    // The record count and the four-letter mark close the file, where a reader starting from the
    // end meets them first.
    put(2);
    blob.insert(blob.end(), {'P', 'Q', 'X', 'V'});
    WriteFileBytes(folder.Path("plugin.so"), blob);

    AppendedArchiveReader reader;
    reader.Read(folder.Path("plugin.so").c_str());
    bool loaded = false;
    // Only the sample has TkSampleAdd and only the other library is asked for TkDependencyValue,
    // so the two lookups tell which record was kept under the shared name.
    EXPECT_NE(FindLoadedLibraryFunction(reader.m_libraries, "lib.so", "TkSampleAdd", loaded), nullptr);
    EXPECT_EQ(FindLoadedLibraryFunction(reader.m_libraries, "lib.so", "TkDependencyValue", loaded), nullptr);
}

}  // namespace
