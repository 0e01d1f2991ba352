/*
 * Checks archives that are appended to a runtime file, both as AppendedArchive writes them and as
 * AppendedArchiveReader finds them again. The layout is the untouched runtime, the entries' data,
 * one directory record per entry, a count and a four-letter marker. Schematics are stored with
 * their bytes rotated and files as they are. RawArchive builds the same layout by hand, so that a
 * test can put false numbers into the directory. A Python script serves as a second
 * implementation, reading an archive from the writer and writing one for the reader.
 */
#include "package/AppendedArchive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "support/TemporaryFolder.h"

namespace {

// Multiplying by 37, which is odd, runs through all 256 byte values before repeating, and the i >>
// 8 term moves each further block on by one. With seed 1 the bytes start 1, 38, 75, and byte 256
// is 2, so data shifted by a whole block is noticed too.
Bytes Pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 37 + (i >> 8));
    return bytes;
}

void PutUInt32(Bytes& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The name length is kept apart from the name so that a test can store one that does not match.
struct RawRecord {
    uint32_t offset;
    uint32_t size;
    std::string name;
    uint32_t nameLength;
};

// An archive built by hand: prefix, data, then the given records as they are.
Bytes RawArchive(const Bytes& prefixAndData, const std::vector<RawRecord>& records, uint32_t count, const char* marker = "PQXV") {
    // The length follows its name, so records can be walked backwards from the trailer. All
    // numbers are stored low byte first, and the marker goes in without its closing zero.
    Bytes bytes = prefixAndData;
    for (const RawRecord& record : records) {
        PutUInt32(bytes, record.offset);
        PutUInt32(bytes, record.size);
        bytes.insert(bytes.end(), record.name.begin(), record.name.end());
        PutUInt32(bytes, record.nameLength);
    }
    PutUInt32(bytes, count);
    bytes.insert(bytes.end(), marker, marker + 4);
    return bytes;
}

Bytes Rotated(Bytes bytes) {
    RotateArchiveBytes(bytes.data(), bytes.size());
    return bytes;
}

Bytes MemFileBytes(CMemFile& file) {
    return Bytes(file.GetBufferPtr(), file.GetBufferPtr() + file.GetLength());
}

// Each test gets its own fixture object and so its own folder, which lets FilesInFolder reveal a
// temporary file left behind. ReadBytes writes archive.bin there, which counts as well.
class AppendedArchiveTest : public ::testing::Test {
protected:
    std::filesystem::path Write(const std::string& name, const Bytes& bytes) {
        const auto path = m_folder.Path(name);
        WriteFileBytes(path, bytes);
        return path;
    }
    AppendedArchiveReader ReadBytes(const Bytes& bytes) {
        AppendedArchiveReader reader;
        reader.Read(Write("archive.bin", bytes).c_str());
        return reader;
    }
    size_t FilesInFolder() const {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(m_folder.Path()),
                                                 std::filesystem::directory_iterator()));
    }

    TemporaryFolder m_folder;
};

TEST(ArchiveRotation, TurnsEachByteByItsPositionsCountAndBack) {
    Bytes bytes{0x81, 0x81, 0x81, 0x81, 0x01};
    RotateArchiveBytes(bytes.data(), bytes.size());
    // The left turns are 3, 6, 1 and 5 bits, and the fifth byte starts again with 3. 0x81 turned
    // by 3 is 0x0C; with a bit set at either end, a plain shift would lose one.
    EXPECT_EQ(bytes, (Bytes{0x0C, 0x60, 0x03, 0x30, 0x08}));
    UnrotateArchiveBytes(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, (Bytes{0x81, 0x81, 0x81, 0x81, 0x01}));
}

