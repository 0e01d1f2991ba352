// The camera component against the fake m3api: settings sent on link, open
// and trigger, frames copied into bitmaps of their own, absurd records refused.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "VendorFakes.h"
#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/hardware/InstXimea.h"
#include "core/ConnectorIn.h"
#include "platform/win/Diagnostics.h"
#include "support/TemporaryHome.h"

namespace {

// Tests CInstXimea on a ComponentBench against a fake camera library. Script sets the pixel format
// and size of the next frame, Trigger fires an input, and the results are read as the bitmap on
// output 0 or as lines of the fake's call log. Input 1 opens the camera, 2 closes it and 3 grabs a
// frame; settings are sent only while a camera is open. The fake fills frames with a known byte
// pattern, which lets a test check the copied pixels row by row.
std::vector<std::string> XimeaLines(const char* log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// i counts bytes in the frame as the camera packs it, without row padding. The value wraps at 256,
// so i = 36 gives 253 and i = 37 gives 4, and a row copied from the wrong offset shows.
uint8_t FakeByte(size_t i) { return static_cast<uint8_t>(i * 7 + 1); }

class Ximea : public ::testing::Test {
protected:
    void SetUp() override {
        SetDeviceLibrarySetting("Ximea", FakeLibraryPath("tkfake_m3api"));
        // The component builds GDI+ bitmaps, so GDI+ has to run before the first grab.
        ASSERT_EQ(Gdiplus::EnsureGdiplusStarted(), GdiplusFlat::Ok);
        camera = bench.Create<CInstXimea>(CInstXimea::kPrimitiveId);
        index = bench.Feed(camera, 0, ConnectorType::Int);
        outputs = bench.Watch(camera, {0});
    }
    void Trigger(int pin) { camera->L2R_TriggerId(bench.NewTriggerId(), pin); }
    std::vector<std::string> Log() { return XimeaLines(m_fake.control->callLog()); }
    void Script(int format, int width, int height) {
        m_fake.control->setValue("format", format);
        m_fake.control->setValue("width", width);
        m_fake.control->setValue("height", height);
    }
    // The pointer changes when a grab succeeds, so it must be fetched again after one.
    Gdiplus::Bitmap* Pulled() { return camera->R2L_GetBitmap(0, 0, 0); }

    TemporaryHome m_home;
    FakeHandle m_fake{"tkfake_m3api"};
    ComponentBench bench;
    CInstXimea* camera = nullptr;
    BenchSource* index = nullptr;
    TriggerRecorder* outputs = nullptr;
};

TEST_F(Ximea, SettingsGoOutOnLinkOpenAndTrigger) {
    // Linked before the camera opens: nothing to send to yet.
    BenchSource* format = bench.Feed(camera, 6, ConnectorType::Int);
    BenchSource* down = bench.Feed(camera, 10, ConnectorType::Int);
    format->intValue = 7;
    down->intValue = 3;
    EXPECT_TRUE(Log().empty());
    index->intValue = 2;
    Trigger(1);
    // Opening sends the settings that are linked. A format of 7 goes out as 3 and a downsampling
    // of 3 as 2.
    EXPECT_EQ(Log(), (std::vector<std::string>{"open(2)", "set(imgdataformat,3,4,0)", "set(downsampling,2,4,0)"}));
    // A linked gain goes out at once; a linked grab input does nothing.
    m_fake.control->reset();
    bench.Feed(camera, 9, ConnectorType::Float)->floatValue = 1.5f;
    // The value is set before this notice of a changed link, so 1.5 is what goes out.
    camera->m_inputs[9]->NotifyLinksChanged();
    bench.Feed(camera, 3, ConnectorType::Trigger);
    camera->m_inputs[3]->NotifyLinksChanged();
    EXPECT_EQ(Log(), (std::vector<std::string>{"set(gain,1.5,4,1)"}));
    // Downsampling by value.
    for (const auto& [value, sent] : {std::pair{9, 4}, std::pair{0, 1}, std::pair{-5, 1}, std::pair{2, 2}}) {
        m_fake.control->reset();
        down->intValue = value;
        Trigger(10);
        // The factor sent is 1, 2 or 4 here: 9 drops to 4, while 0 and -5 rise to 1.
        EXPECT_EQ(Log(), (std::vector<std::string>{"set(downsampling," + std::to_string(sent) + ",4,0)"})) << value;
    }
    // A format trigger reopens with every linked setting.
    m_fake.control->reset();
    format->intValue = -2;
    Trigger(6);
    const std::vector<std::string> log = Log();
    // Only the first three lines are checked; the order of the other linked settings is left open.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "close");
    EXPECT_EQ(log[1], "open(2)");
    EXPECT_EQ(log[2], "set(imgdataformat,0,4,0)");
}

TEST_F(Ximea, FramesBecomeBitmapsOfTheirFormat) {
    Trigger(1);
    Script(0, 5, 2);
    Trigger(3);
    Gdiplus::Bitmap* grey = Pulled();
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->GetPixelFormat(), GdiplusFlat::PixelFormat8bppIndexed);
    GdiplusFlat::ColorPalette palette;
    ASSERT_EQ(grey->GetPalette(&palette), GdiplusFlat::Ok);
    EXPECT_EQ(palette.Count, 256u);
    EXPECT_EQ(palette.Flags & GdiplusFlat::PaletteFlagsGrayScale, GdiplusFlat::PaletteFlagsGrayScale);
    EXPECT_EQ(palette.Entries[0], 0xFF000000u);
    // Entry n is opaque grey n: 200 is 0xC8 in each colour.
    EXPECT_EQ(palette.Entries[200], 0xFFC8C8C8u);
    {
        Gdiplus::BitmapData data;
        const Gdiplus::Rect area{0, 0, 5, 2};
        ASSERT_EQ(grey->LockBits(&area, GdiplusFlat::ImageLockModeRead, GdiplusFlat::PixelFormat8bppIndexed, &data),
                  GdiplusFlat::Ok);
        EXPECT_EQ(data.Stride, 8);  // 5 bytes, aligned to 4
        const auto* bytes = static_cast<const uint8_t*>(data.Scan0);
        // The camera packs 5 bytes a row and the bitmap takes 8, so the first pixel of row 1 is
        // byte 5 of the frame but byte 8 of the bitmap.
        for (size_t y = 0; y < 2; ++y)
            for (size_t x = 0; x < 5; ++x)
                EXPECT_EQ(bytes[y * 8 + x], FakeByte(y * 5 + x)) << x << "," << y;
        grey->UnlockBits(&data);
    }
    // 24 bits, width 3: 9 bytes a row from the camera, 12 in the bitmap.
    Script(2, 3, 2);
    outputs->Clear();
    Trigger(3);
    EXPECT_EQ(outputs->CountAt(0), 1);
    Gdiplus::Bitmap* colour = Pulled();
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->GetPixelFormat(), GdiplusFlat::PixelFormat24bppRGB);
    Gdiplus::BitmapData data;
    const Gdiplus::Rect area{0, 0, 3, 2};
    ASSERT_EQ(colour->LockBits(&area, GdiplusFlat::ImageLockModeRead, GdiplusFlat::PixelFormat24bppRGB, &data),
              GdiplusFlat::Ok);
    EXPECT_EQ(data.Stride, 12);
    const auto* bytes = static_cast<const uint8_t*>(data.Scan0);
    // Row 1 starts at byte 9 of the frame and byte 12 of the bitmap.
    for (size_t y = 0; y < 2; ++y)
        for (size_t i = 0; i < 9; ++i)
            EXPECT_EQ(bytes[y * 12 + i], FakeByte(y * 9 + i)) << i << "," << y;
    colour->UnlockBits(&data);
    // A width that is a multiple of 4 keeps three bytes a pixel as its stride.
    Script(2, 8, 1);
    Trigger(3);
    ASSERT_NE(Pulled(), nullptr);
    Gdiplus::BitmapData wide;
    const Gdiplus::Rect row{0, 0, 8, 1};
    ASSERT_EQ(Pulled()->LockBits(&row, GdiplusFlat::ImageLockModeRead, GdiplusFlat::PixelFormat24bppRGB, &wide),
              GdiplusFlat::Ok);
    // 8 pixels of 3 bytes are 24, already a multiple of 4, so no padding is added.
    EXPECT_EQ(wide.Stride, 24);
    Pulled()->UnlockBits(&wide);
}

