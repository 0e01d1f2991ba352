/*
 * Builds lists of images from generated PNG files and checks how a list shares equal images,
 * counts their uses, answers lookups, and saves and reloads itself. The fixture makes the PNGs
 * with a Python script in a temporary folder; tests hand them over as decoded images, as file
 * paths, or as bytes in a stored list written by hand. That stored form is a 32-bit count, then a
 * length and the PNG bytes for each entry. RunMode is shared state that decides whether a released
 * image leaves its list. Other tests offer images and lists that claim more than they hold, and
 * expect them to be turned away before decoding or allocating.
 */
#include "drawing/SchematicImageList.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <sstream>

#include "base/RunMode.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/win/Diagnostics.h"
#include "support/TemporaryFolder.h"

namespace {

class SchematicImageListTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT as well, so a test that stops halfway through its modes does not
    // leave its RunMode to the next one.
    void TearDown() override { RunMode = 0; }

    // The file name is made from the pattern and the size, so equal arguments give the same path
    // and write the same file again. AddFromFile below relies on this when it compares the stored
    // name with a second call.
    std::filesystem::path MakePng(const std::string& pattern, int width = 5, int height = 4) {
        const auto path = m_folder.Path(pattern + std::to_string(width) + "x" + std::to_string(height) + ".png");
        EXPECT_EQ(RunCommand("/usr/bin/python3 " + SourcePath("tests/data/make_png.py").string() + " " + path.string() + " " +
                             std::to_string(width) + " " + std::to_string(height) + " " + pattern),
                  0);
        return path;
    }
    Bytes PngBytes(const std::string& pattern, int width = 5, int height = 4) { return ReadFileBytes(MakePng(pattern, width, height)); }
    std::unique_ptr<CQVBitmap> Image(const std::string& pattern, int width = 5, int height = 4) {
        const Bytes bytes = PngBytes(pattern, width, height);
        return CQVBitmap::FromPngBytes(bytes.data(), bytes.size());
    }
    // Stored form with the given PNG entries (empty = length 0).
    static void WriteStored(CMemFile& file, const std::vector<Bytes>& entries) {
        CArchive archive(&file, CArchive::store);
        ArchiveWriteInt32(archive, static_cast<int32_t>(entries.size()));
        for (const Bytes& entry : entries) {
            ArchiveWriteInt32(archive, static_cast<int32_t>(entry.size()));
            archive.Write(entry.data(), static_cast<UINT>(entry.size()));
        }
        // Closing flushes what the archive still buffers. Rewinding the file first would leave the
        // tail unwritten or put it in the wrong place.
        archive.Close();
        file.SeekToBegin();
    }
    // The archive is gone before the caller looks at the list, and an exception thrown by Load
    // passes through to the caller, which the test of damaged lists depends on.
    static void LoadStored(SchematicImageList& list, CMemFile& file) {
        CArchive archive(&file, CArchive::load);
        list.Load(archive);
    }

    TemporaryFolder m_folder;
};

