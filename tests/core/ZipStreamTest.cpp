/*
 * Loads and stores zipped schematic streams and compares the bytes that come out with those that
 * went in. Containers for loading come from a Python script run as a command; containers made here
 * are checked with unzip and then loaded again. The second argument of the stream and of OpenPath
 * picks the direction: true loads, false stores. Data goes through the stream's archive, and each
 * storing test calls Close before it looks at the target.
 */
#include "core/ZipStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "base/FileUtilities.h"
#include "support/TemporaryFolder.h"

namespace {

// The start of a command line: tests append a mode, paths and sizes, each after a space.
const std::string Oracle = "/usr/bin/python3 " + SourcePath("tests/oracles/zip_stream.py").string();

// Rewinds after writing, so that a loader starts at the first byte. The result points to the
// caller's own file, which must outlive its use.
CMemFile* MemoryFileOf(const Bytes& bytes, CMemFile& file) {
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.SeekToBegin();
    return &file;
}

// Asks for one byte more than expected, so that a stream that runs too long shows as well as one
// that is too short. For 5000 expected bytes the buffer holds 5001, and a correct stream shrinks
// it to 5000.
Bytes ReadEverything(CArchive& archive, size_t expected) {
    Bytes bytes(expected + 1);
    bytes.resize(archive.Read(bytes.data(), static_cast<UINT>(bytes.size())));
    return bytes;
}

// Repeats a ten-byte text, so the result packs well and each position has a known value. The index
// stays below 10 and does not reach the text's closing zero.
Bytes Compressible(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>("schematic "[i % 10]);
    return bytes;
}

class ZipStreamTest : public ::testing::Test {
protected:
    TemporaryFolder m_folder;
};

TEST_F(ZipStreamTest, PythonContainersLoadByteIdentical) {
    struct Case {
        const char* name;
        const char* method;
        size_t size;
    };
    // Both methods, an entry under another name, and lengths one byte apart around a million.
    const Case cases[] = {
        {"schematic.pqm", "deflated", 70000},
        {"schematic.pqm", "stored", 5000},
        {"another name.bin", "deflated", 3000},
        {"schematic.pqm", "deflated", 1000000},
        {"schematic.pqm", "deflated", 1000001},
        {"schematic.pqm", "stored", 1000001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.method + " " + std::to_string(c.size));
        const auto zip = m_folder.Path("in.zip");
        const auto plain = m_folder.Path("in.plain");
        // The entry name is quoted because one of them holds a space. A failed command must end
        // the test here: the paths are the same for each case, so the files of the case before
        // would be read instead.
        ASSERT_EQ(RunCommand(Oracle + " make " + zip.string() + " " + plain.string() + " '" + c.name + "' " +
                             c.method + " " + std::to_string(c.size)),
                  0);
        const Bytes expected = ReadFileBytes(plain);
        CMemFile target;
        MemoryFileOf(ReadFileBytes(zip), target);
        ASSERT_TRUE(IsZipStream(&target));
        ZippedSchematicStream stream(&target, true);
        EXPECT_EQ(ReadEverything(stream.GetArchive(), expected.size()), expected);
        stream.Close();

        // The same container once more from disk, which must give the same bytes as the memory
        // file.
        auto byPath = ZippedSchematicStream::OpenPath(zip.c_str(), true);
        EXPECT_EQ(ReadEverything(byPath->GetArchive(), expected.size()), expected);
        byPath->Close();
    }
}

TEST_F(ZipStreamTest, DamagedContainersAreRefused) {
    for (const char* kind : {"lying", "crc", "bomb"}) {
        SCOPED_TRACE(kind);
        const auto zip = m_folder.Path(std::string(kind) + ".zip");
        ASSERT_EQ(RunCommand(Oracle + " " + kind + " " + zip.string()), 0);
        CMemFile target;
        MemoryFileOf(ReadFileBytes(zip), target);
        // The refusal comes from the constructor, before anything can be read from the archive.
        EXPECT_THROW(ZippedSchematicStream(&target, true), CArchiveException);
        EXPECT_THROW(ZippedSchematicStream::OpenPath(zip.c_str(), true), CArchiveException);
    }
    CMemFile notZip;
    // The signature of a zip local file header with two bytes after it, far short of a whole
    // header: the signature alone must not be enough to load.
    MemoryFileOf(Bytes{'P', 'K', 3, 4, 0, 0}, notZip);
    EXPECT_THROW(ZippedSchematicStream(&notZip, true), CArchiveException);
    // A missing file is reported with the same exception type as a damaged one.
    EXPECT_THROW(ZippedSchematicStream::OpenPath(m_folder.Path("absent.zip").c_str(), true), CArchiveException);
}

TEST_F(ZipStreamTest, StoredStreamIsAZipThatUnzipAccepts) {
    const Bytes plain = Compressible(300000);
    // The argument is the step by which the memory file grows; its length starts at 0.
    CMemFile target(100000);
    {
        ZippedSchematicStream stream(&target, false);
        stream.GetArchive().Write(plain.data(), static_cast<UINT>(plain.size()));
        stream.Close();
    }
    // Storing leaves the position behind the last byte. Nothing rewinds before the next check, so
    // IsZipStream has to recognise the container from there.
    EXPECT_EQ(target.GetPosition(), target.GetLength());
    ASSERT_TRUE(IsZipStream(&target));
    // An entry that was merely stored would be larger than the plain bytes because of its headers,
    // so this shows that the data was packed.
    EXPECT_LT(target.GetLength(), plain.size());
    const Bytes packed(target.GetBufferPtr(), target.GetBufferPtr() + target.GetLength());
    const auto zip = m_folder.Path("ours.zip");
    WriteFileBytes(zip, packed);
    EXPECT_EQ(RunCommand("unzip -tq " + zip.string() + " > /dev/null"), 0);
    // Lists the entry names one to a line; grep -x wants the whole line to match, so a longer name
    // or a folder in front fails.
    EXPECT_EQ(RunCommand("unzip -Z1 " + zip.string() + " | grep -qx schematic.pqm"), 0);

    ZippedSchematicStream again(&target, true);
    EXPECT_EQ(ReadEverything(again.GetArchive(), plain.size()), plain);
    again.Close();
}

TEST_F(ZipStreamTest, FewBytesStayPlain) {
    CMemFile target;
    ZippedSchematicStream stream(&target, false);
    // Two shorts make four bytes, low byte first. So little data reaches the target as it is,
    // without a container around it.
    stream.GetArchive() << static_cast<short>(7) << static_cast<short>(9);
    stream.Close();
    const Bytes stored(target.GetBufferPtr(), target.GetBufferPtr() + target.GetLength());
    EXPECT_EQ(stored, (Bytes{7, 0, 9, 0}));
    EXPECT_FALSE(IsZipStream(&target));
}

TEST_F(ZipStreamTest, CountsAndFullHeaderFromOneStreamAgree) {
    CMemFile target;
    {
        ZippedSchematicStream stream(&target, false);
        stream.GetArchive() << static_cast<short>(12) << static_cast<short>(34);
        const Bytes rest = Compressible(20000);
        // These 20000 bytes follow the four of the two shorts and make the stream large enough to
        // become a zip.
        stream.GetArchive().Write(rest.data(), static_cast<UINT>(rest.size()));
        stream.Close();
    }
    ASSERT_TRUE(IsZipStream(&target));
    short programs = 0, parameters = 0;
    {
        // Reads the two leading numbers and closes with the rest unread; that must leave the
        // target fit for a second load.
        ZippedSchematicStream counts(&target, true);
        counts.GetArchive() >> programs >> parameters;
        counts.Close();
    }
    // The first load may have moved the position, so the second starts from the front again.
    target.SeekToBegin();
    ZippedSchematicStream full(&target, true);
    short programsAgain = 0, parametersAgain = 0;
    full.GetArchive() >> programsAgain >> parametersAgain;
    EXPECT_EQ(ReadEverything(full.GetArchive(), 20000), Compressible(20000));
    full.Close();
    EXPECT_EQ(programs, 12);
    EXPECT_EQ(parameters, 34);
    EXPECT_EQ(programsAgain, programs);
    EXPECT_EQ(parametersAgain, parameters);
}

TEST_F(ZipStreamTest, PathFormRoundTrip) {
    const auto zip = m_folder.Path("path form.zip");
    const Bytes plain = Compressible(1234);
    auto store = ZippedSchematicStream::OpenPath(zip.c_str(), false);
    store->GetArchive().Write(plain.data(), static_cast<UINT>(plain.size()));
    // The file has to be finished before unzip, a separate process, opens it.
    store->Close();
    EXPECT_EQ(RunCommand("unzip -tq '" + zip.string() + "' > /dev/null"), 0);
    auto load = ZippedSchematicStream::OpenPath(zip.c_str(), true);
    EXPECT_EQ(ReadEverything(load->GetArchive(), plain.size()), plain);
    load->Close();
}

// Starts the resident peak (VmHWM) again from the current resident size.
void ResetPeakResident() {
    // The temporary stream closes at the end of the statement, so the write is through before the
    // caller reads any figure.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A size field of /proc/self/status in bytes; 0 where the kernel does not tell.
uint64_t StatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Finding the field at position 0 means the line starts with it. The number parser skips
        // the blanks and stops at the unit: "VmRSS: 2048 kB" gives 2048 * 1024 = 2097152.
        if (line.rfind(field, 0) == 0)
            return std::stoull(line.substr(std::strlen(field))) * 1024;
    }
    return 0;
}

