/*
 * Keeps a float array in each of two components, edited through triggers on the input pins and
 * handed out as a pointer to the live member. The custom graph pulls an index and a value and
 * writes one slot; the drawn array follows a pen and fills the slots between successive positions
 * by linear interpolation, remembering the last position and the pen state between calls. Resizing
 * and edits that change a value send a trigger on the first output, so what is linked there can
 * pull the array again. Both load and save through the same float list helpers.
 */
#include "components/graphics/InstPanelArrays.h"

#include <algorithm>
#include <cmath>

#include "components/values/FloatLists.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"

namespace {

// Both components share these numbers, so pin 3 is the set trigger of the graph but the pen state
// of the drawn array.
enum : int {
    kSizePin = 0,
    kIndexPin = 1,
    kValuePin = 2,
    kSetPin = 3,
    kPenPin = 3,
    kDrawPin = 4,
    kArrayPin = 5,
};

void Send(CInst& component, uint32_t id) {
    if (component.GetOutputCount() > 0)
        component.m_outputs[0]->SendTrigger(id);
}

// A NaN on either side counts as a change.
bool SameValue(float a, float b) { return a == b; }

}  // namespace

// ---------------------------------------------------------------------------
// Custom graph

CInstCustomGraph::CInstCustomGraph(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y) {
    QueueInitAfterLoad();
}

void CInstCustomGraph::OnInit() { Send(*this, NewTriggerId()); }

void CInstCustomGraph::L2R_TriggerId(uint32_t, int pin) {
    if (pin == kSizePin)
        Resize();
    else if (pin == kSetPin)
        SetValue();
}

void CInstCustomGraph::Resize() {
    if (GetInputCount() <= kSizePin)
        return;
    const int32_t size = m_inputs[kSizePin]->GetInt(NewTriggerId());
    if (size < 1 || static_cast<size_t>(size) == m_values.size())
        return;
    // A size that cannot be had leaves the array as it is, and says nothing.
    if (!TryResizeFloats(m_values, size))
        return;
    Send(*this, NewTriggerId());
}

void CInstCustomGraph::SetValue() {
    CSynth* engine = GetSynth();
    // Only an engine that exists and is not ready holds the edit back; without an engine the value
    // is still set.
    if ((engine != nullptr && !engine->m_ready) || GetInputCount() <= kValuePin)
        return;
    const int32_t index = m_inputs[kIndexPin]->GetInt(NewTriggerId());
    const float value = m_inputs[kValuePin]->GetFloat(NewTriggerId());
    if (index < 0 || static_cast<size_t>(index) >= m_values.size())
        return;
    float& slot = m_values[static_cast<size_t>(index)];
    const bool changed = !SameValue(slot, value);
    // The store is done even when the values compare equal: -0 over 0 is kept, but sends no
    // trigger.
    slot = value;
    if (changed)
        Send(*this, NewTriggerId());
}

std::vector<float>* CInstCustomGraph::R2L_GetFloatArray(uint32_t, int) { return &m_values; }

void CInstCustomGraph::LoadBinData(CArchive& ar, short) {
    std::vector<float> stored;
    ReadFloatList(ar, stored);
    m_values.insert(m_values.end(), stored.begin(), stored.end());
}

void CInstCustomGraph::SaveBinData(CArchive& ar) { WriteFloatList(ar, m_values); }

// ---------------------------------------------------------------------------
// Drawn array

void CInstFloatArrayDraw::L2R_TriggerId(uint32_t id, int pin) {
    switch (pin) {
        case kSizePin:
            Resize(id);
            break;
        case kDrawPin:
            DrawStroke(id);
            break;
        case kArrayPin:
            SetFrom(id);
            break;
        default:
            break;
    }
}