TEST_F(SchematicImageListTest, DecodesToTheOraclesPixels) {
    const auto path = MakePng("gradient", 7, 5);
    const Bytes bytes = ReadFileBytes(path);
    auto image = CQVBitmap::FromPngBytes(bytes.data(), bytes.size());
    ASSERT_NE(image->GetDisplayBitmap(), nullptr);
    EXPECT_EQ(image->m_width, 7);
    EXPECT_EQ(image->m_height, 5);
    EXPECT_EQ(image->m_useCount, 0);
    EXPECT_EQ(image->GetDisplayBitmap()->GetPixelFormat(), Gdiplus::PixelFormat32bppPARGB);

    // The listing starts with the width and height, followed by red, green, blue and alpha for
    // each pixel, row by row. The values are straight, not premultiplied.
    const auto listing = m_folder.Path("pixels.txt");
    ASSERT_EQ(RunCommand("/usr/bin/python3 " + SourcePath("tests/oracles/png_decode.py").string() + " " + path.string() +
                         " > " + listing.string()),
              0);
    const Bytes text = ReadFileBytes(listing);
    std::istringstream in(std::string(text.begin(), text.end()));
    int width = 0, height = 0;
    in >> width >> height;
    Gdiplus::BitmapBits bits(*image->GetDisplayBitmap(), Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppPARGB);
    ASSERT_TRUE(bits.Ok());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int r, g, b, a;
            in >> r >> g >> b >> a;
            const uint32_t pixel = bits.Row(static_cast<unsigned>(y))[x];
            EXPECT_EQ(static_cast<int>(pixel >> 24), a);
            // The lowest byte of a 32-bit pixel is blue, so the expected channels are listed from
            // blue to red to match the shift by 8 * channel.
            const int expected[3] = {b, g, r};
            for (int channel = 0; channel < 3; ++channel) {
                // The display copy holds colours already multiplied by alpha: a red of 200 at
                // alpha 128 becomes 200 * 128 / 255, about 100. The tolerance of 1 allows for a
                // different rounding in the decoder.
                const int premultiplied = static_cast<int>(std::lround(expected[channel] * a / 255.0));
                EXPECT_NEAR(static_cast<int>((pixel >> (8 * channel)) & 0xFF), premultiplied, 1) << x << "," << y;
            }
        }
    }
}

TEST_F(SchematicImageListTest, EqualImagesAreKeptOnce) {
    SchematicImageList list;
    CQVBitmap* first = list.Add(Image("checker"));
    // The second image is a separate object with equal pixels. Add answers with the entry already
    // held and counts one more use, so callers must keep the returned pointer and not the one they
    // passed in.
    CQVBitmap* second = list.Add(Image("checker"));
    EXPECT_EQ(first, second);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(first->m_useCount, 2);
    CQVBitmap* other = list.Add(Image("gradient"));
    EXPECT_NE(other, first);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.Add(nullptr), nullptr);
}

// Over white, a fully transparent pixel comes out white whatever colour it hides, so the
// transparent red, the transparent blue and the opaque white all count as the same image.
TEST_F(SchematicImageListTest, TransparencyComparesAsComposedOverWhite) {
    auto red = Image("transparent-red");
    auto blue = Image("transparent-blue");
    auto white = Image("opaque-white");
    auto checker = Image("checker");
    EXPECT_TRUE(red->IsSameImage(*blue));
    EXPECT_TRUE(red->IsSameImage(*white));
    EXPECT_FALSE(red->IsSameImage(*checker));
    // Both images have 20 pixels, so this fails unless the sides are compared as well as the pixel
    // data.
    EXPECT_FALSE(Image("checker", 5, 4)->IsSameImage(*Image("checker", 4, 5)));

    // A straight-colour bitmap compares with the premultiplied display copies.
    const Bytes blueBytes = PngBytes("transparent-blue");
    auto source = Gdiplus::Bitmap::FromBytes(blueBytes.data(), blueBytes.size());
    ASSERT_NE(source, nullptr);
    // Cloning to the straight-alpha format gives a bitmap whose raw bytes can differ from the
    // premultiplied copy even where the picture is the same, so the comparison has to allow for
    // the format.
    auto straight = source->Clone(0, 0, 5, 4, Gdiplus::PixelFormat32bppARGB);
    ASSERT_NE(straight, nullptr);
    ASSERT_EQ(straight->GetPixelFormat(), Gdiplus::PixelFormat32bppARGB);
    EXPECT_TRUE(BitmapsHaveSamePixels(red->GetDisplayBitmap(), straight.get()));
    EXPECT_FALSE(BitmapsHaveSamePixels(checker->GetDisplayBitmap(), straight.get()));
}

