/*
 * Converts colours on demand: nothing is computed when a trigger arrives. A trigger is only passed
 * on to the outputs, and the values are worked out when something downstream pulls them. The
 * components that return a colour hand out the address of their own m_colour, so the next pull
 * overwrites what an earlier pointer shows.
 */
#include "components/graphics/InstColourConversions.h"

#include <vector>

#include "base/StringHelpers.h"
#include "components/graphics/ColourValues.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/crt/Parse.h"

namespace {

void SendFromEveryOutput(CInst& component, uint32_t id) {
    for (auto& output : component.m_outputs)
        output->SendTrigger(id);
}

void SendFromFirstOutput(CInst& component, uint32_t id) {
    if (!component.m_outputs.empty())
        component.m_outputs[0]->SendTrigger(id);
}

// A missing colour becomes 0, which makes all four channels 0 as well.
uint32_t PulledColour(CInst& component, uint32_t id) {
    const Gdiplus::ARGB* colour = component.m_inputs[0]->GetColor(id, 0);
    return colour ? *colour : 0;
}

}  // namespace

Gdiplus::ARGB* CInstIntToColour::R2L_GetColor(uint32_t id, int, int) {
    // C++ leaves the order of these four pulls open, so nothing may depend on one input being read
    // before another.
    m_colour = MakeArgb(m_inputs[0]->GetInt(id), m_inputs[1]->GetInt(id), m_inputs[2]->GetInt(id),
                        m_inputs[3]->GetInt(id));
    return &m_colour;
}

void CInstIntToColour::L2R_TriggerId(uint32_t id, int) {
    SendFromFirstOutput(*this, id);
}

int32_t CInstColourToInt::R2L_GetInt(uint32_t id, int pin) {
    if (pin < 0 || pin > 3)
        return 0;
    // Pin 0 shifts by 24 (alpha) and pin 3 by 0 (blue). For 0xFF336699, pin 2 shifts by 8 and
    // gives 0x66, or 102.
    return ArgbChannel(PulledColour(*this, id), 24 - 8 * pin);
}

void CInstColourToInt::L2R_TriggerId(uint32_t id, int) {
    SendFromEveryOutput(*this, id);
}

int32_t CInstColourToHSV::R2L_GetInt(uint32_t id, int pin) {
    // Pin 0 carries the text form, which R2L_GetString answers.
    if (pin <= 0)
        return 0;
    const HsvValues hsv = ColourToHsv(PulledColour(*this, id));
    switch (pin) {
        case 1:
            return hsv.hue;
        case 2:
            return hsv.saturation;
        case 3:
            return hsv.value;
        default:
            return 0;
    }
}

CString CInstColourToHSV::R2L_GetString(uint32_t id, int pin) {
    if (pin != 0)
        return CString();
    // Pulled directly rather than through PulledColour, so that no colour gives an empty text
    // instead of the values of colour 0.
    const Gdiplus::ARGB* colour = m_inputs[0]->GetColor(id, 0);
    if (colour == nullptr)
        return CString();
    const HsvValues hsv = ColourToHsv(*colour);
    return FormatText("%d,%d,%d", hsv.hue, hsv.saturation, hsv.value);
}

void CInstColourToHSV::L2R_TriggerId(uint32_t id, int) {
    SendFromEveryOutput(*this, id);
}

Gdiplus::ARGB* CInstHSVToColour::R2L_GetColor(uint32_t id, int, int) {
    const CString text = m_inputs[0]->GetString(id);
    std::vector<CString> parts;
    if (!text.IsEmpty())
        SplitString(text, parts, ",", true, true);
    // Two or four parts count as no text at all, and the three Int inputs decide.
    if (parts.size() == 3)
        m_colour = HsvToColour(CrtAtol(parts[0]), CrtAtol(parts[1]), CrtAtol(parts[2]));
    else
        m_colour = HsvToColour(m_inputs[1]->GetInt(id), m_inputs[2]->GetInt(id), m_inputs[3]->GetInt(id));
    return &m_colour;
}

void CInstHSVToColour::L2R_TriggerId(uint32_t id, int) {
    SendFromFirstOutput(*this, id);
}
