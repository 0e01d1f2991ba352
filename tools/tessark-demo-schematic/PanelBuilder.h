// Building panels with our own graph code: components added to a module,
// value boxes, colours, areas and pens made of them, links, and the view
// chain that drawing components hang on. A role, where given, labels the
// component, and the value boxes a helper makes are labelled by what they set.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/StateData.h"

namespace panel_builder {

constexpr short kFloatBox = 11;
constexpr short kIntBox = 29;
constexpr short kStringBox = 88;
constexpr short kFloatToArea = 54;
constexpr short kIntToColour = 64;
constexpr short kPen = 214;
// Drawing components take the view on input 0.
constexpr int kViewPin = 0;

class Builder {
public:
    Builder(CSynth* engine, CInstCustom& module) : m_engine(engine), m_module(module) {}

    CInst* Add(short id, short x, short y, const char* role = nullptr) {
        CInst* component = CreateInstById(id, m_engine, &m_module, x, y);
        if (component == nullptr)
            throw std::runtime_error("component " + std::to_string(id) + " is not available");
        if (role != nullptr)
            component->SetLabel(role);
        m_module.GetContents().AddInst(component);
        return component;
    }

    CInst* Text(short id, const std::string& text, short x, short y, const char* role = nullptr) {
        CInst* box = Add(id, x, y, role);
        CEditBaseStateData state(text.c_str());
        box->SetData(&state);
        return box;
    }

    CInst* Number(float value, short x, short y, const char* role = nullptr) {
        return Text(kFloatBox, std::to_string(value), x, y, role);
    }

    // Alpha, red, green and blue, each from an Int box.
    CInst* Colour(uint32_t argb, short x, short y, const char* role = nullptr) {
        static constexpr const char* kChannels[] = {"Alpha", "Red", "Green", "Blue"};
        CInst* convert = Add(kIntToColour, x, y, role);
        for (int i = 0; i < 4; ++i) {
            const unsigned channel = (argb >> (24 - 8 * i)) & 0xFFu;
            Link(Text(kIntBox, std::to_string(channel), x - 4, static_cast<short>(y + 2 * i), Part(role, kChannels[i])),
                 convert, 0, i);
        }
        return convert;
    }

    CInst* Area(float left, float top, float width, float height, short x, short y, const char* role = nullptr) {
        static constexpr const char* kEdges[] = {"Left", "Top", "Width", "Height"};
        CInst* area = Add(kFloatToArea, x, y, role);
        const float values[] = {left, top, width, height};
        for (int i = 0; i < 4; ++i)
            Link(Number(values[i], static_cast<short>(x - 4), static_cast<short>(y + 2 * i), Part(role, kEdges[i])),
                 area, 0, i);
        return area;
    }

    CInst* Pen(uint32_t argb, float thickness, short x, short y, const char* role = nullptr) {
        CInst* pen = Add(kPen, x, y, role);
        Link(Colour(argb, x - 4, y, role != nullptr ? "Colour" : nullptr), pen, 0, 0);
        Link(Number(thickness, x - 4, y + 2, Part(role, "Thickness")), pen, 0, 1);
        return pen;
    }

    void Link(CInst* source, CInst* target, int output, int input) { m_module.LinkInsts(source, target, output, input); }

    // Appends a drawing component to the view chain.
    CInst* Chain(CInst*& previous, short id, short x, short y, const char* role = nullptr) {
        CInst* drawer = Add(id, x, y, role);
        Link(previous, drawer, 0, kViewPin);
        previous = drawer;
        return drawer;
    }

private:
    // What a helper's own value box is labelled: only when the helper is.
    static const char* Part(const char* role, const char* part) { return role != nullptr ? part : nullptr; }

    CSynth* m_engine;
    CInstCustom& m_module;
};

// A front panel of the given size (grid units), its inner area the whole box.
inline CInstModuleGui* AddPanel(Builder& builder, float width, float height) {
    auto* panel = static_cast<CInstModuleGui*>(builder.Add(CInstModuleGui::kFrontPanelId, 0, 0));
    panel->m_boxWidth = width;
    panel->m_boxHeight = height;
    panel->m_snap.m_bits = 0;
    panel->m_inner = PanelRect{0.0f, 0.0f, width, height};
    return panel;
}

}  // namespace panel_builder