TEST_F(SchematicImageListTest, ReleaseDependsOnTheRunMode) {
    for (int mode : {2, 1, 0}) {
        SCOPED_TRACE(mode);
        RunMode = mode;
        SchematicImageList list;
        CQVBitmap* image = list.Add(Image("checker"));
        // GetAt counts a use, which brings the count from 1 after Add to 2. That is why the first
        // Release below answers false and the second, ending the last use, answers true.
        list.GetAt(0);
        EXPECT_FALSE(list.Release(image));
        EXPECT_TRUE(list.Release(image));
        if (mode != 0) {
            // In these modes the entry leaves the list with its last use, so the image pointer
            // must not be read from here on.
            EXPECT_EQ(list.GetCount(), 0);
            continue;
        }
        // In mode 0 the unused entry stays with a count of 0, so its pointer is still valid here
        // and its position is still taken.
        ASSERT_EQ(list.GetCount(), 1);
        EXPECT_EQ(image->m_useCount, 0);
        CQVBitmap* used = list.Add(Image("gradient"));
        // The purge sets unused entries aside and moves the used ones up, so the gradient goes
        // from index 1 to 0. A save made now writes just the used image.
        list.BackupAndPurge();
        EXPECT_EQ(list.GetCount(), 1);
        EXPECT_EQ(list.IndexOf(used), 0);
        CMemFile file;
        {
            CArchive archive(&file, CArchive::store);
            list.Save(archive);
        }
        file.SeekToBegin();
        SchematicImageList written;
        LoadStored(written, file);
        EXPECT_EQ(written.GetCount(), 1);
        // Restoring brings back the set-aside entry at its old index, so the checker is at 0 and
        // the gradient at 1 again, and the image pointer taken before the purge is still the
        // listed one.
        list.RestoreBackup();
        EXPECT_EQ(list.GetCount(), 2);
        EXPECT_EQ(list.IndexOf(image), 0);
        EXPECT_EQ(list.IndexOf(used), 1);
    }
    SchematicImageList list;
    // An image that was not added to this list has no entry to release, so the answer is false.
    CQVBitmap stranger(std::unique_ptr<Gdiplus::Bitmap>{});
    EXPECT_FALSE(list.Release(&stranger));
}

TEST_F(SchematicImageListTest, LookupsOutOfRangeOrUnlisted) {
    SchematicImageList list;
    CQVBitmap* image = list.Add(Image("checker"));
    EXPECT_EQ(list.GetAt(-1), nullptr);
    EXPECT_EQ(list.GetAt(1), nullptr);
    EXPECT_EQ(list.GetBitmapAt(-1), nullptr);
    EXPECT_EQ(list.GetBitmapAt(1), nullptr);
    EXPECT_EQ(image->m_useCount, 1);
    // GetBitmapAt looks without counting a use, unlike GetAt, so the count stays 1 and no Release
    // is owed for it.
    EXPECT_EQ(list.GetBitmapAt(0), image->GetDisplayBitmap());
    EXPECT_EQ(image->m_useCount, 1);

    auto unlisted = Image("gradient");
    EXPECT_EQ(list.IndexOf(unlisted.get()), -1);
    EXPECT_EQ(list.IndexOf(image), 0);
    EXPECT_EQ(list.FindSamePixels(unlisted->GetDisplayBitmap()), -1);
    // The twin is another object with the same pixels. FindSamePixels finds it by content, where
    // IndexOf goes by the pointer.
    auto twin = Image("checker");
    EXPECT_EQ(list.FindSamePixels(twin->GetDisplayBitmap()), 0);
    EXPECT_EQ(list.FindSamePixels(nullptr), -1);
}

