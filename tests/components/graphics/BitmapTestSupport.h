// Shared pieces of the bitmap component tests: a source of a bitmap or a
// bitmap array the test sets, a drawing component that records the draw
// requests reaching it and paints a mark, fixtures and pixel reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/support/TemporaryFolder.h"

// One output: a Bitmap (answering `bitmap`) or a BitmapArray (answering `slots`).
class BitmapSource : public CInst {
public:
    BitmapSource(CInstCustom* parent, int type) : CInst(0, nullptr, parent, 0, 0) {
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
        m_outputs.back()->SetType(type);
    }
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t, int, int) override { return bitmap; }
    std::vector<Gdiplus::Bitmap*>* R2L_GetBitmapArray(uint32_t, int) override { return slots; }
    void Fire() { m_outputs[0]->SendTrigger(NewTriggerId()); }

    Gdiplus::Bitmap* bitmap = nullptr;
    std::vector<Gdiplus::Bitmap*>* slots = nullptr;
};

// A View input that keeps each draw request and fills a 2 x 2 mark of its
// colour at the top-left pixel of the graphics it was given.
class DrawRecorder : public CInst {
public:
    struct Request {
        float zoom;
        float x;
        float y;
        bool hasArea;
    };
    explicit DrawRecorder(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
        m_inputs.back()->SetType(ConnectorType::View);
    }
    void L2R_Draw(uint32_t, Gdiplus::Graphics& graphics, float zoom, float x, float y, int,
                  const Gdiplus::RectF* area) override {
        requests.push_back(Request{zoom, x, y, area != nullptr});
        graphics.FillRectangle(Gdiplus::SolidBrush(colour), Gdiplus::RectF{0, 0, 2, 2});
    }
    Gdiplus::RectF* AskViewArea() { return m_inputs[0]->R2L_GetViewArea(NewTriggerId()); }

    std::vector<Request> requests;
    Gdiplus::ARGB colour = 0xFFFF0000;
};

template <typename T, typename... Args>
T* PlaceIn(ComponentBench& bench, Args... args) {
    T* component = new T(&bench.Root(), args...);
    bench.Root().GetContents().AddInst(component);
    return component;
}

inline std::string FixturePath(const std::string& name) {
    return SourcePath("tests/data/bitmaps/" + name).string();
}

inline std::unique_ptr<Gdiplus::Bitmap> FilledBitmap(int width, int height, Gdiplus::ARGB colour,
                                                     Gdiplus::PixelFormat format = Gdiplus::PixelFormat32bppARGB) {
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(width, height, format);
    Gdiplus::Graphics graphics(*bitmap);
    graphics.Clear(colour);
    return bitmap;
}

inline Gdiplus::ARGB PixelOf(Gdiplus::Bitmap& bitmap, int x, int y) {
    Gdiplus::ARGB colour = 0x12345678;
    bitmap.GetPixel(x, y, &colour);
    return colour;
}

// Stored-data bytes as a little-endian writer makes them.
inline void AppendInt32(std::vector<uint8_t>& bytes, int32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
}

inline int32_t Int32At(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24);
}

inline std::string Quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}
