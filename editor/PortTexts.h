// The texts the editor edits and shows for a component's label, and the
// cached picture of a module's inside (navigator and bookmarks).
#pragma once

#include <memory>

#include "editor/InstHandle.h"
#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/String.h"

class CInstCustom;

// A module port's label and port name joined by the two characters
// backslash and n; a port name "<0>" stands for an empty second line. Any
// other component gives its label.
CString GetPortText(const CInstHandle& component);
// The inverse: a port's text is split at its first backslash-n.
void SetLabelText(const CInstHandle& component, const CString& text);

class ModulePreview {
public:
    explicit ModulePreview(CInstCustom* module = nullptr);
    ~ModulePreview();
    ModulePreview(const ModulePreview&) = delete;
    ModulePreview& operator=(const ModulePreview&) = delete;

    // Draws the cached picture into the box, made again when the box's size changed.
    void Draw(Gdiplus::Graphics& graphics, const Gdiplus::RectF& box);
    // Forgets the picture; the owner calls it when the contents changed.
    void Clear();
    // The zoom that fits the contents (with a margin, and at least 55 x 39
    // grid units) into a box of that size.
    float FitZoom(float width, float height) const;
    Gdiplus::Bitmap* GetCached() const { return m_cached.get(); }

private:
    void Render(Gdiplus::Graphics& graphics, const Gdiplus::RectF& box);

    CInstCustom* m_module = nullptr;
    std::unique_ptr<Gdiplus::Bitmap> m_cached;
};