void CInstFloatArrayDraw::Resize(uint32_t id) {
    if (GetInputCount() <= kSizePin)
        return;
    // The array cannot drop below empty: a negative size counts as 0.
    const int32_t size = std::max<int32_t>(0, m_inputs[kSizePin]->GetInt(id));
    if (static_cast<size_t>(size) == m_values.size())
        return;
    if (!TryResizeFloats(m_values, size))
        return;
    Send(*this, id);
}

void CInstFloatArrayDraw::DrawStroke(uint32_t id) {
    if (GetInputCount() <= kDrawPin)
        return;
    // An empty array gives -1, which the clamps below pass on and the bounds check in put then
    // rejects.
    const int32_t last = static_cast<int32_t>(std::min<size_t>(m_values.size(), INT32_MAX)) - 1;
    const bool down = m_inputs[kPenPin]->GetBoolean(id);
    // The press takes the current position as the last one, so the first segment has no length and
    // sets a single slot.
    if (down && !m_bWasDown) {
        m_lastIndex = std::min(std::max(m_inputs[kIndexPin]->GetInt(id), 0), last);
        m_lastValue = m_inputs[kValuePin]->GetFloat(id);
        m_bDrawing = true;
        m_bWasDown = true;
    } else if (!down && m_bWasDown) {
        // The release ends the stroke before anything is drawn, so the position pulled with it
        // leaves no mark.
        m_bDrawing = false;
        m_bWasDown = false;
    }
    if (!m_bDrawing)
        return;
    const float v = m_inputs[kValuePin]->GetFloat(id);
    int32_t i = m_inputs[kIndexPin]->GetInt(id);
    if (i < 1)
        i = 0;
    if (i > last)
        i = last;

    // The stroke goes into a copy so that the comparison below can tell whether a trigger is due.
    std::vector<float> copy = m_values;
    const int32_t p = m_lastIndex;
    const float u = m_lastValue;
    // The last index may lie past the end when the array shrank during a stroke, so each write is
    // checked.
    auto put = [&copy](int32_t position, float value) {
        if (position >= 0 && static_cast<size_t>(position) < copy.size())
            copy[static_cast<size_t>(position)] = value;
    };
    // From slot 2 at 0 to slot 6 at 1, slots 2 to 5 get 0, 0.25, 0.5 and 0.75. Slot 6 is left to
    // the next segment, which starts from it.
    if (i > p) {
        for (int32_t j = p; j < i; ++j)
            put(j, u + static_cast<float>(j - p) * (v - u) / static_cast<float>(i - p));
    } else if (i < p) {
        for (int32_t j = p; j > i; --j)
            put(j, u + static_cast<float>(p - j) * (v - u) / static_cast<float>(p - i));
    } else {
        put(i, v);
    }
    if (copy != m_values) {
        m_values = std::move(copy);
        Send(*this, id);
    }
    m_lastIndex = i;
    m_lastValue = v;
}

void CInstFloatArrayDraw::SetFrom(uint32_t id) {
    if (GetInputCount() <= kArrayPin)
        return;
    const std::vector<float>* source = m_inputs[kArrayPin]->GetFloatArray(id);
    if (source == nullptr || source->empty())
        return;
    // The array keeps its own size: 3 source values put into 5 slots leave the last two at 0, and
    // a longer source is cut.
    const size_t taken = std::min(source->size(), m_values.size());
    std::copy_n(source->begin(), taken, m_values.begin());
    std::fill(m_values.begin() + static_cast<std::ptrdiff_t>(taken), m_values.end(), 0.0f);
}

std::vector<float>* CInstFloatArrayDraw::R2L_GetFloatArray(uint32_t, int) { return &m_values; }

void CInstFloatArrayDraw::LoadBinData(CArchive& ar, short) {
    std::vector<float> stored;
    ReadFloatList(ar, stored);
    m_values.insert(m_values.end(), stored.begin(), stored.end());
}

void CInstFloatArrayDraw::SaveBinData(CArchive& ar) { WriteFloatList(ar, m_values); }
