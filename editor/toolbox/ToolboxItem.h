// One row of the toolbox: a module entry or a primitive's prototype component,
// drawn as a picture, the label, the shortcut letter, a favourite star, tag
// chips with an add-tag button and a badge counting repeated inserts. Rows work
// in pixels.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "editor/toolbox/Button.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Font.h"
#include "platform/mfc/String.h"

class CInst;
class CModule;
class CPrimitiveSymbol;
class CToolboxWnd;
class CGOToolboxItem;

// Raised by the states an item works out for itself.
class ToolboxItemStateError : public std::logic_error {
public:
    ToolboxItemStateError() : std::logic_error("the item's state is derived"), code(42) {}
    int code;
};

class CGOToolboxItemImage : public CGraphicsObj {
public:
    explicit CGOToolboxItemImage(CGOToolboxItem* item);
    int GetType() const override { return 65; }
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;

private:
    CGOToolboxItem* m_item;
};

// The favourite and the add-tag button draw only their icon, coloured by state.
template <typename Icon, int Code>
class CGOIconButton : public CGOButton {
public:
    CGOIconButton() : CGOButton(Gdiplus::RectF(), true), m_icon(Gdiplus::RectF(), 0xFF000000) {}
    int GetType() const override { return Code; }
    void SetRect(const Gdiplus::RectF& rect) override {
        CGOButton::SetRect(rect);
        m_icon.SetRect(rect);
    }
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;
    Icon& GetIcon() { return m_icon; }

private:
    Icon m_icon;
};

using CGOToolboxItemFavouriteBtn = CGOIconButton<CGOFavouriteIcon, 66>;
using CGOToolboxItemAddTagBtn = CGOIconButton<CGOTagIcon, 68>;

// The outline and fill of an icon button's icon.
Gdiplus::ARGB IconButtonOutline(bool hot, bool pressed, bool checked);
Gdiplus::ARGB IconButtonFill(bool checked);

class CGOToolboxItemTags : public CGraphicsObj {
public:
    explicit CGOToolboxItemTags(CGOToolboxItem* item);
    int GetType() const override { return 67; }
    void SetRect(const Gdiplus::RectF& rect) override;
    CGraphicsObj* HitTest(const Gdiplus::PointF& point) override;
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;
    CGOToolboxItemAddTagBtn& GetAddTagButton() { return m_addTag; }
    // The chips of the tags that fit, in list order, from the add-tag button leftwards.
    std::vector<Gdiplus::RectF> LayoutChips(Gdiplus::Graphics& g, const Gdiplus::PointF& offset);

private:
    CGOToolboxItem* m_item;
    CGOToolboxItemAddTagBtn m_addTag;
};

class CGOToolboxItemLabel : public CGraphicsObj {
public:
    explicit CGOToolboxItemLabel(CGOToolboxItem* item);
    int GetType() const override { return 71; }
    using CGraphicsObj::GetSize;
    // The longest text (whole, or cut with "...") whose size lies between
    // the bounds; when none does, the previous fit stays.
    Gdiplus::SizeF GetSize(Gdiplus::Graphics& g, std::optional<Gdiplus::SizeF> minimum,
                           std::optional<Gdiplus::SizeF> maximum);
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;
    int GetShownLength() const { return m_shownLength; }
    Gdiplus::SizeF GetMeasuredSize() const { return m_measured; }
    CString GetShownText() const;

private:
    const Gdiplus::Font* GetFont();

    CGOToolboxItem* m_item;
    std::unique_ptr<Gdiplus::Font> m_font;
    int m_shownLength = -1;
    Gdiplus::SizeF m_measured;
};

class CGOToolboxItemShortcut : public CGraphicsObj {
public:
    explicit CGOToolboxItemShortcut(CGOToolboxItem* item);
    int GetType() const override { return 72; }
    bool IsVisible() const override;
    using CGraphicsObj::GetSize;
    Gdiplus::SizeF GetSize(Gdiplus::Graphics& g);
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;
    CString GetLetter() const;
    Gdiplus::SizeF GetMeasuredSize() const { return m_measured; }

private:
    const Gdiplus::Font* GetFont();

    CGOToolboxItem* m_item;
    std::unique_ptr<Gdiplus::Font> m_font;
    Gdiplus::SizeF m_measured;
};

class CGOToolboxItemInsertCounter : public CGraphicsObj {
public:
    explicit CGOToolboxItemInsertCounter(CGOToolboxItem* item);
    int GetType() const override { return 73; }
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;
    CString GetText() const;

private:
    CGOToolboxItem* m_item;
};

