// Bitmaps painted by the drawing components below a View output, resized,
// measured and read pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "components/graphics/InstBitmapDrawn.h"
#include "core/InstCustom.h"
#include "tests/components/graphics/BitmapTestSupport.h"

namespace {

constexpr int kCreateId = 282;
constexpr int kToViewId = 278;
constexpr int kResizeId = 275;
constexpr int kSizeId = 226;
constexpr int kGetPixelId = 375;

class BitmapsDrawn : public ::testing::Test {
protected:
    ComponentBench bench;

    // Keeps the component together with its inputs and recorders, so a test can change width,
    // height or zoom between two triggers.
    struct Create {
        CInstBitmapCreate* component;
        BenchSource* width;
        BenchSource* height;
        BenchSource* zoom;
        DrawRecorder* drawer;
        TriggerRecorder* triggers;
    };
    // Output 1 is the View and goes to the drawer; outputs 0 and 2 are the watched triggers. The
    // recorder reports places in the watched list, so tests see output 2 as 1 in Pins().
    Create MakeCreate(int32_t width, int32_t height, float zoom) {
        auto* create = bench.Create<CInstBitmapCreate>(kCreateId);
        Create c{create,
                 bench.Feed(create, 0, ConnectorType::Int),
                 bench.Feed(create, 1, ConnectorType::Int),
                 bench.Feed(create, 2, ConnectorType::Float),
                 PlaceIn<DrawRecorder>(bench),
                 bench.Watch(create, {0, 2})};
        bench.Join(create, 1, c.drawer, 0);
        c.width->intValue = width;
        c.height->intValue = height;
        c.zoom->floatValue = zoom;
        return c;
    }
    // The bitmap may be null and stays owned by the caller. Keep the returned source to swap the
    // bitmap later without joining again.
    BitmapSource* FeedBitmap(CInst* target, Gdiplus::Bitmap* bitmap) {
        auto* source = PlaceIn<BitmapSource>(bench, ConnectorType::Bitmap);
        source->bitmap = bitmap;
        bench.Join(source, 0, target, 0);
        return source;
    }
};

// The area is the pixel size divided by the zoom: 80 / 8 = 10 wide and 40 / 8 = 5 high, from the
// origin.
TEST_F(BitmapsDrawn, CreateAnswersItsViewAreaInGridUnits) {
    Create c = MakeCreate(80, 40, 8.0f);
    const Gdiplus::RectF* area = c.drawer->AskViewArea();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->X, 0.0f);
    EXPECT_EQ(area->Y, 0.0f);
    EXPECT_EQ(area->Width, 10.0f);
    EXPECT_EQ(area->Height, 5.0f);
    // One bad input at a time: zoom 0, which would divide by zero, width 0, a negative height, and
    // a NaN zoom. NaN fails every ordered comparison, so a check written as `zoom <= 0` alone
    // would let it through.
    for (auto [width, height, zoom] : {std::tuple{80, 40, 0.0f}, {0, 40, 8.0f}, {80, -1, 8.0f}, {80, 40, std::numeric_limits<float>::quiet_NaN()}}) {
        c.width->intValue = width;
        c.height->intValue = height;
        c.zoom->floatValue = zoom;
        EXPECT_EQ(c.drawer->AskViewArea(), nullptr) << width << " " << height << " " << zoom;
    }
}

