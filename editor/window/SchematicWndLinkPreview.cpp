// The preview of a Ctrl-drop while a link end is dragged: the component that
// a Ctrl-release on empty sheet would make for the source pin's type (a
// module output port with Shift), drawn once into a bitmap that follows the
// pointer half transparent.
#include <cmath>

#include "core/InstCustom.h"
#include "drawing/DrawingHelpers.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/win/WindowInput.h"

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

constexpr int kPortCodeBase = 2000;
constexpr int kFloatPreviewCode = 130;

bool LinkPreviewKeyHeld(int key) { return (GetKeyState(key) & 0x8000) != 0; }

}  // namespace

void CSchematicWnd::UpdateLinkPreview(bool onPin) {
    const bool shift = LinkPreviewKeyHeld(VK_SHIFT);
    const bool wanted = LinkPreviewKeyHeld(VK_CONTROL) && !onPin && m_dragMode == 3;
    if (wanted && (!m_linkPreview.built || m_linkPreview.shift != shift))
        BuildLinkPreview(shift);
    m_linkPreview.shown = wanted && m_linkPreview.image != nullptr;
}

// Placed into a scratch module that goes with this call, so the schematic
// never holds it.
void CSchematicWnd::BuildLinkPreview(bool shift) {
    m_linkPreview = LinkPreview{};
    m_linkPreview.built = true;
    m_linkPreview.shift = shift;
    CSynth* engine = GetEngine();
    const float z = m_modifier.GetZoom();
    const CInstHandle& source = m_gesture.source;
    if (engine == nullptr || source.IsEmpty())
        return;
    const int type = source.GetPinType(m_gesture.sourcePin);
    const int code = shift ? -(kPortCodeBase + type) : GetReadoutCodeForPinType(type);
    if (code == 0)
        return;
    CInstCustom scratch(0, engine, engine->GetTopModule(), 0, 0);
    scratch.m_zoom = z;
    const CInstHandle made = PlaceByCode(code, PointF{16.0f * z, 16.0f * z}, CInstHandle(&scratch));
    if (made.IsEmpty())
        return;
    const float lift = made.IsModule() ? 2.0f : code == kFloatPreviewCode ? 1.0f
                                                                          : 3.0f;
    const RectF symbol = made.GetScaledGridRect(z);
    const RectF bounds = made.Get()->GetBoundsRect(z);
    const int width = static_cast<int>(std::ceil(bounds.X + bounds.Width - symbol.X + 8.0f * z));
    const int height = static_cast<int>(std::ceil(bounds.Y + bounds.Height - symbol.Y + 8.0f * z));
    if (width <= 0 || height <= 0)
        return;
    auto image = std::make_shared<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppARGB);
    {
        Gdiplus::Graphics graphics(*image);
        // The image lies at the pointer less (4z, 4z): the symbol's corner
        // comes out at the pointer's x, `lift` squares above it.
        graphics.TranslateTransform(4.0f * z - symbol.X, (4.0f - lift) * z - symbol.Y);
        scratch.GetContents().Draw(graphics, z, {made.Get()}, {}, nullptr);
    }
    m_linkPreview.image = std::move(image);
}

void CSchematicWnd::DropLinkPreview() { m_linkPreview = LinkPreview{}; }

void CSchematicWnd::DrawLinkPreview(Gdiplus::Graphics& graphics) {
    if (!m_linkPreview.shown || !m_linkPreview.image)
        return;
    const float z = m_modifier.GetZoom();
    DrawImageDimmed(graphics, m_linkPreview.image.get(), static_cast<float>(m_pointX) - 4.0f * z,
                    static_cast<float>(m_pointY) - 4.0f * z, 0.5f, 0.0f);
}
