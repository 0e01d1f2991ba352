/*
 * Joins and splits the two texts of a module port for editing, and keeps a rendered picture of a
 * module's inside. GetPortText and SetLabelText both ask PortName whether the component has a
 * second text at all. ModulePreview draws from a cached bitmap: Draw calls Render only when it
 * holds no bitmap of the box's size, so changed contents stay unseen until Clear drops it.
 */
#include "editor/PortTexts.h"

#include <algorithm>
#include <cmath>

#include "core/InstCustom.h"
#include "core/ModulePorts.h"
#include "drawing/DrawingHelpers.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/win/StringTable.h"

namespace {

// The stored name of a label that was followed by an empty second line.
constexpr const char* kEmptySecondLine = "<0>";
// Typed into the label editor: a backslash and the letter n, not a line break.
constexpr const char* kSeparator = "\\n";
constexpr unsigned kEmptyModuleText = 19233;
constexpr unsigned kEmptyModuleTextWide = 19234;
constexpr Gdiplus::ARGB kEmptyModuleColour = 0xff808080;

// Null means there is no port name, and both callers then fall back to the label alone. The
// pointer leads into the component itself, so SetLabelText can write through it, and it must not
// outlive the component.
CString* PortName(const CInstHandle& component) {
    CInst* inst = component.Get();
    if (inst == nullptr)
        return nullptr;
    // The catalogue ids of the module's own ports, not the property ports that derive from them.
    if (auto* input = dynamic_cast<CInstAllIn*>(inst))
        return &input->m_text;
    if (auto* output = dynamic_cast<CInstAllOut*>(inst))
        return &output->m_text;
    return nullptr;
}

// The static's initialiser runs once, at the first empty module drawn large enough for text. A
// string already in the table is kept.
void RegisterPreviewTexts() {
    static const bool registered = [] {
        if (LoadResourceString(kEmptyModuleText).IsEmpty())
            SetResourceString(kEmptyModuleText, "Empty module");
        if (LoadResourceString(kEmptyModuleTextWide).IsEmpty())
            SetResourceString(kEmptyModuleTextWide, "This module is empty");
        return true;
    }();
    (void)registered;
}

}  // namespace

CString GetPortText(const CInstHandle& component) {
    if (component.IsEmpty())
        return {};
    const CString label = component.GetLabel();
    const CString* name = PortName(component);
    if (name == nullptr || name->IsEmpty())
        return label;
    // Without this marker an empty second line could not be told from none: "Gain\n" would come
    // back as "Gain".
    if (*name == kEmptySecondLine)
        return label + kSeparator;
    return label + kSeparator + *name;
}

void SetLabelText(const CInstHandle& component, const CString& text) {
    CInst* inst = component.Get();
    if (inst == nullptr)
        return;
    if (CString* name = PortName(component)) {
        const int at = text.Find(kSeparator);
        if (at < 0) {
            inst->SetLabel(text);
            name->Empty();
            return;
        }
        // In "Gain\nLevel" the separator is found at 4, so the label is the first 4 characters and
        // the name starts at 6, past both separator characters. A later separator stays in the
        // name.
        inst->SetLabel(text.Left(at));
        *name = text.Mid(at + 2);
        if (name->IsEmpty())
            *name = kEmptySecondLine;
        return;
    }
    component.SetLabel(text);
}

ModulePreview::ModulePreview(CInstCustom* module) : m_module(module) {}

ModulePreview::~ModulePreview() = default;

void ModulePreview::Clear() { m_cached.reset(); }

float ModulePreview::FitZoom(float width, float height) const {
    float extentWidth = 0.0f;
    float extentHeight = 0.0f;
    if (m_module != nullptr)
        m_module->GetContents().GetExtent(extentWidth, extentHeight);
    // The smaller ratio wins so that both directions fit: contents of 95 x 35 in a 200 x 40 box
    // give min(200 / 100, 40 / 40) = 1.
    const float zoom = std::min(width / std::max(extentWidth + 5.0f, 55.0f), height / std::max(extentHeight + 5.0f, 39.0f));
    // Not a number (a damaged extent) fits as the smallest zoom too.
    return zoom >= 0.00001f ? zoom : 0.00001f;
}

void ModulePreview::Draw(Gdiplus::Graphics& graphics, const Gdiplus::RectF& box) {
    const int width = static_cast<int>(box.Width);
    const int height = static_cast<int>(box.Height);
    // Compared in whole pixels, so moving the box, or growing it from 100.2 to 100.7, keeps the
    // picture.
    if (m_cached && (static_cast<int>(m_cached->GetWidth()) != width || static_cast<int>(m_cached->GetHeight()) != height))
        m_cached.reset();
    if (!m_cached) {
        if (width <= 0 || height <= 0)
            return;
        auto bitmap = std::make_unique<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppARGB);
        if (bitmap->GetLastStatus() != Gdiplus::Ok)
            return;
        Gdiplus::Graphics inside(*bitmap);
        Render(inside, Gdiplus::RectF{0, 0, static_cast<float>(width), static_cast<float>(height)});
        // The move hands over only the pointer; the bitmap stays where it is, so `inside` still
        // refers to a live object until the block ends.
        m_cached = std::move(bitmap);
    }
    graphics.DrawImage(*m_cached, box.X, box.Y);
}

void ModulePreview::Render(Gdiplus::Graphics& graphics, const Gdiplus::RectF& box) {
    if (m_module == nullptr)
        return;
    SmoothingScope smoothing(graphics, false);
    if (m_module->GetContents().m_insts.empty()) {
        if (box.Width < 55.0f || box.Height < 12.0f)
            return;
        RegisterPreviewTexts();
        const CString text = LoadResourceString(box.Width >= 110.0f ? kEmptyModuleTextWide : kEmptyModuleText);
        DrawStringInRectNamedFont(graphics, box, text, u"Tahoma", 10.5f, Gdiplus::FontStyleRegular,
                                  kEmptyModuleColour, 1, 1, true);
        return;
    }
    CInstCustomContents::DrawOptions options;
    options.linksOnTop = false;
    m_module->DrawContentsAt(graphics, FitZoom(box.Width, box.Height), Gdiplus::PointF{0, 0}, {}, {}, options);
}