TEST_F(Ximea, AbsurdRecordsAreRefusedAndTheOldBitmapStays) {
    Trigger(1);
    Script(3, 2, 2);
    Trigger(3);
    // Held for comparison: a refused record must leave this very bitmap in place.
    Gdiplus::Bitmap* kept = Pulled();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetPixelFormat(), GdiplusFlat::PixelFormat32bppRGB);
    struct Case {
        // bufferSize: as the record gives it; -1 the fake's true size.
        int format, width, height, bufferSize, noBuffer;
    };
    // The two large sizes lie just past 268435456 pixels, which 16384 x 16384 and 65536 x 4096
    // would meet exactly. The 100 x 100 record in 24 bits needs 30000 bytes but claims 64. The
    // 3000 x 2000 record is refused for its format 7 even though its buffer size is true.
    const Case cases[] = {
        {0, 0, 10, 0, 0},
        {0, 10, 0, 0, 0},
        {2, -3, 10, 0, 0},
        {2, 10, -1, 0, 0},
        {3, 16384, 16385, 0, 0},
        {0, 65536, 4097, 0, 0},
        {-2, 4, 4, 0, 0},
        {2, 4, 2, 0, 1},
        {2, 100, 100, 64, 0},
        {7, 3000, 2000, -1, 0},
        {2147483647, 2, 2, 0, 0},
    };
    for (const Case& c : cases) {
        Script(c.format, c.width, c.height);
        m_fake.control->setValue("buffer_size", c.bufferSize);
        m_fake.control->setValue("no_buffer", c.noBuffer);
        Trigger(3);
        EXPECT_EQ(Pulled(), kept) << c.format << " " << c.width << "x" << c.height;
    }
    // A record within the limits still gives a new bitmap.
    Script(1, 4, 4);
    // 4 x 4 pixels of 2 bytes are exactly 32, so a buffer that just fits is accepted.
    m_fake.control->setValue("buffer_size", 32);
    m_fake.control->setValue("no_buffer", 0);
    Trigger(3);
    ASSERT_NE(Pulled(), nullptr);
    EXPECT_NE(Pulled(), kept);
    EXPECT_EQ(Pulled()->GetWidth(), 4u);
    // 5-5-5 pixels widened: the first is 0x0801, red 2, green 0, blue 1.
    GdiplusFlat::ARGB pixel = 0;
    ASSERT_EQ(Pulled()->GetPixel(0, 0, &pixel), GdiplusFlat::Ok);
    // Five bits widen to eight: red 2 becomes 0x10 and blue 1 becomes 0x08, with full alpha.
    EXPECT_EQ(pixel, 0xFF100008u);
}

