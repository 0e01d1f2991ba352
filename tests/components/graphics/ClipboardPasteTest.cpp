// Pasting from the X clipboard: another program owns the selection with a
// PNG, and the paste trigger makes a listed image of its size and pixels.
#include <gtest/gtest.h>

#include <cstdlib>

#include "components/graphics/InstBitmapSources.h"
#include "drawing/SchematicImageList.h"
#include "editor/SchematicWnd.h"
#include "platform/gdiplus/ImageHeader.h"
#include "platform/win/Window.h"
#include "platform/win/WindowX11.h"
#include "tests/components/graphics/BitmapTestSupport.h"
#include "tests/support/PrivateXServer.h"

namespace {

TEST(X11Paste, ClipboardImageBecomesAListedImage) {
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    // The clipboard is the display's: another test's copy must not answer.
    ASSERT_TRUE(UsePrivateDisplay());
    ComponentBench bench;
    std::unique_ptr<WindowBackend> backend = MakeX11WindowBackend();
    ASSERT_NE(backend, nullptr);
    SetWindowBackend(backend.get());
    {
        PlatformWindow host(*backend);
        ASSERT_TRUE(host.Create(0, {0, 0, 100, 80}, false));
        CSchematicWnd window;
        ASSERT_TRUE(window.CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, 100, 80, host.Handle()));
        bench.Engine().m_schematicWindow = &window;

        // xclip keeps the selection until it has served one request.
        ASSERT_EQ(RunCommand("xclip -loops 1 -selection clipboard -t image/png -i " +
                             Quoted(FixturePath("picture.png"))),
                  0);
        auto* file = bench.Create<CInstBitmapFile>(105);
        TriggerRecorder* triggers = bench.Watch(file, {0, 1, 2});
        file->L2R_TriggerId(bench.NewTriggerId(), 2);
        ASSERT_NE(file->GetImage(), nullptr);
        EXPECT_EQ(bench.Engine().m_imageList.IndexOf(file->GetImage()), 0);
        EXPECT_EQ(triggers->Pins(), (std::vector<int>{0, 1, 2}));
        Gdiplus::Bitmap* pasted = file->R2L_GetBitmap(bench.NewTriggerId(), 0, 0);
        ASSERT_NE(pasted, nullptr);
        const Bytes png = ReadFileBytes(FixturePath("picture.png"));
        std::unique_ptr<Gdiplus::Bitmap> fixture = Gdiplus::DecodeCheckedImage(png.data(), png.size());
        ASSERT_NE(fixture, nullptr);
        ASSERT_EQ(pasted->GetWidth(), 6u);
        ASSERT_EQ(pasted->GetHeight(), 4u);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 6; ++x) {
                const Gdiplus::ARGB want = PixelOf(*fixture, x, y);
                const Gdiplus::ARGB got = PixelOf(*pasted, x, y);
                // The display copy is premultiplied: the half-transparent pixel reads back within a step.
                for (int shift : {0, 8, 16, 24})
                    EXPECT_LE(std::abs(static_cast<int>(got >> shift & 0xFF) - static_cast<int>(want >> shift & 0xFF)), 1)
                        << x << "," << y;
            }
        }
        bench.Engine().m_schematicWindow = nullptr;
    }
    SetWindowBackend(nullptr);
}

}  // namespace
