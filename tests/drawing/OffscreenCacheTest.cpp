// The back buffer's draw-request sequence, its bounds, and areas.
#include <gtest/gtest.h>

#include "drawing/OffscreenCache.h"
#include "platform/gdiplus/Brush.h"
#include "support/PixelProbe.h"

namespace {

using namespace Gdiplus;

constexpr ARGB kCacheBlack = 0xFF000000;
constexpr ARGB kRed = 0xFFFF0000;

// Members are built in the order of declaration, so the bitmap has to stay above the graphics that
// draws on it.
struct Target {
    Target() : bitmap(20, 20, PixelFormat32bppPARGB), graphics(bitmap) { graphics.Clear(kCacheBlack); }
    Bitmap bitmap;
    Graphics graphics;
};

TEST(OffscreenCache, FirstRequestMakesAnEmptyBufferThatTheCallerPaints) {
    OffscreenCache cache;
    Target target;
    cache.SetSize(10, 10);
    EXPECT_EQ(cache.GetBitmap(), nullptr);
    // False tells the caller that the buffer is new and needs painting. Once painted through
    // GetGraphics, the next call copies it to the target and answers true.
    EXPECT_FALSE(cache.DrawCached(target.graphics));
    ASSERT_NE(cache.GetGraphics(), nullptr);
    cache.GetGraphics()->Clear(kRed);
    EXPECT_TRUE(cache.DrawCached(target.graphics));
    const PixelProbe probe(target.bitmap);
    EXPECT_EQ(probe.At(9, 9), kRed);
    // A 10 x 10 buffer covers pixels 0 to 9, so (9, 9) is its last pixel and (10, 10) keeps the
    // target's black.
    EXPECT_EQ(probe.At(10, 10), kCacheBlack);

    Bitmap* kept = cache.GetBitmap();
    cache.SetSize(10, 10);
    EXPECT_EQ(cache.GetBitmap(), kept) << "an equal size keeps the buffer";
    cache.SetSize(12, 10);
    EXPECT_EQ(cache.GetBitmap(), nullptr);
}

// An empty buffer asks to be painted once, like a new one, although there is nothing to paint.
// Later calls answer true, so a caller does not paint again on each draw.
TEST(OffscreenCache, ZeroSizeAnswersFalseOnceAndThenDrawsNothing) {
    OffscreenCache cache;
    Target target;
    cache.SetSize(0, 0);
    EXPECT_FALSE(cache.DrawCached(target.graphics));
    EXPECT_TRUE(cache.DrawCached(target.graphics));
    EXPECT_TRUE(cache.DrawCached(target.graphics));
    cache.Release();
    cache.Recreate();
    EXPECT_EQ(cache.GetBitmap(), nullptr) << "Recreate makes no 0 x 0 buffer";
}

TEST(OffscreenCache, AreasAreClippedToTheBuffer) {
    OffscreenCache cache;
    Target target;
    cache.SetSize(10, 10);
    cache.Recreate();
    cache.GetGraphics()->Clear(kRed);
    const Rect outside{30, 30, 5, 5};
    EXPECT_TRUE(cache.DrawArea(target.graphics, &outside));
    // The area spans x from -4 to 3 and y from 6 to 13. Cut to the buffer, it leaves x 0 to 3 and
    // y 6 to 9, and the probes below sit on both sides of those edges.
    const Rect straddling{-4, 6, 8, 8};
    EXPECT_TRUE(cache.DrawArea(target.graphics, &straddling));
    const PixelProbe probe(target.bitmap);
    EXPECT_EQ(probe.At(0, 6), kRed);
    EXPECT_EQ(probe.At(3, 9), kRed);
    EXPECT_EQ(probe.At(4, 6), kCacheBlack);
    EXPECT_EQ(probe.At(0, 5), kCacheBlack);
    EXPECT_EQ(probe.At(0, 10), kCacheBlack);
    // A RECT holds edges, not a width and height, and its right and bottom are left out, so this
    // one covers pixels 0 and 1 each way.
    const RECT edges{0, 0, 2, 2};
    EXPECT_TRUE(cache.DrawRect(target.graphics, &edges));
    EXPECT_EQ(PixelProbe(target.bitmap).At(1, 1), kRed);
}

TEST(OffscreenCache, SizesBeyondTheBoundsMakeNoBufferAndDrawNothing) {
    // The third size keeps each side within 16384 but has too many pixels in all, so both the side
    // limit and the area limit are tried.
    const struct {
        int width, height;
    } sizes[] = {{16385, 10}, {10, 16385}, {16384, 16384}, {-1, 10}};
    for (const auto& s : sizes) {
        OffscreenCache cache;
        Target target;
        cache.SetSize(s.width, s.height);
        // Unlike 0 x 0, a refused size answers true at the first call, so the caller is not sent
        // to paint through a null GetGraphics.
        EXPECT_TRUE(cache.DrawCached(target.graphics)) << s.width << " x " << s.height;
        EXPECT_EQ(cache.GetBitmap(), nullptr);
        cache.Recreate();
        EXPECT_EQ(cache.GetGraphics(), nullptr);
        EXPECT_TRUE(cache.DrawArea(target.graphics, nullptr));
    }
    // 16384 x 4096 is 67108864 pixels, the largest area taken at this width; one more row is
    // refused.
    EXPECT_TRUE(IsAcceptedOffscreenSize(16384, 4096));
    EXPECT_FALSE(IsAcceptedOffscreenSize(16384, 4097));
}

TEST(OffscreenCache, AFailingAllocationKeepsAnsweringFalse) {
    // The factory is set outside any one cache, so it has to be put back below or caches in later
    // tests would fail to allocate too.
    SetOffscreenBitmapFactory([](int, int) { return std::unique_ptr<Bitmap>(); });
    OffscreenCache cache;
    Target target;
    cache.SetSize(10, 10);
    EXPECT_FALSE(cache.DrawCached(target.graphics));
    EXPECT_FALSE(cache.DrawCached(target.graphics));
    EXPECT_EQ(cache.GetGraphics(), nullptr);
    SetOffscreenBitmapFactory(nullptr);
    // The first call after the factory is restored makes the buffer and so still answers false;
    // the next one finds it ready.
    EXPECT_FALSE(cache.DrawCached(target.graphics));
    EXPECT_TRUE(cache.DrawCached(target.graphics));
}

}  // namespace
