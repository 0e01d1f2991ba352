// Icon files chosen for an export: the largest image comes out as PNG, and
// damaged files are refused with a reason, never read past their end.
#include <gtest/gtest.h>

#include <string>

#include "editor/export/IconFile.h"
#include "platform/gdiplus/Gdiplus.h"
#include "support/TemporaryFolder.h"

namespace {

// Runs the icon reader on files that a Python script generates afresh for each call, so no binary
// samples are kept beside the tests. Make runs the script and returns the bytes of the file it
// wrote; the tests pass them to ReadIconDirectory or LargestIconAsPng and check sizes, pixels or
// the text of the refusal.
class IconFileTest : public ::testing::Test {
protected:
    // The kind is both the script's argument and the file name. A failed run is only an EXPECT,
    // since ASSERT cannot be used in a function that returns a value.
    Bytes Make(const std::string& kind, const std::string& pngOut = "") {
        const auto out = m_folder.Path(kind + ".ico");
        const std::string command = "/usr/bin/python3 " + SourcePath("tests/data/make_ico.py").string() + " " +
                                    out.string() + " " + kind + (pngOut.empty() ? "" : " " + pngOut);
        EXPECT_EQ(RunCommand(command), 0) << command;
        return ReadFileBytes(out);
    }

    TemporaryFolder m_folder;
};

TEST_F(IconFileTest, TheDirectoryGivesEachImagesRealSize) {
    const std::vector<IconImage> images = ReadIconDirectory(Make("three"));
    ASSERT_EQ(images.size(), 3u);
    struct Expected {
        int width, height, bits;
        bool png;
    };
    const Expected expected[] = {{16, 16, 32, false}, {32, 32, 8, false}, {48, 48, 32, true}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(images[i].width, expected[i].width) << i;
        EXPECT_EQ(images[i].height, expected[i].height) << i;
        EXPECT_EQ(images[i].bitsPerPixel, expected[i].bits) << i;
        EXPECT_EQ(images[i].png, expected[i].png) << i;
    }
}

TEST_F(IconFileTest, ALargestPngIsKeptAsItIs) {
    const std::string png = m_folder.Path("largest.png").string();
    // The script writes largest.png while it makes the icon, so this call has to come before the
    // PNG is read back.
    const Bytes icon = Make("three", png);
    // Comparing bytes, not pixels, means that even a lossless re-encoding would fail here.
    EXPECT_EQ(LargestIconAsPng(icon), ReadFileBytes(png));
}

// A 4-bit DIB with a mask: colours through the palette, masked pixels clear.
TEST_F(IconFileTest, ALargestDibIsConvertedWithItsMask) {
    const Bytes png = LargestIconAsPng(Make("dib"));
    std::unique_ptr<Gdiplus::Bitmap> bitmap = Gdiplus::Bitmap::FromBytes(png.data(), png.size());
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->GetWidth(), 24u);
    ASSERT_EQ(bitmap->GetHeight(), 20u);
    struct Probe {
        int x, y;
        uint32_t argb;
    };
    // Sixteen palette entries hold the first sixteen colours in row order.
    const Probe probes[] = {{1, 0, 0xFF080080}, {5, 0, 0xFF280080}, {0, 0, 0}, {3, 3, 0}};
    // In row 0 the red byte is eight times x: 0x08 at x = 1 and 0x28 (40) at x = 5.
    for (const Probe& p : probes) {
        GdiplusFlat::ARGB colour = 0;
        ASSERT_EQ(bitmap->GetPixel(p.x, p.y, &colour), GdiplusFlat::Ok);
        // An argb of 0 marks a masked pixel: only its alpha is checked, so the colour beneath may
        // be anything.
        if (p.argb == 0)
            EXPECT_EQ(colour >> 24, 0u) << p.x << "," << p.y;
        else
            EXPECT_EQ(colour, p.argb) << p.x << "," << p.y;
    }
}

TEST_F(IconFileTest, DamagedFilesAreRefusedWithAReason) {
    struct Case {
        const char* kind;
        const char* reason;
    };
    const Case cases[] = {
        {"count_past_end", "directory runs past"},
        {"offset_past_end", "outside the file"},
        {"huge_size", "above 4 MiB"},
        {"too_wide", "is not 1 to 256"},
        {"short_png", "cut short"},
        {"bad_depth", "bits per pixel"},
        {"zero_count", "no image"},
        {"not_icon", "not an icon file"},
    };
    for (const Case& c : cases) {
        const Bytes icon = Make(c.kind);
        // EXPECT_THROW would not show the message, and each case must fail for its own reason, not
        // just fail.
        try {
            LargestIconAsPng(icon);
            ADD_FAILURE() << c.kind << " was read";
        } catch (const IconFileError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << c.kind << ": " << error.what();
        }
    }
    // Every cut of a good file is refused, never read past.
    const Bytes whole = Make("three");
    // Cuts fall at 0, 97, 194 and so on, staying below the full size because the uncut file is
    // valid.
    for (size_t length = 0; length < whole.size(); length += 97)
        EXPECT_THROW(LargestIconAsPng(std::span<const uint8_t>(whole.data(), length)), IconFileError) << length;
}

}  // namespace