TEST_F(BitmapsDrawn, CreatePaintsThroughItsViewAndRedrawsOver) {
    // With zoom 0 the component has no view area to answer, yet it must still paint. The view area
    // and the painting are separate questions.
    Create c = MakeCreate(6, 4, 0.0f);
    c.component->L2R_TriggerId(bench.NewTriggerId(), 4);
    EXPECT_TRUE(c.triggers->arrivals.empty()) << "no redraw before a bitmap exists";

    // Pin 3 creates the bitmap and paints it at once; pin 4 paints again on a bitmap that exists.
    c.component->L2R_TriggerId(bench.NewTriggerId(), 3);
    Gdiplus::Bitmap* bitmap = c.component->R2L_GetBitmap(bench.NewTriggerId(), 0, 0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetPixelFormat(), Gdiplus::PixelFormat32bppARGB);
    EXPECT_EQ(bitmap->GetWidth(), 6u);
    ASSERT_EQ(c.drawer->requests.size(), 1u);
    EXPECT_EQ(c.drawer->requests[0].zoom, 0.0f) << "zoom 0 still paints";
    EXPECT_EQ(c.drawer->requests[0].x, 0);
    // The request comes without an area, so the drawer is asked to paint at origin 0 with no
    // clipping region given.
    EXPECT_FALSE(c.drawer->requests[0].hasArea);
    EXPECT_EQ(PixelOf(*bitmap, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(PixelOf(*bitmap, 3, 3), 0u) << "the rest stays transparent";
    EXPECT_EQ(c.triggers->Pins(), (std::vector<int>{0, 1}));

    // Redraw paints over the pixels with the zoom pulled with the incoming id.
    c.drawer->colour = 0xFF0000FF;
    c.zoom->floatValue = 4.0f;
    const uint32_t id = bench.NewTriggerId();
    c.component->L2R_TriggerId(id, 4);
    // One pull under the incoming id means that the zoom belongs to the trigger being handled and
    // is not asked for twice.
    EXPECT_EQ(c.zoom->GetPullCount(id), 1);
    ASSERT_EQ(c.drawer->requests.size(), 2u);
    EXPECT_EQ(c.drawer->requests[1].zoom, 4.0f);
    // The pointer from before the redraw is read on purpose: the second paint went into the same
    // bitmap object, not into a new one.
    EXPECT_EQ(PixelOf(*bitmap, 1, 1), 0xFF0000FFu);
}

// Sizes from pins: beyond the caps or not positive, the component holds a
// bitmap object without image, paints nothing and still triggers.
TEST_F(BitmapsDrawn, CreateRefusesSizesBeyondTheCaps) {
    // Two sizes are not positive. 100000 x 100000 makes 10^10 pixels, more than 32 bits hold;
    // 40000 x 1 has a small area but a long side; 9000 x 9000 makes 81 million pixels, 324 MB at
    // four bytes each.
    const std::pair<int32_t, int32_t> sizes[] = {{0, 10}, {10, -5}, {100000, 100000}, {40000, 1}, {9000, 9000}};
    for (auto [width, height] : sizes) {
        // A fresh component per size, so neither a bitmap nor a trigger of an earlier case can
        // satisfy the checks.
        Create c = MakeCreate(width, height, 8.0f);
        c.component->L2R_TriggerId(bench.NewTriggerId(), 3);
        Gdiplus::Bitmap* bitmap = c.component->R2L_GetBitmap(bench.NewTriggerId(), 0, 0);
        ASSERT_NE(bitmap, nullptr) << width;
        // The object exists while its native image is null. Code that gets a bitmap from a pin
        // therefore cannot take a non-null pointer as proof of pixels.
        EXPECT_EQ(bitmap->NativeBitmap(), nullptr) << width;
        EXPECT_TRUE(c.drawer->requests.empty()) << width;
        EXPECT_EQ(c.triggers->Pins(), (std::vector<int>{0, 1})) << width;
    }
}

TEST_F(BitmapsDrawn, ToViewPaintsAPremultipliedCopy) {
    auto picture = FilledBitmap(5, 5, 0xFF00FF00);
    // The first component covers the null input; a second one is built below so that its request
    // count starts at zero.
    auto* toView = bench.Create<CInstBitmapToView>(kToViewId);
    FeedBitmap(toView, nullptr);
    auto* drawer = PlaceIn<DrawRecorder>(bench);
    bench.Join(toView, 1, drawer, 0);
    TriggerRecorder* triggers = bench.Watch(toView, {0, 2});
    toView->L2R_TriggerId(bench.NewTriggerId(), 2);
    EXPECT_TRUE(triggers->arrivals.empty()) << "nothing without a bitmap";

    auto* toView2 = bench.Create<CInstBitmapToView>(kToViewId);
    FeedBitmap(toView2, picture.get());
    auto* drawer2 = PlaceIn<DrawRecorder>(bench);
    bench.Join(toView2, 1, drawer2, 0);
    toView2->L2R_TriggerId(bench.NewTriggerId(), 2);
    ASSERT_EQ(drawer2->requests.size(), 1u);
    EXPECT_EQ(drawer2->requests[0].zoom, 8.0f) << "an unlinked zoom is 100 %";
    Gdiplus::Bitmap* painted = toView2->R2L_GetBitmap(bench.NewTriggerId(), 0, 0);
    ASSERT_NE(painted, nullptr);
    EXPECT_EQ(painted->GetPixelFormat(), Gdiplus::PixelFormat32bppPARGB);
    // The drawer painted the corner red over the copied green, while (4, 4) lies outside its mark
    // and still shows the source's colour.
    EXPECT_EQ(PixelOf(*painted, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(PixelOf(*painted, 4, 4), 0xFF00FF00u);
    EXPECT_EQ(PixelOf(*picture, 0, 0), 0xFF00FF00u) << "the source is not painted";
    // Unlike the creating component, this one answers no view area for its View output, although
    // it has a bitmap.
    EXPECT_FALSE(toView2->R2L_GetViewArea(bench.NewTriggerId(), 1));

    // The zoom is linked after the first paint, and this trigger arrives at pin 0 instead of pin
    // 2: both pins paint. A linked 0 is passed on as it is; the default of 8 is for an unlinked
    // pin.
    bench.Feed(toView2, 1, ConnectorType::Float)->floatValue = 0.0f;
    toView2->L2R_TriggerId(bench.NewTriggerId(), 0);
    ASSERT_EQ(drawer2->requests.size(), 2u);
    EXPECT_EQ(drawer2->requests[1].zoom, 0.0f);
}

TEST_F(BitmapsDrawn, ResizeTruncatesAndRefusesSizesFromAnyFloat) {
    auto picture = FilledBitmap(10, 10, 0xFF204060);
    auto* resize = bench.Create<CInstBitmapResize>(kResizeId);
    BitmapSource* source = FeedBitmap(resize, nullptr);
    BenchSource* factor = bench.Feed(resize, 1, ConnectorType::Float);
    TriggerRecorder* triggers = bench.Watch(resize, {0, 1});
    // The factor is usable, so the missing bitmap is the sole reason why no trigger goes out.
    factor->floatValue = 2.0f;
    resize->L2R_TriggerId(bench.NewTriggerId(), 2);
    EXPECT_TRUE(triggers->arrivals.empty());
    source->bitmap = picture.get();

    struct Case {
        float factor;
        // A bitmap object without image reports 0 for its width and height, so the same two checks
        // serve both outcomes.
        unsigned width;  // 0: no image
    };
    // The side of 10 is multiplied and cut off: 0.25 gives 2.5 and so 2, while 0.05 gives 0.5 and
    // so 0, which is refused. 1e9 gives 10^10, beyond int32_t, where a plain float conversion is
    // undefined; 4000 gives 40000, which fits the type but is too large for a bitmap.
    const Case cases[] = {
        {0.25f, 2},
        {1.0f, 10},
        {3.5f, 35},
        {0.05f, 0},
        {-1.0f, 0},
        {1e9f, 0},
        {4000.0f, 0},
        {std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        triggers->Clear();
        factor->floatValue = c.factor;
        resize->L2R_TriggerId(bench.NewTriggerId(), 2);
        Gdiplus::Bitmap* resized = resize->R2L_GetBitmap(bench.NewTriggerId(), 0, 0);
        ASSERT_NE(resized, nullptr) << c.factor;
        EXPECT_EQ(resized->GetWidth(), c.width) << c.factor;
        EXPECT_EQ(resized->GetHeight(), c.width) << c.factor;
        EXPECT_EQ(triggers->Pins(), (std::vector<int>{0, 1})) << c.factor;
        // Pixels are read just when there is an image. The source has one colour, so scaling has
        // to keep that colour in the middle whatever filter it uses.
        if (c.width != 0) {
            EXPECT_EQ(resized->GetPixelFormat(), Gdiplus::PixelFormat32bppARGB);
            EXPECT_EQ(PixelOf(*resized, static_cast<int>(c.width / 2), static_cast<int>(c.width / 2)), 0xFF204060u);
        }
    }
}

TEST_F(BitmapsDrawn, SizeAnswersTheBitmapsPixelsAndPassesTriggersOn) {
    auto picture = FilledBitmap(7, 3, 0);
    auto* size = bench.Create<CInstBitmapSize>(kSizeId);
    BitmapSource* source = FeedBitmap(size, nullptr);
    // Without a bitmap the width is 0, not an error. The values are pulled directly, without a
    // trigger first, so the answers follow the source as it is now.
    EXPECT_EQ(bench.PullInt(size, 0), 0);
    source->bitmap = picture.get();
    EXPECT_EQ(bench.PullInt(size, 0), 7);
    EXPECT_EQ(bench.PullInt(size, 1), 3);
    TriggerRecorder* triggers = bench.Watch(size, {0, 1});
    const uint32_t id = bench.NewTriggerId();
    size->L2R_TriggerId(id, 0);
    EXPECT_EQ(triggers->Ids(), (std::vector<uint32_t>{id, id}));
    EXPECT_EQ(triggers->Pins(), (std::vector<int>{0, 1}));
}

// The straight and premultiplied readings of the half-transparent fixture
// pixel, computed with PIL from the file.
std::vector<uint32_t> PythonPixels() {
    // The script uses single quotes because the shell command wraps it in double quotes. Alpha
    // must not be 0, as it is a divisor. Premultiplying rounds to 8 bits and loses precision:
    // colour 200 with alpha 128 becomes 100, and dividing back gives 199.
    const std::string script =
        "from PIL import Image\n"
        "r, g, b, a = Image.open('" +
        FixturePath("picture.png") +
        "').getpixel((5, 3))\n"
        "pm = [(c * a + 127) // 255 for c in (r, g, b)]\n"
        "back = [min(255, (c * 255 + a // 2) // a) for c in pm]\n"
        "print(a << 24 | r << 16 | g << 8 | b, a << 24 | back[0] << 16 | back[1] << 8 | back[2])\n";
    std::string output;
    EXPECT_EQ(CaptureCommand("/usr/bin/python3 -c \"" + script + "\"", output), 0) << output;
    std::istringstream in(output);
    // Both stay zero if Python printed nothing. The expectation above has then already recorded
    // the failure together with the output.
    uint32_t straight = 0, premultiplied = 0;
    in >> straight >> premultiplied;
    return {straight, premultiplied};
}

// Each of the four bytes is compared separately, since a difference of 1 in red is 65536 in the
// packed value. The casts to int matter: an unsigned subtraction would wrap when `b` has the
// larger byte.
bool ChannelsWithin(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16, 24}) {
        if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > tolerance)
            return false;
    }
    return true;
}

TEST_F(BitmapsDrawn, GetPixelReadsStraightColours) {
    std::unique_ptr<Gdiplus::Bitmap> straight = Gdiplus::Bitmap::FromFile(FixturePath("picture.png"));
    ASSERT_NE(straight, nullptr);
    // The clone covers the whole 6 x 4 picture, so the same coordinates address the same pixel in
    // both formats.
    std::unique_ptr<Gdiplus::Bitmap> premultiplied = straight->Clone(0, 0, 6, 4, Gdiplus::PixelFormat32bppPARGB);
    ASSERT_NE(premultiplied, nullptr);
    auto transparent = FilledBitmap(3, 3, 0);
    const std::vector<uint32_t> expected = PythonPixels();

    auto* get = bench.Create<CInstGetPixel>(kGetPixelId);
    BitmapSource* source = FeedBitmap(get, nullptr);
    BenchSource* x = bench.Feed(get, 1, ConnectorType::Int);
    BenchSource* y = bench.Feed(get, 2, ConnectorType::Int);
    TriggerRecorder* triggers = bench.Watch(get, {0});
    // Sets all three inputs, triggers pin 3 and returns the colour held afterwards. With a null
    // bitmap no reading takes place, so the returned value is the colour held before.
    auto read = [&](Gdiplus::Bitmap* bitmap, int32_t px, int32_t py) {
        source->bitmap = bitmap;
        x->intValue = px;
        y->intValue = py;
        get->L2R_TriggerId(bench.NewTriggerId(), 3);
        return *get->R2L_GetColor(bench.NewTriggerId(), 0, 0);
    };
    // Before the first reading the component answers opaque black.
    EXPECT_EQ(*get->R2L_GetColor(bench.NewTriggerId(), 0, 0), 0xFF000000u);
    read(nullptr, 0, 0);
    EXPECT_TRUE(triggers->arrivals.empty()) << "nothing without a bitmap";

    EXPECT_EQ(read(straight.get(), 5, 3), expected[0]);
    // One step of tolerance allows for a different rounding when the colour is divided by alpha.
    // The readings in the message are evaluated just on failure; they would also raise the trigger
    // count checked at the end.
    EXPECT_TRUE(ChannelsWithin(read(premultiplied.get(), 5, 3), expected[1], 1))
        << std::hex << read(premultiplied.get(), 5, 3) << " " << expected[1];
    EXPECT_EQ(read(straight.get(), 1, 0), 0xFF00FF00u);
    // Full transparency reads as 0 and stays distinct from the opaque black given for a place
    // outside the bitmap.
    EXPECT_EQ(read(transparent.get(), 0, 0), 0u);
    // On a 6 x 4 picture, x = 6 and y = 4 are the first places past the edge. Being outside is a
    // result, not a refusal: the colour turns black and the trigger goes out.
    for (auto [px, py] : {std::pair{6, 0}, {0, 4}, {-1, 0}, {0, -1}, {INT32_MIN, INT32_MAX}})
        EXPECT_EQ(read(straight.get(), px, py), 0xFF000000u) << px << "," << py;
    // Four readings inside and five outside send one trigger each; the one with a null bitmap sent
    // none.
    EXPECT_EQ(triggers->arrivals.size(), 9u);
}

}  // namespace