TEST_F(Ximea, CloseDropsTheBitmapAndStopsGrabs) {
    Trigger(3);  // no camera: nothing
    EXPECT_TRUE(Log().empty());
    Trigger(1);
    Trigger(3);
    ASSERT_NE(Pulled(), nullptr);
    outputs->Clear();
    m_fake.control->reset();
    Trigger(2);
    // Closing triggers the output too, so a linked component can pull again and find that the
    // bitmap is gone.
    EXPECT_EQ(outputs->CountAt(0), 1);
    EXPECT_EQ(Pulled(), nullptr);
    Trigger(3);
    Trigger(9);
    // The grab and the gain trigger after the close reach no camera, so nothing follows close in
    // the log.
    EXPECT_EQ(Log(), (std::vector<std::string>{"close"}));
    // A failed open leaves no camera.
    m_fake.control->setValue("fail_open", 1);
    Trigger(1);
    EXPECT_FALSE(camera->IsCameraOpen());
}

TEST(XimeaMissing, WithoutTheLibraryNothingOpensAndTheMessageShowsOnce) {
    TemporaryHome home;
    DiagnosticsCapture capture;
    // This test never creates the file, so both opens fail to load the library.
    SetDeviceLibrarySetting("Ximea", (home.Root() / "libm3api.so.2").string());
    ComponentBench bench;
    auto* camera = bench.Create<CInstXimea>(CInstXimea::kPrimitiveId);
    camera->L2R_TriggerId(bench.NewTriggerId(), 1);
    camera->L2R_TriggerId(bench.NewTriggerId(), 1);
    // A grab without a camera gives no bitmap and adds no message box.
    camera->L2R_TriggerId(bench.NewTriggerId(), 3);
    EXPECT_FALSE(camera->IsCameraOpen());
    EXPECT_EQ(camera->R2L_GetBitmap(0, 0, 0), nullptr);
    int boxes = 0;
    for (const DiagnosticsRecord& record : capture.Records())
        boxes += record.kind == DiagnosticsRecord::Kind::MessageBox ? 1 : 0;
    EXPECT_EQ(boxes, 1);
}

}  // namespace
