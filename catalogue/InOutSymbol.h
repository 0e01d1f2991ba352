#pragma once

// The shared symbol of one connector type: its name, link colour and the
// shapes of its pin badge.

#include <memory>
#include "platform/mfc/String.h"
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "platform/mfc/Object.h"
#include "platform/gdiplus/GdiplusFwd.h"

class CInOutSymbol : public CObject {
public:
    CInOutSymbol(int id, const CString& name, const Gdiplus::ARGB& colour);
    ~CInOutSymbol() override;

    CInOutSymbol(const CInOutSymbol&) = delete;
    CInOutSymbol& operator=(const CInOutSymbol&) = delete;

    int GetId() const { return m_id; }
    CString GetName() const { return m_name; }
    Gdiplus::ARGB GetColour() const { return m_colour; }

    // Shapes are painted in the order added; background shapes are the ones
    // drawn as shadows in shadow mode.
    void AddShape(std::unique_ptr<CGraphicsObj> shape, bool background);
    size_t GetShapeCount() const { return m_shapes.size(); }

    // Centre at (x, y) in units; pixels = units x zoom.
    void Draw(Gdiplus::Graphics& g, float zoom, float x, float y, bool shadowed) const;
    // Centred in a pixel rectangle, one unit spanning half its shorter side.
    void DrawInRect(Gdiplus::Graphics& g, const Gdiplus::RectF& r, bool shadowed) const;

    // The link colour lightened (light types) or darkened by amount 0..1.
    Gdiplus::ARGB GetHighlightColour(float amount) const;

private:
    struct Shape {
        std::unique_ptr<CGraphicsObj> object;
        bool background;
    };

    int m_id;
    CString m_name;
    std::vector<Shape> m_shapes;
    Gdiplus::ARGB m_colour;
};