TEST_F(AppendedArchiveTest, StreamAndFileEntriesRoundTrip) {
    const Bytes runtime = Pattern(5000, 1);
    const Bytes schematic = Pattern(3001, 9);
    const Bytes library = Pattern(777, 3);
    const auto runtimePath = Write("runtime.so", runtime);
    const auto libraryPath = Write("user.inf", library);
    CMemFile stream;
    stream.Write(schematic.data(), static_cast<UINT>(schematic.size()));
    // Writing leaves the position at the end, and the archive reads the stream from where it
    // stands, so without this no schematic bytes would be left to read.
    stream.SeekToBegin();

    AppendedArchive archive(runtimePath.c_str());
    ASSERT_TRUE(archive.AddStream(&stream, "mod.tks"));
    ASSERT_TRUE(archive.AddFile(libraryPath.c_str()));
    const auto target = m_folder.Path("out.so");
    ASSERT_EQ(archive.Write(target.c_str()), AppendedArchive::Written);

    const Bytes written = ReadFileBytes(target);
    ASSERT_GE(written.size(), runtime.size() + schematic.size() + library.size());
    EXPECT_TRUE(std::equal(runtime.begin(), runtime.end(), written.begin()));
    const auto schematicStart = written.begin() + static_cast<long>(runtime.size());
    EXPECT_EQ(Bytes(schematicStart, schematicStart + static_cast<long>(schematic.size())), Rotated(schematic));
    // The library lies behind the schematic at 5000 + 3001 = 8001 and is compared without
    // rotation. cmp skips nothing in the first file and 8001 bytes in the second, then compares
    // 777.
    const std::string cmp = "cmp --ignore-initial=0:" + std::to_string(runtime.size() + schematic.size()) +
                            " --bytes=" + std::to_string(library.size()) + " " + libraryPath.string() + " " + target.string();
    EXPECT_EQ(RunCommand(cmp), 0);
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::status(runtimePath).permissions());

    AppendedArchiveReader reader;
    reader.Read(target.c_str());
    // The .inf entry is in the archive but is neither a schematic nor a library, so the reader
    // leaves it out.
    ASSERT_EQ(reader.m_schematicFiles.size(), 1u);
    EXPECT_EQ(MemFileBytes(*reader.m_schematicFiles[0]), schematic);
    EXPECT_EQ(reader.m_schematicFiles[0]->GetPosition(), 0u);
    EXPECT_TRUE(reader.m_libraries.empty());
    EXPECT_EQ(FilesInFolder(), 3u) << "the private copy was renamed, not left behind";
}

