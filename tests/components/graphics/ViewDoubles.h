// Test doubles for view chains: a probe that records what reaches it, a
// small bitmap source (until the bitmap components exist), and a scene that
// renders a chain into a bitmap and asks the drawing model about it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/Inst.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"

// A View input and a View output; keeps every draw and redraw that reaches it
// and passes nothing on.
class ViewProbe : public CInst {
public:
    struct Draw {
        uint32_t id;
        float zoom, x, y;
        int pin;
        const Gdiplus::RectF* update;
    };

    explicit ViewProbe(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
        m_inputs.back()->SetType(ConnectorType::View);
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
        m_outputs.back()->SetType(ConnectorType::View);
    }

    void L2R_Draw(uint32_t id, Gdiplus::Graphics&, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* update) override {
        draws.push_back({id, zoom, x, y, pin, update});
    }
    void R2L_Redraw(uint32_t id, int pin) override { redraws.push_back({id, pin}); }

    std::vector<Draw> draws;
    std::vector<std::pair<uint32_t, int>> redraws;
};

// A bitmap to draw a chain into, cleared to a background colour.
class ViewScene {
public:
    ViewScene(int width, int height, Gdiplus::ARGB background)
        : m_bitmap(width, height, Gdiplus::PixelFormat32bppARGB), m_graphics(m_bitmap), m_background(background) {
        m_graphics.Clear(background);
    }

    Gdiplus::Graphics& Graphics() { return m_graphics; }
    Gdiplus::Bitmap& Bitmap() { return m_bitmap; }
    Gdiplus::ARGB Background() const { return m_background; }

    // The drawing model's verdict ("check" or "cairo") on the picture and the
    // figures; empty when it agrees, else what it printed.
    std::string AskModel(const std::string& command, const std::string& figures);

private:
    Gdiplus::Bitmap m_bitmap;
    Gdiplus::Graphics m_graphics;
    Gdiplus::ARGB m_background;
};

std::string Hex(Gdiplus::ARGB colour);
