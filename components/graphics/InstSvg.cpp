/*
 * Turns SVG text into a bitmap in two cached steps, text to drawing and drawing to bitmap. The
 * load trigger reads a file, parses and renders it at once, while text from the schematic is
 * parsed only when a bitmap is first pulled. A trigger on a size or mode input drops just the
 * bitmap, so the next pull renders again from the parsed drawing. The fit holds the scales and the
 * offset: scales are applied to the points and the offset to the graphics transform.
 */
#include "components/graphics/InstSvg.h"

#include <cmath>

#include "base/FileUtilities.h"
#include "base/StringHelpers.h"
#include "components/graphics/BitmapStorage.h"
#include "components/graphics/InstBitmapDrawn.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "drawing/DrawingHelpers.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/ImageHeader.h"
#include "platform/gdiplus/Pen.h"

namespace {

enum SvgPins { kPathPin = 0,
               kWidthPin = 1,
               kHeightPin = 2,
               kModeXPin = 3,
               kModeYPin = 4,
               kLoadPin = 5 };
enum SvgOutputs { kSvgBitmapOutput = 0,
                  kLoadedOutput = 1,
                  kNotFoundOutput = 2 };

CString Lowered(CString text) {
    text.MakeLower();
    return text;
}

// Each path is filled before it is stroked, so its outline lies on top of its own fill. Stroke
// width has its own scale because the points are scaled one by one, not through the transform.
void DrawShape(Gdiplus::Graphics& graphics, const SvgShape& shape, const SvgFit& fit) {
    for (const SvgPath& path : shape.paths) {
        Gdiplus::GraphicsPath figure(Gdiplus::FillModeAlternate);
        const std::vector<float>& p = path.points;
        const size_t count = path.PointCount();
        auto point = [&](size_t i) { return Gdiplus::PointF{p[2 * i] * fit.sx, p[2 * i + 1] * fit.sy}; };
        // Neighbouring curves share an end point: 7 points make two curves, from 0 to 3 and from 3
        // to 6. Fewer than 4 points make none, and leftover points are ignored.
        for (size_t i = 0; i + 3 < count; i += 3)
            figure.AddBezier(point(i), point(i + 1), point(i + 2), point(i + 3));
        if (!shape.fill.none)
            graphics.FillPath(Gdiplus::SolidBrush(shape.fill.colour), figure);
        if (!shape.stroke.none)
            graphics.DrawPath(Gdiplus::Pen(shape.stroke.colour, fit.strokeScale * shape.strokeWidth, Gdiplus::UnitWorld),
                              figure);
    }
}

}  // namespace

// A 100 by 50 drawing in a 200 by 200 box with "fit" across and "aspect" down gets both scales 2
// and ty = (200 - 2 * 50) / 2 = 50. An axis whose mode is neither word keeps scale 1 and is
// centred; "aspect" on both axes does the same, as neither has a scale to follow.
SvgFit FitSvgDrawing(float drawingWidth, float drawingHeight, float width, float height, const CString& modeX,
                     const CString& modeY) {
    SvgFit fit;
    // The comparison also turns a NaN size into 1.
    fit.width = width > 1.0f ? width : 1.0f;
    fit.height = height > 1.0f ? height : 1.0f;
    const CString x = Lowered(modeX);
    const CString y = Lowered(modeY);
    if (x == "fit")
        fit.sx = fit.width / drawingWidth;
    else
        fit.tx = (fit.width - drawingWidth) / 2;
    if (y == "aspect" && x != "aspect") {
        fit.sy = fit.sx;
        fit.ty = (fit.height - fit.sx * drawingHeight) / 2;
    } else if (y == "fit") {
        fit.sy = fit.height / drawingHeight;
    } else {
        fit.ty = (fit.height - drawingHeight) / 2;
    }
    // This has to follow the vertical branch, whose scale it copies; it replaces the offset that
    // was set for an unscaled width.
    if (x == "aspect" && y != "aspect") {
        fit.sx = fit.sy;
        fit.tx = (fit.width - fit.sy * drawingWidth) / 2;
    }
    fit.strokeScale = (fit.sx + fit.sy) / 2;
    return fit;
}

std::unique_ptr<Gdiplus::Bitmap> RenderSvgDrawing(const SvgDrawing& drawing, const SvgFit& fit) {
    const double width = std::ceil(static_cast<double>(fit.width));
    const double height = std::ceil(static_cast<double>(fit.height));
    // Tested as doubles before the casts below, so an infinite or huge size never reaches the
    // integer conversion.
    if (!(width <= Gdiplus::kMaxImageSide && height <= Gdiplus::kMaxImageSide))
        return Gdiplus::Bitmap::WithoutImage(Gdiplus::OutOfMemory);
    std::unique_ptr<Gdiplus::Bitmap> bitmap = MakeBlankBitmap(static_cast<int64_t>(width), static_cast<int64_t>(height));
    if (bitmap->NativeBitmap() == nullptr)
        return bitmap;
    Gdiplus::Graphics graphics(*bitmap);
    SmoothingScope smoothing(graphics, false);
    graphics.TranslateTransform(fit.tx, fit.ty, Gdiplus::MatrixOrderPrepend);
    for (const SvgShape& shape : drawing.shapes) {
        if (shape.visible)
            DrawShape(graphics, shape, fit);
    }
    return bitmap;
}