TEST_F(AppendedArchiveTest, DirectoryEdgeCases) {
    const Bytes data = Pattern(64, 5);
    const Bytes stored = Rotated(Bytes(data.begin(), data.begin() + 16));
    Bytes prefix = Pattern(100, 2);
    prefix.insert(prefix.end(), stored.begin(), stored.end());
    struct Case {
        const char* what;
        Bytes archive;
        size_t schematics;
    };
    // Data starts at 100, behind the prefix. The explicit lengths 12 and 10 keep the zero byte
    // inside the name, where a plain literal would end. The name is cut there before its ending is
    // judged, so "mod.tks\0.inf" counts as a schematic and "a.inf\0.tks" does not.
    const Case cases[] = {
        {"count 0", RawArchive(prefix, {}, 0), 0},
        {"missing marker", RawArchive(prefix, {{100, 16, "mod.tks", 7}}, 1, "PQXW"), 0},
        {"upper-case ending is ignored", RawArchive(prefix, {{100, 16, "mod.TKS", 7}}, 1), 0},
        {"a plain entry", RawArchive(prefix, {{100, 16, "mod.tks", 7}}, 1), 1},
        {"a zero byte cuts the name", RawArchive(prefix, {{100, 16, std::string("mod.tks\0.inf", 12), 12}}, 1), 1},
        {"a zero byte cuts a schematic name", RawArchive(prefix, {{100, 16, std::string("a.inf\0.tks", 10), 10}}, 1), 0},
        {"too short for a trailer", Bytes{'P', 'Q', 'X', 'V'}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppendedArchiveReader reader = ReadBytes(c.archive);
        ASSERT_EQ(reader.m_schematicFiles.size(), c.schematics);
        if (c.schematics == 1) {
            EXPECT_EQ(MemFileBytes(*reader.m_schematicFiles[0]), Bytes(data.begin(), data.begin() + 16));
        }
    }
}

TEST_F(AppendedArchiveTest, CorruptDirectoriesGiveNoEntries) {
    const Bytes prefix = Pattern(200, 4);
    struct Case {
        const char* what;
        Bytes archive;
    };
    // Only a trailer follows the prefix, with a count that is negative when read as a signed
    // 32-bit number.
    Bytes huge = prefix;
    PutUInt32(huge, 0x80000000u);
    huge.insert(huge.end(), {'P', 'Q', 'X', 'V'});
    // The data is 200 bytes long, so 150 + 51 = 201 is one too many. In the wrapping case
    // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, which would pass a check done in that width. In the
    // last case the good record must be dropped along with the bad one.
    const Case cases[] = {
        {"name length past the directory", RawArchive(prefix, {{0, 16, "mod.tks", 5000}}, 1)},
        {"name length of the whole file", RawArchive(prefix, {{0, 16, "mod.tks", 231}}, 1)},
        {"negative name length", RawArchive(prefix, {{0, 16, "mod.tks", 0xFFFFFFF0u}}, 1)},
        {"offset + size past the data", RawArchive(prefix, {{150, 51, "mod.tks", 7}}, 1)},
        {"size beyond the file", RawArchive(prefix, {{0, 0xFFFFFFF0u, "mod.tks", 7}}, 1)},
        {"offset and size wrap 32 bits", RawArchive(prefix, {{0xFFFFFFF0u, 0x20, "mod.tks", 7}}, 1)},
        {"count 2^31", huge},
        {"count one more than the records", RawArchive(prefix, {{0, 16, "mod.tks", 7}}, 2)},
        {"one good record, one bad", RawArchive(prefix, {{0, 16, "mod.tks", 7}, {0, 500, "b.tks", 5}}, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = Write("corrupt.bin", c.archive);
        CFile file(path.c_str(), CFile::modeRead);
        std::vector<ArchiveEntry> entries;
        EXPECT_FALSE(AppendedArchiveReader::ReadDirectory(file, entries));
        EXPECT_TRUE(entries.empty());
        AppendedArchiveReader reader = ReadBytes(c.archive);
        EXPECT_TRUE(reader.IsEmpty());
    }
}

TEST_F(AppendedArchiveTest, MissingFileGivesAnEmptyReader) {
    AppendedArchiveReader reader;
    // Nothing was written under this name, so Read must take a failed open without letting an
    // exception out.
    reader.Read(m_folder.Path("absent.so").c_str());
    EXPECT_TRUE(reader.IsEmpty());
}

TEST_F(AppendedArchiveTest, WriterResultCodesLeaveNoTemporaryFile) {
    const auto runtimePath = Write("runtime.so", Pattern(300, 1));
    const auto entryPath = Write("lib.so", Pattern(50, 2));
    const auto target = m_folder.Path("out.so");

    AppendedArchive empty(runtimePath.c_str());
    EXPECT_EQ(empty.Write(target.c_str()), AppendedArchive::NoEntries);

    // A missing runtime is accepted when the archive is set up and shows only in Write.
    AppendedArchive missingRuntime(m_folder.Path("nothing.so").c_str());
    ASSERT_TRUE(missingRuntime.AddFile(entryPath.c_str()));
    EXPECT_EQ(missingRuntime.Write(target.c_str()), AppendedArchive::CopyFailed);

    AppendedArchive vanishedFile(runtimePath.c_str());
    const auto vanishing = Write("gone.so", Pattern(10, 3));
    ASSERT_TRUE(vanishedFile.AddFile(vanishing.c_str()));
    std::filesystem::remove(vanishing);
    EXPECT_EQ(vanishedFile.Write(target.c_str()), AppendedArchive::FileEntryFailed);

    AppendedArchive shrunkFile(runtimePath.c_str());
    const auto shrinking = Write("shrinks.so", Pattern(100, 3));
    ASSERT_TRUE(shrunkFile.AddFile(shrinking.c_str()));
    // AddFile saw 100 bytes and Write finds 60. The size noted earlier must still hold, or the
    // directory would promise data that is not there.
    Write("shrinks.so", Pattern(60, 3));
    EXPECT_EQ(shrunkFile.Write(target.c_str()), AppendedArchive::FileEntryFailed);

    CMemFile stream;
    const Bytes bytes = Pattern(100, 7);
    stream.Write(bytes.data(), 100);
    AppendedArchive shortStream(runtimePath.c_str());
    ASSERT_TRUE(shortStream.AddStream(&stream, "mod.tks"));
    // Only 60 of the 100 bytes lie ahead of the position, so the stream runs out during the copy.
    stream.Seek(40, CFile::begin);
    EXPECT_EQ(shortStream.Write(target.c_str()), AppendedArchive::AppendFailed);

    EXPECT_FALSE(AppendedArchive(runtimePath.c_str()).AddStream(nullptr, "mod.tks"));
    EXPECT_FALSE(AppendedArchive(runtimePath.c_str()).AddFile(m_folder.Path("absent").c_str()));

    EXPECT_FALSE(std::filesystem::exists(target));
    // The removed gone.so is not among the three, and none of the failed writes left a private
    // copy.
    EXPECT_EQ(FilesInFolder(), 3u) << "runtime.so, lib.so, shrinks.so only";
}

TEST_F(AppendedArchiveTest, PythonOracleReadsOursAndWritesOneWeRead) {
    const Bytes runtime = Pattern(4096, 11);
    const Bytes schematic = Pattern(999, 12);
    const auto runtimePath = Write("runtime.so", runtime);
    const auto extraPath = Write("notes.inf", Pattern(33, 13));
    CMemFile stream;
    stream.Write(schematic.data(), static_cast<UINT>(schematic.size()));
    stream.SeekToBegin();
    AppendedArchive archive(runtimePath.c_str());
    ASSERT_TRUE(archive.AddStream(&stream, "mod.tks"));
    ASSERT_TRUE(archive.AddFile(extraPath.c_str()));
    const auto ours = m_folder.Path("ours.so");
    ASSERT_EQ(archive.Write(ours.c_str()), 0);

    const std::string oracle = "/usr/bin/python3 " + SourcePath("tests/oracles/appended_archive.py").string();
    const auto listing = m_folder.Path("listing.txt");
    ASSERT_EQ(RunCommand(oracle + " list " + ours.string() + " > " + listing.string()), 0);
    const Bytes text = ReadFileBytes(listing);
    // The schematic starts right after the 4096 runtime bytes and the file at 4096 + 999 = 5095. A
    // stream entry carries the name it was given, a file entry its full path.
    const std::string expected = "mod.tks 4096 999\n" + extraPath.string() + " 5095 33\n";
    EXPECT_EQ(std::string(text.begin(), text.end()), expected);
    const auto extracted = m_folder.Path("mod.out");
    ASSERT_EQ(RunCommand(oracle + " extract " + ours.string() + " mod.tks " + extracted.string()), 0);
    EXPECT_EQ(ReadFileBytes(extracted), schematic);

    // Now the other way round: the script gets the plain schematic and does the rotation itself,
    // which the reader must undo.
    const auto schematicPath = Write("plain.bin", schematic);
    const auto theirs = m_folder.Path("theirs.so");
    ASSERT_EQ(RunCommand(oracle + " write " + runtimePath.string() + " " + theirs.string() + " --stream mod.tks=" +
                         schematicPath.string() + " --file " + extraPath.string()),
              0);
    AppendedArchiveReader reader;
    reader.Read(theirs.c_str());
    ASSERT_EQ(reader.m_schematicFiles.size(), 1u);
    EXPECT_EQ(MemFileBytes(*reader.m_schematicFiles[0]), schematic);
}

// The dot belongs to the ending, so the bare name "so" is ignored. Both .dll and .so count as
// libraries, whatever the platform.
TEST(ArchiveEntryKinds, EndingsAreCaseSensitive) {
    EXPECT_EQ(GetArchiveEntryKind("mod.tks"), ArchiveEntryKind::Schematic);
    EXPECT_EQ(GetArchiveEntryKind("mod.TKS"), ArchiveEntryKind::Ignored);
    EXPECT_EQ(GetArchiveEntryKind("C:\\libs\\user.dll"), ArchiveEntryKind::Library);
    EXPECT_EQ(GetArchiveEntryKind("/opt/libuser.so"), ArchiveEntryKind::Library);
    EXPECT_EQ(GetArchiveEntryKind("/opt/libuser.SO"), ArchiveEntryKind::Ignored);
    EXPECT_EQ(GetArchiveEntryKind("readme.inf"), ArchiveEntryKind::Ignored);
    EXPECT_EQ(GetArchiveEntryKind("so"), ArchiveEntryKind::Ignored);
}

}  // namespace