class CGOToolboxItemFlag : public CGraphicsObj {
public:
    static constexpr int kBeta = 0;
    static constexpr int kXp = 1;
    CGOToolboxItemFlag(int kind, const Gdiplus::RectF& rect);
    int GetType() const override { return 74; }
    int GetKind() const { return m_kind; }
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;

private:
    int m_kind;
    std::unique_ptr<Gdiplus::Bitmap> m_tile;
    std::unique_ptr<Gdiplus::TextureBrush> m_brush;
};

class CGOToolboxItem : public CGOButton {
public:
    // The item owns the prototype (a component of no module) or the entry.
    CGOToolboxItem(CToolboxWnd* toolbox, CInst* prototype);
    static std::unique_ptr<CGOToolboxItem> ConstructForModule(CToolboxWnd* toolbox, CModule* entry);
    ~CGOToolboxItem() override;
    CGOToolboxItem(const CGOToolboxItem&) = delete;
    CGOToolboxItem& operator=(const CGOToolboxItem&) = delete;

    int GetType() const override { return 64; }

    void Layout(Gdiplus::Graphics& g, const Gdiplus::PointF& position, float width, float imageScale);
    void SetRect(const Gdiplus::RectF& rect) override;

    CString GetLabel() const;
    CString GetName() const;
    CString GetDescription() const;
    CString GetCategory() const;
    CString GetModuleText() const;
    int GetPrimitiveId() const;
    bool IsMarkedModule() const;
    bool HasTag(const CString& tag) const;
    bool IsBeta() const;
    std::vector<CString> GetTags() const;
    void SetTags(const std::vector<CString>& tags);
    void UpdatePreviewImage();
    Gdiplus::SizeF GetNaturalSize();
    int GetInsertCount() const;

    bool IsChecked() const override;
    bool SetChecked(bool checked) override;
    bool IsDisabled() const override;
    bool SetDisabled(bool disabled) override;
    CGraphicsObj* HitTest(const Gdiplus::PointF& point) override;
    void DrawBackground(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;
    void DrawContent(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;

    CToolboxWnd* GetToolbox() const { return m_toolbox; }
    CModule* GetModule() const { return m_module.get(); }
    CInst* GetPrototype() const { return m_prototype; }
    CPrimitiveSymbol* GetSymbol() const;
    bool IsImageHidden() const { return m_imageHidden; }
    int GetSearchRank() const { return m_searchRank; }
    void SetSearchRank(int rank) { m_searchRank = rank; }

    CGOToolboxItemImage& GetImage() { return m_image; }
    CGOToolboxItemFavouriteBtn& GetFavouriteButton() { return m_favourite; }
    const CGOToolboxItemFavouriteBtn& GetFavouriteButton() const { return m_favourite; }
    CGOToolboxItemTags& GetTagsPart() { return m_tagsPart; }
    CGOToolboxItemLabel& GetLabelPart() { return m_label; }
    CGOToolboxItemShortcut& GetShortcut() { return m_shortcut; }
    CGOToolboxItemInsertCounter& GetInsertCounter() { return m_insertCounter; }
    CGOToolboxItemFlag* GetFlag() const { return m_flag.get(); }

private:
    explicit CGOToolboxItem(CToolboxWnd* toolbox);

    CToolboxWnd* m_toolbox;
    std::unique_ptr<CModule> m_module;
    CInst* m_prototype = nullptr;
    CGOToolboxItemImage m_image;
    CGOToolboxItemFavouriteBtn m_favourite;
    CGOToolboxItemTags m_tagsPart;
    CGOToolboxItemLabel m_label;
    CGOToolboxItemShortcut m_shortcut;
    CGOToolboxItemInsertCounter m_insertCounter;
    std::unique_ptr<CGOToolboxItemFlag> m_flag;
    bool m_imageHidden = false;
    int m_searchRank = 0;
    Gdiplus::SizeF m_naturalSize{-999.0f, -999.0f};
};

// The insert-counter readout of the module panel: a text, a fraction and a
// shown flag, set from the share of the module's repeated inserts.
class CInsertCounterReadout {
public:
    // False when the ratio is the one last set.
    bool SetInsertCounterRatio(float ratio);
    const CString& GetText() const { return m_text; }
    float GetFraction() const { return m_fraction; }
    bool IsShown() const { return m_shown; }

private:
    std::optional<float> m_lastRatio;
    CString m_text;
    float m_fraction = 0.0f;
    bool m_shown = false;
};