CInstSvg::CInstSvg(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {}

// A trigger on the path pin does nothing by itself; the path is read when the load pin fires.
void CInstSvg::L2R_TriggerId(uint32_t, int pin) {
    if (pin == kLoadPin) {
        Load();
    } else if (pin >= kWidthPin && pin <= kModeYPin) {
        m_bitmap.reset();
        m_outputs[kSvgBitmapOutput]->SendTrigger(NewTriggerId());
    }
}

void CInstSvg::Load() {
    const CString path = m_inputs[kPathPin]->GetString(NewTriggerId());
    if (!PathExists(path)) {
        m_outputs[kNotFoundOutput]->SendTrigger(NewTriggerId());
        return;
    }
    // Longer files are cut at the read limit.
    std::vector<char> text(kSvgTextLimit, 0);
    // Carries the room in the buffer into the call and the number of bytes read out of it; the
    // code takes 0xFFFFFFFF as a failed read.
    DWORD length = static_cast<DWORD>(kSvgReadLimit);
    ReadFileToBuffer(path, text.data(), length);
    if (length == 0xFFFFFFFF || length == 0)
        return;
    // Parsed into a local first, so a text that fails to parse leaves the previous text, drawing
    // and bitmap in place.
    std::unique_ptr<SvgDrawing> drawing = ParseSvgText(text.data(), length);
    if (!drawing)
        return;
    text.resize(length + 1);
    m_svgText = std::move(text);
    // After a file load the count includes the byte after the text, so that byte is saved as well.
    // LoadBinData instead adds a byte it does not count.
    m_svgLength = static_cast<int32_t>(length + 1);
    m_image = std::move(drawing);
    ++m_parses;
    Render();
    m_outputs[kSvgBitmapOutput]->SendTrigger(NewTriggerId());
    m_outputs[kLoadedOutput]->SendTrigger(NewTriggerId());
}

bool CInstSvg::Parse() {
    ++m_parses;
    m_image = ParseSvgText(m_svgText.data(), static_cast<size_t>(m_svgLength));
    return m_image != nullptr;
}

// Needs a parsed drawing, which both callers make sure of; an unlinked size input falls back to
// the drawing's own size.
void CInstSvg::Render() {
    const bool widthLinked = m_inputs[kWidthPin]->GetLinkCount() > 0;
    const bool heightLinked = m_inputs[kHeightPin]->GetLinkCount() > 0;
    const float width = widthLinked ? m_inputs[kWidthPin]->GetFloat(NewTriggerId()) : m_image->width;
    const float height = heightLinked ? m_inputs[kHeightPin]->GetFloat(NewTriggerId()) : m_image->height;
    const CString modeX = m_inputs[kModeXPin]->GetString(NewTriggerId());
    const CString modeY = m_inputs[kModeYPin]->GetString(NewTriggerId());
    m_bitmap = RenderSvgDrawing(*m_image, FitSvgDrawing(m_image->width, m_image->height, width, height, modeX, modeY));
}

Gdiplus::Bitmap* CInstSvg::R2L_GetBitmap(uint32_t, int, int) {
    if (m_bitmap)
        return m_bitmap.get();
    // A failed parse leaves the drawing null, so the next pull tries again; without any text the
    // answer is null.
    if (m_svgLength > 0 && !m_image && !Parse())
        return nullptr;
    if (m_image)
        Render();
    return m_bitmap.get();
}

void CInstSvg::LoadBinData(CArchive& ar, short) {
    const int32_t length = ReadStoredCount(ar, *this, "SVG text length", 1);
    // The cast makes a negative length huge, so it is refused here too, before any memory is taken
    // for it.
    if (static_cast<size_t>(length) > kSvgTextLimit)
        throw SchematicLoadError(FormatText("Schematic Load: \"%s\" (%d) stores an SVG text of %d bytes; at most %d are read",
                                            GetLabel().GetString(), static_cast<int>(GetPrimitiveId()),
                                            static_cast<int>(length), static_cast<int>(kSvgTextLimit))
                                     .GetString());
    if (length == 0)
        return;
    std::vector<char> text(static_cast<size_t>(length) + 1, 0);
    // A short read throws before the members change.
    if (ar.Read(text.data(), static_cast<UINT>(length)) != static_cast<UINT>(length))
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
    m_svgText = std::move(text);
    m_svgLength = length;
    // Both caches belong to the old text; with them gone the next pull parses the new one.
    m_image.reset();
    m_bitmap.reset();
}

void CInstSvg::SaveBinData(CArchive& ar) {
    // A length of 0 stands alone with no bytes after it, just as LoadBinData expects.
    ArchiveWriteInt32(ar, m_svgLength);
    if (m_svgLength > 0)
        ar.Write(m_svgText.data(), static_cast<UINT>(m_svgLength));
}