TEST_F(SchematicImageListTest, AddFromFile) {
    SchematicImageList list;
    EXPECT_EQ(list.AddFromFile(m_folder.Path("missing.png").c_str()), nullptr);
    EXPECT_EQ(list.GetCount(), 0);

    WriteFileBytes(m_folder.Path("notes.txt"), Bytes{'h', 'e', 'l', 'l', 'o'});
    // A file that exists but is no image still gets an entry, with a null display bitmap and a
    // width of 0. A missing file gives null and adds nothing, so callers have two outcomes to
    // check.
    CQVBitmap* notImage = list.AddFromFile(m_folder.Path("notes.txt").c_str());
    ASSERT_NE(notImage, nullptr);
    EXPECT_EQ(notImage->GetDisplayBitmap(), nullptr);
    EXPECT_EQ(notImage->m_width, 0);

    CQVBitmap* picture = list.AddFromFile(MakePng("gradient").c_str());
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(picture->GetDisplayBitmap(), nullptr);
    EXPECT_NE(picture->GetSourceBitmap(), nullptr);
    EXPECT_EQ(picture->m_name, CString(MakePng("gradient").c_str()));
    EXPECT_EQ(list.GetCount(), 2);

    CMemFile file;
    {
        CArchive archive(&file, CArchive::store);
        list.Save(archive);
    }
    // Numbers are stored low byte first: byte 0 is the low byte of the count and byte 4 that of
    // the first length. The count and two lengths take 12 bytes, so a longer file shows that the
    // picture's PNG was written too.
    const BYTE* stored = file.GetBufferPtr();
    EXPECT_EQ(stored[0], 2);
    EXPECT_EQ(stored[4], 0) << "the non-image is saved with length 0";
    EXPECT_GT(file.GetLength(), 12u);
}

TEST_F(SchematicImageListTest, SaveThenLoadKeepsPositions) {
    // Empty entries stand before and between the images, so an entry dropped or merged on the way
    // would shift the indexes 1 and 3 checked below.
    const std::vector<Bytes> entries = {Bytes{}, PngBytes("checker"), Bytes{}, PngBytes("gradient")};
    CMemFile file;
    WriteStored(file, entries);
    SchematicImageList list;
    LoadStored(list, file);
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetBitmapAt(0), nullptr);
    EXPECT_EQ(list.GetBitmapAt(2), nullptr);
    auto checker = Image("checker");
    auto gradient = Image("gradient");
    EXPECT_EQ(list.FindSamePixels(checker->GetDisplayBitmap()), 1);
    EXPECT_EQ(list.FindSamePixels(gradient->GetDisplayBitmap()), 3);
    // GetAt is called for its side effect of counting a use; the returned pointers are not needed.
    for (int i = 0; i < 4; ++i)
        list.GetAt(i);

    CMemFile again;
    {
        CArchive archive(&again, CArchive::store);
        list.Save(archive);
    }
    again.SeekToBegin();
    SchematicImageList reloaded;
    LoadStored(reloaded, again);
    ASSERT_EQ(reloaded.GetCount(), 4);
    EXPECT_EQ(reloaded.GetBitmapAt(0), nullptr);
    EXPECT_EQ(reloaded.FindSamePixels(checker->GetDisplayBitmap()), 1);
    EXPECT_EQ(reloaded.GetBitmapAt(2), nullptr);
    EXPECT_EQ(reloaded.FindSamePixels(gradient->GetDisplayBitmap()), 3);
}

TEST_F(SchematicImageListTest, HugeAndDamagedImagesAreRefused) {
    // The PNG has a header claiming 100000 x 100000 and no picture to match, so ReadPngSize can
    // read the size while decoding must not be tried.
    const Bytes huge = PngBytes("header-only", 100000, 100000);
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(ReadPngSize(huge.data(), huge.size(), width, height));
    EXPECT_EQ(width, 100000u);
    auto refused = CQVBitmap::FromPngBytes(huge.data(), huge.size());
    EXPECT_EQ(refused->GetDisplayBitmap(), nullptr);
    EXPECT_EQ(refused->m_width, 0);
    SchematicImageList list;
    EXPECT_EQ(list.AddFromFile(MakePng("header-only", 100000, 100000).c_str())->GetDisplayBitmap(), nullptr);

    struct Size {
        uint64_t width, height;
        bool accepted;
    };
    // 32768 x 2048 and 8192 x 8192 are both 67108864 pixels, the most accepted here. 32769 x 1 has
    // few pixels but too long a side, 8193 x 8192 is within the side limit but has too many
    // pixels, and a zero side is refused.
    for (const Size& s : {Size{32768, 2048, true}, Size{32769, 1, false}, Size{8192, 8192, true}, Size{8193, 8192, false},
                          Size{0, 5, false}}) {
        EXPECT_EQ(IsAcceptedImageSize(s.width, s.height), s.accepted) << s.width << "x" << s.height;
    }

    // Half a file still has a valid header and size, but the result is no image at all rather than
    // a partly filled one.
    Bytes cut = PngBytes("gradient");
    cut.resize(cut.size() / 2);
    EXPECT_EQ(CQVBitmap::FromPngBytes(cut.data(), cut.size())->GetDisplayBitmap(), nullptr);
}

