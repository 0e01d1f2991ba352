// CInstModuleGui: a module's front panel (1191) or properties panel (1192).
// Drawing, mouse records and item queries travel down its view output with
// coordinates made relative to the panel; redraws, capture and area
// questions travel up its view input.
#pragma once

#include <memory>
#include <vector>

#include "core/GuiItems.h"
#include "core/Inst.h"
#include "platform/gdiplus/Gdiplus.h"

class CInstWirelessIn;

// Which edges of a rectangle a flag byte names: 1 left, 2 top, 4 right, 8 bottom.
class RectEdgeBool {
public:
    virtual ~RectEdgeBool() = default;
    uint8_t m_bits = 0;
};

struct PanelRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

class CInstModuleGui;

// The window area a panel hands to the components below it: where they lie
// in window pixels, at which zoom, in which window.
class CSchematicControlArea {
public:
    explicit CSchematicControlArea(CInstModuleGui* owner) : m_owner(owner) {}
    virtual ~CSchematicControlArea() = default;
    virtual CInstModuleGui* GetOwner() { return m_owner; }
    virtual void SetRect(const Gdiplus::RectF& rect) { m_rect = rect; }
    virtual Gdiplus::RectF GetRect() { return m_rect; }
    virtual void SetZoom(float zoom) { m_zoom = zoom; }
    virtual float GetZoom() { return m_zoom; }
    virtual void SetParent(ISchematicControlParent* parent) { m_parent = parent; }
    virtual ISchematicControlParent* GetParent() { return m_parent; }

private:
    CInstModuleGui* m_owner;
    Gdiplus::RectF m_rect{};
    float m_zoom = 8.0f;
    ISchematicControlParent* m_parent = nullptr;
};

// Whether the area belongs to the panel that delivered the engine's latest mouse event.
bool IsCurrentPanelArea(CSynth* synth, CSchematicControlArea* area);

class CInstModuleGui : public CInst {
public:
    static constexpr short kFrontPanelId = 1191;
    static constexpr short kPropertiesPanelId = 1192;
    // Panel sizes and positions read from a file stay in the sheet's range.
    static constexpr float kMaxGridUnits = 1020.0f;
    // A preview image beyond these sizes is not cached; the contents are drawn directly.
    static constexpr int kMaxPreviewSide = 16384;
    static constexpr long long kMaxPreviewPixels = 64LL * 1024 * 1024;

    CInstModuleGui(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y, bool addToModule);
    ~CInstModuleGui() override;

    CString GetTitle() override;
    CString GetHelpText() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void Unplug() override;
    void Replug() override;
    CInstModuleGui* R2L_GetViewTarget(uint32_t id, int pin) override;
    void OnGuiMouse(GuiMouseEvent* event) override;
    bool HitTestGui(const Gdiplus::PointF& point) override;
    CSchematicControlArea* R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom, int pin) override;
    void R2L_CaptureMouse(uint32_t id, CLink* link, int pin) override;
    void R2L_ReleaseMouse(uint32_t id, int pin) override;
    void R2L_Redraw(uint32_t id, int pin) override;
    void R2L_RedrawArea(uint32_t id, const Gdiplus::RectF& area, int pin) override;
    Gdiplus::RectF* R2L_GetViewArea(uint32_t id, int pin) override;
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int pin) override;
    void L2R_GetGuiItems(uint32_t id, std::vector<GuiItemRef*>& items, int pin) override;
    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* area) override;
    void L2R_GetWirelessOuts(uint32_t id, std::vector<CInstWirelessOut*>& outputs, int pin) override;
    void L2R_ViewAreaChanged(uint32_t id, int pin) override;

    virtual bool IsPropertiesPanel();
    virtual bool IsHoverEnabled();
    virtual bool IsFramed();
    virtual bool IsEmpty();
    // The contents drawn into a module's symbol at (x, y) grid units; clip is
    // the visible part relative to the panel, in pixels. With image, through
    // the cached preview image.
    virtual void DrawPanelPreview(float x, float y, Gdiplus::Graphics& graphics, float zoom,
                                  const Gdiplus::RectF* clip, bool image);
    // The GUI items below the view pin (fresh id); true when there are any.
    virtual bool CollectGuiItems(std::vector<GuiItemRef*>& items);
    // When exactly one wireless output lies below the view pin (fresh id), it
    // is the result and its targets are appended; true when there are any.
    virtual bool GetWirelessTargets(std::vector<CInstWirelessIn*>& inputs, CInstWirelessOut*& result);
    virtual void FitInnerRect();
    // The rectangle rounded to whole grid units (ties to even) and kept in the
    // box; with update, the snap flags follow and, once the engine is ready,
    // the view below hears that its area changed.
    virtual void SetInnerRect(const PanelRect& rect, bool update);

    void ClampInnerRect();
    void RecomputeSnapFlags();
    PanelRect GetGuiRect();
    void SetGuiRect(bool anchor, const PanelRect& rect);
    void SetEdgeAlignment(bool anchor, uint8_t bits, bool on);
    bool IsEdgeAligned(uint8_t bits) const { return (m_alignment.m_bits & bits) != 0; }
    void UpdateAnchor();
    // False when the image was not made (no engine preview, or too large).
    bool RenderPreview(float zoom);
    Gdiplus::Bitmap* GetPreviewImage() const { return m_preview.get(); }
    CLink* GetCaptureLink() const { return m_captureLink; }
    // A link that is going away stops holding the capture.
    void ForgetLink(const CLink* link) {
        if (m_captureLink == link)
            m_captureLink = nullptr;
    }
    float GetPanelWidth() const { return m_inner.width; }
    float GetPanelHeight() const { return m_inner.height; }
    void SetPanelHeight(float height) { m_inner.height = height; }

    int32_t m_lastHandledId = -1;
    float m_boxWidth = 6.0f;
    float m_boxHeight = 3.0f;
    bool m_drawFlag = true;
    // Whether the panel shows in its parent module's panel (scripts set it).
    bool m_showInParent = true;
    bool m_hoverDefault = false;
    RectEdgeBool m_snap;
    RectEdgeBool m_alignment;
    PanelRect m_inner{1.0f, 1.0f, 2.0f, 1.0f};
    std::unique_ptr<PanelRect> m_anchor;
    float m_positionX = 0.0f;
    float m_positionY = 0.0f;
    Gdiplus::RectF m_viewRect{};
    CSchematicControlArea m_windowArea{this};

private:
    GuiItemRef m_itemRef;
    MousePositionInfo* AskBelow(uint32_t id, const Gdiplus::PointF& point);
    void DrawContentsDirectly(float x, float y, Gdiplus::Graphics& graphics, float zoom, const Gdiplus::RectF* clip);
    std::unique_ptr<Gdiplus::Bitmap> m_preview;
    CLink* m_captureLink = nullptr;

    struct Border {
        float left, top, right, bottom;
    };
    Border GetBorder();
};
