/*
 * Checks the byte format of the plugin header against written-back values, hand-made bytes,
 * shortened streams and headers made by a separate Python script. A full stream holds the fields,
 * the image list, the module record, the preset manager path and the delay path, and it must be
 * read in that order. The helpers supply a filled header, a field-by-field comparison and PNG
 * bytes. Several tests finish by checking that no bytes are left, which catches a reader that
 * takes too few.
 */
#include "package/PluginHeader.h"

#include <gtest/gtest.h>

#include <climits>

#include "core/InstCustom.h"
#include "core/SchematicIO.h"
#include "drawing/SchematicImageList.h"
#include "engine/Synth.h"
#include "support/TemporaryFolder.h"

namespace {

// Mixes in values that are easy to store wrongly: a negative parameter count, an id with a byte
// above 0x7F, and a vendor text too long for a one-byte length.
PluginHeader DistinctHeader() {
    PluginHeader header;
    header.programs = 12;
    header.parameters = -3;
    header.uniqueId = "Tk\xE9z";
    header.isSynth = 1;
    header.zoom = 2.0f;
    header.reserved = 8.0f;
    header.effectName = "Effect name";
    // With 300 characters the length no longer fits one byte, so it takes a three-byte prefix,
    // giving the 303 bytes counted in the round-trip test.
    header.vendor = CString(std::string(300, 'v'));
    header.vendorVersion = 1002003;
    header.exportDay = 14;
    header.exportMonth = 12;
    header.exportYear = 2026;
    header.formatVersion = 155;
    header.noWaveTableFiles = 1;
    header.maxCodeSize = 123456;
    header.rubyTimeout = 9000;
    header.triggerLimit = 1;
    return header;
}

// Leaves out the two index paths, which are not part of WriteFields and ReadFields. The checks are
// non-fatal, so one run reports every field that differs.
void ExpectSameFields(const PluginHeader& a, const PluginHeader& b) {
    EXPECT_EQ(a.programs, b.programs);
    EXPECT_EQ(a.parameters, b.parameters);
    EXPECT_EQ(a.uniqueId, b.uniqueId);
    EXPECT_EQ(a.isSynth, b.isSynth);
    EXPECT_EQ(a.zoom, b.zoom);
    EXPECT_EQ(a.reserved, b.reserved);
    EXPECT_EQ(a.effectName, b.effectName);
    EXPECT_EQ(a.vendor, b.vendor);
    EXPECT_EQ(a.vendorVersion, b.vendorVersion);
    EXPECT_EQ(a.exportDay, b.exportDay);
    EXPECT_EQ(a.exportMonth, b.exportMonth);
    EXPECT_EQ(a.exportYear, b.exportYear);
    EXPECT_EQ(a.formatVersion, b.formatVersion);
    EXPECT_EQ(a.noWaveTableFiles, b.noWaveTableFiles);
    EXPECT_EQ(a.maxCodeSize, b.maxCodeSize);
    EXPECT_EQ(a.rubyTimeout, b.rubyTimeout);
    EXPECT_EQ(a.triggerLimit, b.triggerLimit);
}

// The pattern serves both as the file name and as the script's argument, so two patterns can share
// one folder.
Bytes PngBytesOf(const TemporaryFolder& folder, const std::string& pattern) {
    const auto path = folder.Path(pattern + ".png");
    EXPECT_EQ(RunCommand("/usr/bin/python3 " + SourcePath("tests/data/make_png.py").string() + " " + path.string() + " 3 2 " +
                         pattern),
              0);
    return ReadFileBytes(path);
}

// Call it after the storing archive has closed, or buffered bytes may be missing.
Bytes Stored(CMemFile& file) {
    return Bytes(file.GetBufferPtr(), file.GetBufferPtr() + file.GetLength());
}

TEST(PluginHeaderFields, EveryFieldRoundTripsThroughTheTable) {
    const PluginHeader written = DistinctHeader();
    CMemFile file;
    {
        CArchive archive(&file, CArchive::store);
        written.WriteFields(archive);
    }
    // Sums the sizes the field table states. The fixed part comes to 38 bytes and the three texts
    // add 5 + 12 + 303, so the file is 358 bytes long. Text fields must therefore add nothing to
    // this sum.
    size_t fixedBytes = 0;
    for (const PluginHeaderField& field : GetPluginHeaderFields())
        fixedBytes += static_cast<size_t>(field.bytes);
    // Texts: 1 + 4, 1 + 11, 3 + 300.
    EXPECT_EQ(file.GetLength(), fixedBytes + 5 + 12 + 303);
    EXPECT_EQ(fixedBytes, 2u + 2 + 1 + 4 + 4 + 4 + 6 + 2 + 1 + 4 + 4 + 4);

    file.SeekToBegin();
    PluginHeader read;
    CArchive archive(&file, CArchive::load);
    read.ReadFields(archive);
    ExpectSameFields(read, written);
    EXPECT_EQ(archive.GetBytesLeft(), 0u);
}

TEST(PluginHeaderFields, UniqueIdAndCategory) {
    struct Case {
        const char* text;
        bool set;
        int32_t id;
    };
    // The first character goes into the highest byte, characters after the fourth are ignored, and
    // fewer than four give no id. A leading 0xFF counts as -1, but with no byte above it to borrow
    // from, the result still starts with 0xFF. The literals are split because a hex escape would
    // otherwise swallow the following letters b, c and d.
    for (const Case& c : {Case{"abcd", true, 0x61626364}, Case{"abcdef", true, 0x61626364}, Case{"abc", false, 0},
                          Case{"", false, 0}, Case{"\xFF"
                                                   "bcd",
                                                   true, static_cast<int32_t>(0xFF626364)},
                          // 0xE9 counts as -23, which borrows from the byte above it.
                          Case{"a\xE9"
                               "cd",
                               true, 0x60E96364}}) {
        PluginHeader header;
        header.uniqueId = c.text;
        int32_t id = 0;
        EXPECT_EQ(header.GetUniqueId(id), c.set) << c.text;
        // Without an id only the return value is checked; the content of the output is left open.
        if (c.set) {
            EXPECT_EQ(id, c.id) << c.text;
        }
    }
    PluginHeader header;
    header.isSynth = 0;
    EXPECT_EQ(header.GetCategory(), 1);
    // Any non-zero value tried here counts as a synth: 7 gives category 2 just as the stored 1
    // does in the script's header.
    header.isSynth = 7;
    EXPECT_EQ(header.GetCategory(), 2);
}

// The count comes from the stream, so it has to be checked against the cap and the bytes left
// before it sizes a vector: 2^31-1 entries of four bytes would ask for almost 8 GiB.
TEST(PluginHeaderFields, IndexPathsAreCheckedBeforeAllocating) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool throws;
        std::vector<int32_t> path;
    };
    // Counts are four bytes, lowest first: FB FF FF FF is -5, read as an empty path, and 01 01 00
    // 00 is 257, one above the cap of 256.
    const Case cases[] = {
        {"count 0", Bytes{0, 0, 0, 0}, false, {}},
        {"negative count", Bytes{0xFB, 0xFF, 0xFF, 0xFF}, false, {}},
        {"two entries", Bytes{2, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0}, false, {5, 1}},
        {"count 2^31-1 in a short stream", Bytes{0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0}, true, {}},
        {"count past the bytes", Bytes{3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, true, {}},
        {"count above the cap", Bytes{1, 1, 0, 0}, true, {}},
        {"short count", Bytes{1, 0}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemFile file;
        file.Write(c.bytes.data(), static_cast<UINT>(c.bytes.size()));
        file.SeekToBegin();
        CArchive archive(&file, CArchive::load);
        if (c.throws) {
            EXPECT_THROW(ReadIndexPath(archive), CArchiveException);
        } else {
            EXPECT_EQ(ReadIndexPath(archive), c.path);
        }
    }
    // Four bytes of count and 256 entries of four make 1028 bytes, so the stream is complete and
    // only the cap could refuse it.
    Bytes big(4 + 256 * 4, 0);
    big[1] = 1;  // count 256: the cap itself is accepted
    CMemFile file;
    file.Write(big.data(), static_cast<UINT>(big.size()));
    file.SeekToBegin();
    CArchive archive(&file, CArchive::load);
    EXPECT_EQ(ReadIndexPath(archive).size(), 256u);
}

TEST(PluginHeaderFields, AStreamCutAtAnyFieldThrows) {
    CMemFile file;
    {
        CArchive archive(&file, CArchive::store);
        DistinctHeader().WriteFields(archive);
    }
    const Bytes whole = Stored(file);
    // Runs over every length from 0 to one byte short of the whole, so even the last byte of the
    // last field is shown to be needed.
    for (size_t length = 0; length < whole.size(); ++length) {
        CMemFile cut;
        cut.Write(whole.data(), static_cast<UINT>(length));
        cut.SeekToBegin();
        CArchive archive(&cut, CArchive::load);
        PluginHeader header;
        EXPECT_THROW(header.ReadFields(archive), CArchiveException) << length;
    }
}

TEST(PluginHeaderFields, OracleHeadersRead) {
    TemporaryFolder folder;
    const auto png = folder.Path("image.png");
    ASSERT_EQ(RunCommand("/usr/bin/python3 " + SourcePath("tests/data/make_png.py").string() + " " + png.string() +
                         " 3 2 checker"),
              0);
    const auto out = folder.Path("header.bin");
    // The single quotes keep the vendor text, which contains a space, together as one argument.
    // The comma right after images= makes an entry without a picture ahead of the PNG.
    ASSERT_EQ(RunCommand("/usr/bin/python3 " + SourcePath("tests/oracles/plugin_header.py").string() + " " + out.string() +
                         " programs=4 parameters=9 id=abcd synth=1 zoom=2.0 name=Flanger 'vendor=Some Vendor'"
                         " version=1234 day=3 month=4 year=2025 nowave=1 codesize=-5 ruby=4000 trigger=1"
                         " images=," +
                         png.string() + " preset=2,0,1 delay="),
              0);
    const Bytes bytes = ReadFileBytes(out);
    CMemFile file;
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.SeekToBegin();
    CArchive archive(&file, CArchive::load);
    PluginHeader header;
    header.ReadFields(archive);
    EXPECT_EQ(header.programs, 4);
    EXPECT_EQ(header.parameters, 9);
    int32_t id = 0;
    EXPECT_TRUE(header.GetUniqueId(id));
    EXPECT_EQ(id, 0x61626364);
    EXPECT_EQ(header.GetCategory(), 2);
    EXPECT_EQ(header.zoom, 2.0f);
    // Not passed on the command line: the script supplies 8.0 itself, as it does the format
    // version 156 below.
    EXPECT_EQ(header.reserved, 8.0f);
    EXPECT_EQ(header.effectName, "Flanger");
    EXPECT_EQ(header.vendor, "Some Vendor");
    EXPECT_EQ(header.vendorVersion, 1234);
    EXPECT_EQ(header.exportDay, 3);
    EXPECT_EQ(header.exportMonth, 4);
    EXPECT_EQ(header.exportYear, 2025);
    EXPECT_EQ(header.formatVersion, 156);
    EXPECT_EQ(header.noWaveTableFiles, 1);
    // ReadFields returns the stored number unchanged, even a negative one. Clamping happens later,
    // when ReadPluginHeader passes the value to the engine.
    EXPECT_EQ(header.maxCodeSize, -5);
    EXPECT_EQ(header.rubyTimeout, 4000);
    EXPECT_EQ(header.triggerLimit, 1);
    SchematicImageList images;
    images.Load(archive);
    ASSERT_EQ(images.GetCount(), 2);
    EXPECT_EQ(images.GetBitmapAt(0), nullptr);
    EXPECT_NE(images.GetBitmapAt(1), nullptr);
    // No module was given to the script, so the paths follow the image list directly here.
    EXPECT_EQ(ReadIndexPath(archive), (std::vector<int32_t>{2, 0, 1}));
    EXPECT_EQ(ReadIndexPath(archive), std::vector<int32_t>{});
    EXPECT_EQ(archive.GetBytesLeft(), 0u);
}

TEST(PluginHeaderFields, WriterPutsImagesRecordAndPathsInOrder) {
    TemporaryFolder folder;
    const auto png = folder.Path("image.png");
    ASSERT_EQ(RunCommand("/usr/bin/python3 " + SourcePath("tests/data/make_png.py").string() + " " + png.string() +
                         " 3 2 gradient"),
              0);
    SchematicImageList images;
    images.AddFromFile(png.c_str());
    const Bytes again = ReadFileBytes(png);
    // The list takes a raw pointer, so release() gives up the unique_ptr's hold on the bitmap.
    images.Add(CQVBitmap::FromPngBytes(again.data(), again.size()).release());
    // The same picture again: one listed image with use count 2.
    EXPECT_EQ(images.GetCount(), 1);

    // An unused image is left out of the written list, and back afterwards.
    const Bytes other = PngBytesOf(folder, "checker");
    images.Add(CQVBitmap::FromPngBytes(other.data(), other.size()).release())->m_useCount = 0;
    EXPECT_EQ(images.GetCount(), 2);

    CSynth engine;
    CInstCustom root(0, &engine, engine.GetTopModule(), 10, 10);
    root.GetContents().AddInst(new CInstCustom(1, &engine, &root, 20, 20));
    // Saved separately as the reference for the record that Write places in the middle of the
    // stream.
    const std::vector<uint8_t> record = SaveModuleRecord(root);
    PluginHeader header = DistinctHeader();
    // The root has a single child, so this path leads nowhere in it; Write stores the entries as
    // given. The delay path stays empty and is stored as a count of 0.
    header.presetManagerPath = {3, 1};
    CMemFile file;
    {
        CArchive archive(&file, CArchive::store);
        header.Write(archive, images, root);
    }
    EXPECT_EQ(images.GetCount(), 2);
    // Writing must leave the engine out of its exporting state again.
    EXPECT_EQ(engine.m_exporting, 0);
    file.SeekToBegin();
    CArchive archive(&file, CArchive::load);
    PluginHeader read;
    read.ReadFields(archive);
    ExpectSameFields(read, header);
    SchematicImageList readImages;
    readImages.Load(archive);
    EXPECT_EQ(readImages.GetCount(), 1);
    EXPECT_NE(readImages.GetBitmapAt(0), nullptr);
    // The record is read as raw bytes, with its length taken from the reference. The paths after
    // it match only if Write stored exactly that many bytes.
    std::vector<uint8_t> readRecord(record.size());
    archive.Read(readRecord.data(), static_cast<UINT>(readRecord.size()));
    EXPECT_EQ(readRecord, record);
    EXPECT_EQ(ReadIndexPath(archive), (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(ReadIndexPath(archive), std::vector<int32_t>{});
    EXPECT_EQ(archive.GetBytesLeft(), 0u);
}

}  // namespace