// A zipped stream unpacks to at most 256 MiB, straight into the block the
// archive reads: loading needs about the schematic's size, not a multiple.
TEST_F(ZipStreamTest, UnpackedSizeIsCappedAndLoadingStaysNearIt) {
    struct Case {
        const char* what;
        uint64_t size;
        bool loads;
    };
    const Case cases[] = {
        {"at the cap", MaxUnpackedSchematicBytes, true},
        {"one byte over", MaxUnpackedSchematicBytes + 1, false},
    };
    EXPECT_EQ(MaxUnpackedSchematicBytes, uint64_t{256} << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto zip = m_folder.Path("zeros.zip");
        ASSERT_EQ(RunCommand(Oracle + " zeros " + zip.string() + " " + std::to_string(c.size)), 0);
        CMemFile target;
        MemoryFileOf(ReadFileBytes(zip), target);
        if (!c.loads) {
            EXPECT_THROW(ZippedSchematicStream(&target, true), CArchiveException);
            EXPECT_THROW(ZippedSchematicStream::OpenPath(zip.c_str(), true), CArchiveException);
            continue;
        }
        ResetPeakResident();
        // Measured with the packed container already in memory, so that the difference below
        // covers just the loading.
        const uint64_t before = StatusBytes("VmRSS:");
        {
            ZippedSchematicStream stream(&target, true);
            // Starts at 1, so the 0 expected below must come from the read.
            BYTE last = 1;
            // Jumps to the last byte instead of reading everything, since a buffer for the whole
            // content would itself raise the peak being measured.
            stream.GetArchive().GetFile()->Seek(static_cast<LONGLONG>(c.size - 1), CFile::begin);
            EXPECT_EQ(stream.GetArchive().GetFile()->Read(&last, 1), 1u);
            EXPECT_EQ(last, 0);
            EXPECT_EQ(stream.GetArchive().GetFile()->GetLength(), c.size);
            const uint64_t peak = StatusBytes("VmHWM:");
            // Without both figures the memory check is left out. At the cap the limit is 256 + 64
            // + 16 = 336 MiB, so a second full copy, 512 MiB in all, would fail.
            if (before > 0 && peak > 0) {
                // The block itself, the sanitizer's shadow of it and a little more.
                EXPECT_LT(peak - before, c.size + c.size / 4 + (uint64_t{16} << 20))
                    << "peak " << peak << " from " << before;
            }
            stream.Close();
        }
    }
}

}  // namespace