// A small stored list whose PNGs decode to huge images: each such image is
// refused before decoding, with one message naming it, and the other images
// keep their places. Checked in memory and time, since decoding one would
// take hundreds of megabytes and many seconds.
using ImageListBombs = SchematicImageListTest;

// On Linux ru_maxrss is the highest memory use so far, in kilobytes. It does not fall when memory
// is freed, so the difference around a load shows how far that load raised the peak, including
// buffers already released.
long PeakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(ImageListBombs, ImagesClaimingMoreThanTheListMayHoldAreRefusedBeforeDecoding) {
    // 8192 x 8192 passes IsAcceptedImageSize, so here the refusal has to come from loading the
    // list. At 4 bytes a pixel it would decode to 256 megabytes from a file of less than 100000
    // bytes.
    const Bytes bomb = PngBytes("zeros", 8192, 8192);
    ASSERT_LT(bomb.size(), 100000u);
    const Bytes small = PngBytes("checker", 3, 2);
    // A header claiming the same size with a few bytes of data.
    Bytes forged = PngBytes("header-only", 4096, 4096);
    struct Case {
        const char* what;
        std::vector<Bytes> entries;
        std::vector<bool> decoded;
    };
    const Case cases[] = {
        {"one bomb", {bomb}, {false}},
        {"four bombs among small images", {small, bomb, bomb, small, bomb, bomb}, {true, false, false, true, false, false}},
        {"a header its bytes cannot fill", {forged, small}, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemFile file;
        WriteStored(file, c.entries);
        // A new capture for each case, opened before the load, keeps messages of one case out of
        // the count of the next.
        DiagnosticsCapture capture;
        // Taken after the stored list is written, so the memory for building it is not charged to
        // the load.
        const long before = PeakResidentKilobytes();
        const auto start = std::chrono::steady_clock::now();
        SchematicImageList list;
        LoadStored(list, file);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::seconds(1));
        // The limit is 64 megabytes, a quarter of what a single decoded bomb would take.
        EXPECT_LT(PeakResidentKilobytes() - before, 64 * 1024) << "kilobytes";
        ASSERT_EQ(list.GetCount(), static_cast<int>(c.entries.size()));
        size_t refused = 0;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            // Checked by position, so a refused image must leave an empty entry in its place
            // instead of moving later images up.
            EXPECT_EQ(list.GetBitmapAt(static_cast<int>(i)) != nullptr, c.decoded[i]) << i;
            refused += c.decoded[i] ? 0 : 1;
        }
        size_t messages = 0;
        for (const DiagnosticsRecord& record : capture.Records())
            messages += record.text.find("of the schematic was left out") != std::string::npos ? 1 : 0;
        // One message for each refused image and none for the others: four in the second case, one
        // in each of the others.
        EXPECT_EQ(messages, refused);
    }
}

TEST_F(SchematicImageListTest, DamagedStoredListsThrowBeforeAllocating) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Numbers are read low byte first and signed: FF FF FF 7F is 2147483647, four FF bytes are -1,
    // and F0 FF FF FF is -16. The last case ends after two of the four bytes of the count.
    const Case cases[] = {
        {"count beyond the bytes", Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}},
        {"negative count", Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
        {"length beyond the bytes", Bytes{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2}},
        {"negative length", Bytes{1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF}},
        {"short count", Bytes{1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemFile file;
        file.Write(c.bytes.data(), static_cast<UINT>(c.bytes.size()));
        file.SeekToBegin();
        SchematicImageList list;
        // The count and lengths have to be checked against the bytes left before memory is
        // reserved for them; otherwise a list of a few bytes could ask for gigabytes.
        EXPECT_THROW(LoadStored(list, file), CArchiveException);
    }
}

}  // namespace
